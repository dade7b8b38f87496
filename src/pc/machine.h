#pragma once

#include <cstdint>
#include <string>

#include "dos/dos_files.h"
#include "dos/file_ops.h"
#include "pc/cga.h"
#include "pc/ega.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/text_screen.h"

namespace vexa::pc {

enum class VideoMode { kText80x25, kEga640x350, kCga640x200 };

// The BIOS system clock: 1193180 / 65536 = 18.20648193359375 ticks a second.
inline constexpr double kTicksPerSecond = 18.20648193359375;

// What the machine asks of the host that shows it. The machine calls these at the
// moments the program looks outside: a host delivers input, advances time and shows
// frames there, and nowhere else.
class HostLink {
 public:
  virtual ~HostLink() = default;
  // The program looks for a key while it waits for input (start-up questions, input
  // line, command loop, zoom box, colour rotation, palette editor).
  virtual void OnInputPoll() = 0;
  // The program reads the mouse buttons or position (driver function 3).
  virtual void OnMousePoll() = 0;
  // The once-per-point keyboard poll of a picture drawing, right after a point whose
  // escape count is `count` (its loop made one pass more; a host that keeps the pace of
  // a historic PC counts them).
  virtual void OnWorkPoll(int count) = 0;
  // The program reads the clock tick count, usually waiting for it to change.
  virtual void OnClockPoll() = 0;
};

// Sees every pixel the graphics primitives set, for tests that check how often a
// picture plots each pixel.
class PixelObserver {
 public:
  virtual ~PixelObserver() = default;
  virtual void OnSetPixel(int x, int y, int color) = 0;
};

struct MachineOptions {
  bool mouse_installed = true;
};

// The virtual PC: display adapters, keyboard, mouse, clock and file 1, with the state
// of the BIOS text output. All of it is plain state; the platform services program
// it, and a host shows it and feeds it.
class Machine {
 public:
  explicit Machine(MachineOptions options = {});

  // A BIOS mode set: the adapter is reset to its defaults and its memory cleared.
  void SetVideoMode(VideoMode mode);
  VideoMode video_mode() const { return mode_; }
  int screen_width() const { return 640; }
  int screen_height() const { return mode_ == VideoMode::kCga640x200 ? 200 : 350; }
  // Grows with every change of what the monitor shows (the screen memory of any
  // adapter, the palette, the text grid, a mode set), so that a host can skip the
  // frames in which nothing changed.
  uint64_t display_changes() const {
    return ega.changes() + cga.changes() + text.changes() + mode_sets_;
  }
  // Pixel rows of a text character cell: 14 on the EGA and in text mode, 8 on the CGA.
  int cell_height() const { return mode_ == VideoMode::kCga640x200 ? 8 : 14; }
  // The colour number of a pixel (0..15 on the EGA and in text mode, 0..1 on the CGA).
  int ColorNumberAt(int x, int y) const;

  Ega ega;
  Cga cga;
  TextScreen text;
  // The CRT controller's cursor, which the BIOS keeps at the print position: the cell
  // (0-based) where the next character goes. Text mode shows it as a blinking
  // underline; the graphics modes show no cursor.
  struct TextCursor {
    int row = 0;
    int column = 0;
    bool operator==(const TextCursor&) const = default;
  };
  TextCursor text_cursor;
  Keyboard keyboard;
  MouseDriver mouse;
  dos::DosFile file1{&posix_files_};
  uint32_t ticks = 0;

  // Ctrl+Break, set by the host; the services end the program when they see it.
  bool break_requested = false;

  // Called by SetPixel for every pixel on the screen, when set.
  PixelObserver* pixel_observer = nullptr;

  // The operating-system calls behind the files; a test may put its own in, to fail
  // or stop at a chosen call.
  dos::FileOps& file_ops() const { return *file_ops_; }
  void set_file_ops(dos::FileOps* ops) {
    file_ops_ = ops != nullptr ? ops : &posix_files_;
    file1.set_ops(file_ops_);
  }

  void set_host(HostLink* host) { host_ = host; }
  HostLink* host() const { return host_; }

 private:
  VideoMode mode_ = VideoMode::kText80x25;
  uint64_t mode_sets_ = 0;
  HostLink* host_ = nullptr;
  mutable dos::FileOps posix_files_;
  dos::FileOps* file_ops_ = &posix_files_;
};

}  // namespace vexa::pc
