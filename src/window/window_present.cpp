// The window host's presenting room: window, renderer, texture, frame pacing and the
// mapping between window points and screen pixels. The features are listed in
// window_present.h.
#include "window/window_present.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "capture/icon.h"

namespace vexa::window {
namespace {

constexpr int kDefaultRefreshRate = 60;
// The PC monitor's own refresh rate, which paces the text cursor's blinking.
constexpr long long kMonitorRefreshRate = 60;
// After this many looks that found the screen unchanged, an idle wait looks only every
// kQuietSlowdown frames until something happens.
constexpr int kQuietPresents = 30;
constexpr int kQuietSlowdown = 4;
// Room left for a title bar and panel when the window is sized to fit the desktop.
constexpr int kDesktopMargin = 64;
// How long a message stays in the title.
constexpr auto kTitleMessageTime = std::chrono::seconds(3);
constexpr const char* kTitle = "Vexaplot";
// The window icon, drawn by the build (the same picture as the installed 48-pixel one).
constexpr int kIconSize = 48;

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

// The program's own picture of the set in its default colours, as the icon.
void SetWindowIcon(SDL_Window* window) {
  const pc::Frame icon = capture::DrawIcon(kIconSize);
  std::unique_ptr<SDL_Surface, SurfaceDeleter> surface(SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(icon.rgb.data()), icon.width, icon.height, 32,
      icon.width * static_cast<int>(sizeof(uint32_t)), SDL_PIXELFORMAT_RGB888));
  if (surface) SDL_SetWindowIcon(window, surface.get());
}

}  // namespace

WindowPresenter::WindowPresenter(pc::Machine& machine, const host::HostOptions& options)
    : machine_(machine),
      options_(options),
      mouse_enabled_(!options.no_mouse),
      start_(WindowClock::now()),
      last_present_(start_) {}

Status WindowPresenter::Open() {
  screen_width_ = machine_.screen_width();
  screen_height_ = machine_.screen_height();
  const ViewShape shape = CurrentShape();
  scale_ = options_.scale > 0 ? options_.scale : ScaleToFitDesktop(shape, kDesktopMargin);
  // A window larger than the desktop could not be seen whole, nor moved back onto it;
  // the scale asked for is lowered to the largest whose window fits.
  if (options_.scale > 0) {
    const int fitting = ScaleToFitDesktop(shape, 0);
    if (fitting > 0 && fitting < scale_) {
      std::fprintf(stderr,
                   "vexaplot: a window at --scale %d (%d x %d) does not fit the desktop; "
                   "using --scale %d (%d x %d)\n",
                   scale_, shape.width * scale_, shape.height * scale_, fitting,
                   shape.width * fitting, shape.height * fitting);
      scale_ = fitting;
    }
  }
  // The window stays hidden and untitled until its renderer exists: an OpenGL renderer
  // may replace the window with a new one, and tools that look for the window by its
  // title must find the one that stays.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_.reset(SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 shape.width * scale_, shape.height * scale_, flags));
  if (!window_) return Status::Error(std::string("cannot open a window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(window_.get(), shape.width / 2, shape.height / 2);
  // A display server without a GPU (such as Xvfb) has no accelerated renderer; the
  // software one shows the same picture.
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED));
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer_) return Status::Error(std::string("cannot create a renderer: ") + SDL_GetError());
  SDL_RendererInfo info;
  targets_supported_ = SDL_GetRendererInfo(renderer_.get(), &info) == 0 &&
                       (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  SDL_SetWindowTitle(window_.get(), kTitle);
  SetWindowIcon(window_.get());
  SDL_ShowWindow(window_.get());
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window_.get());
  int refresh_rate = kDefaultRefreshRate;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
    refresh_rate = std::clamp(mode.refresh_rate, 30, 240);
  frame_interval_ =
      std::chrono::duration_cast<WindowClock::duration>(std::chrono::seconds(1)) / refresh_rate;
  if (!mouse_enabled_) SDL_ShowCursor(SDL_ENABLE);
  Present(true);
  return {};
}

ViewShape WindowPresenter::CurrentShape() const {
  return ShapeFor(screen_width_, screen_height_, options_.square_pixels);
}

// The largest scale whose window fits the desktop's usable area with room for a title
// bar (margin), at least 1; 0 when the desktop's size is not known.
int WindowPresenter::ScaleToFitDesktop(ViewShape shape, int margin) const {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return margin > 0 ? 1 : 0;
  int scale = 1;
  while ((scale + 1) * shape.width <= usable.w && (scale + 1) * shape.height <= usable.h - margin)
    ++scale;
  return scale;
}

// The renderer's output size over the window size: more than 1 on a high-density
// display, where the two are counted in different pixels.
void WindowPresenter::OutputScale(double& sx, double& sy) const {
  int window_w = 0, window_h = 0, output_w = 0, output_h = 0;
  SDL_GetWindowSize(window_.get(), &window_w, &window_h);
  SDL_GetRendererOutputSize(renderer_.get(), &output_w, &output_h);
  sx = window_w > 0 ? static_cast<double>(output_w) / window_w : 1.0;
  sy = window_h > 0 ? static_cast<double>(output_h) / window_h : 1.0;
}

ViewRect WindowPresenter::CurrentView() const {
  int output_w = 0, output_h = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &output_w, &output_h);
  return FitShape(CurrentShape(), output_w, output_h);
}

ScreenPoint WindowPresenter::WindowToScreen(int window_x, int window_y, bool& over_screen) const {
  double sx = 1.0, sy = 1.0;
  OutputScale(sx, sy);
  const double ox = (window_x + 0.5) * sx;
  const double oy = (window_y + 0.5) * sy;
  const ViewRect view = CurrentView();
  over_screen = ContainsPoint(view, ox, oy);
  return OutputToScreen(view, screen_width_, screen_height_, ox, oy);
}

void WindowPresenter::UpdateSystemCursor(bool over_screen) {
  SetSystemCursorHidden(mouse_enabled_ && over_screen && machine_.mouse.pointer_visible());
}

void WindowPresenter::UpdateSystemCursorFromHost() {
  if (!mouse_enabled_) return;
  if (SDL_GetMouseFocus() != window_.get()) {
    SetSystemCursorHidden(false);
    return;
  }
  int window_x = 0, window_y = 0;
  SDL_GetMouseState(&window_x, &window_y);
  bool over_screen = false;
  WindowToScreen(window_x, window_y, over_screen);
  UpdateSystemCursor(over_screen);
}

void WindowPresenter::SetSystemCursorHidden(bool hidden) {
  if (hidden == system_cursor_hidden_) return;
  SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
  system_cursor_hidden_ = hidden;
}

WindowClock::duration WindowPresenter::idle_interval() const {
  return quiet_presents_ >= kQuietPresents ? frame_interval_ * kQuietSlowdown : frame_interval_;
}

// Looks at the screen once a frame. A screen that has stayed the same for a while, with
// no input, is looked at less often: building a frame costs about as much as everything
// else an idle wait does, and a change shows up at the next look anyway.
void WindowPresenter::PresentIfDue() {
  if (force_present_ || WindowClock::now() - last_present_ >= idle_interval())
    Present(force_present_);
}

void WindowPresenter::Present(bool force) {
  force = force || force_present_;
  last_present_ = WindowClock::now();
  // A minimised window shows nothing; it is given a new frame when it comes back.
  if ((SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) {
    force_present_ = true;
    ++quiet_presents_;
    return;
  }
  if (!title_message_.empty() && last_present_ >= title_message_end_) {
    title_message_.clear();
    UpdateTitle();
  }
  // Nothing the window shows has changed since the frame on the screen: the machine's
  // display, the driver's pointer and the system pointer over it are all as they were.
  const bool text_mode = machine_.video_mode() == pc::VideoMode::kText80x25;
  const auto monitor_frames =
      std::chrono::duration_cast<std::chrono::microseconds>(last_present_ - start_).count() *
      kMonitorRefreshRate / 1000000;
  const bool text_cursor_on = text_mode && pc::CursorBlinkOn(monitor_frames);
  const LookState look{machine_.display_changes(),
                       machine_.mouse.x(),
                       machine_.mouse.y(),
                       mouse_enabled_ && machine_.mouse.pointer_visible(),
                       text_cursor_on,
                       text_mode ? machine_.text_cursor : pc::Machine::TextCursor{}};
  if (!force && look == shown_look_) {
    ++quiet_presents_;
    return;
  }
  // The cursor's blinking is the monitor's own pace, not activity: it must not keep the
  // idle waits short.
  LookState without_blink = look;
  without_blink.text_cursor_on = shown_look_.text_cursor_on;
  const bool blink_only = !force && without_blink == shown_look_;
  shown_look_ = look;
  pc::RenderFrame(machine_, frame_, text_cursor_on);
  if (frame_.width <= 0 || frame_.height <= 0) return;
  if (frame_.width != screen_width_ || frame_.height != screen_height_) {
    ScreenSizeChanged(frame_.width, frame_.height);
    force = true;
  }
  if (mouse_enabled_ && machine_.mouse.pointer_visible())
    DrawPointer(frame_, machine_.mouse.x(), machine_.mouse.y());
  UpdateSystemCursorFromHost();
  if (!force && frame_.width == shown_.width && frame_.height == shown_.height &&
      frame_.rgb == shown_.rgb) {
    ++quiet_presents_;
    return;
  }
  if (!blink_only) quiet_presents_ = 0;
  force_present_ = false;
  if (!EnsureTexture(frame_.width, frame_.height)) return;
  SDL_UpdateTexture(texture_.get(), nullptr, frame_.rgb.data(),
                    frame_.width * static_cast<int>(sizeof(uint32_t)));
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  const ViewRect view = CurrentView();
  DrawScreen(view);
  if (help_shown_) DrawHelp(view);
  SDL_RenderPresent(renderer_.get());
  std::swap(frame_, shown_);
}

void WindowPresenter::DrawScreen(const ViewRect& view) {
  const SDL_Rect destination{view.x, view.y, view.width, view.height};
  const Prescale prescale = SharpPrescale(frame_.width, frame_.height, view.width, view.height);
  const int wide = frame_.width * prescale.x;
  const int tall = frame_.height * prescale.y;
  const bool exact = wide == view.width && tall == view.height;
  host::Scaling scaling = options_.scaling;
  // At a whole multiple every way of scaling is plain repetition; a screen that fits
  // less than twice needs no prescaling and is filtered at once.
  if (scaling == host::Scaling::kSharp && exact) scaling = host::Scaling::kNearest;
  if (scaling == host::Scaling::kSharp && prescale == Prescale{}) scaling = host::Scaling::kLinear;
  if (scaling == host::Scaling::kSharp && !EnsurePrescaled(wide, tall))
    scaling = host::Scaling::kLinear;
  if (scaling != host::Scaling::kSharp) {
    SDL_SetTextureScaleMode(texture_.get(), scaling == host::Scaling::kLinear
                                                ? SDL_ScaleModeLinear
                                                : SDL_ScaleModeNearest);
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &destination);
    return;
  }
  SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
  SDL_SetRenderTarget(renderer_.get(), prescaled_.get());
  SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
  SDL_SetRenderTarget(renderer_.get(), nullptr);
  SDL_RenderCopy(renderer_.get(), prescaled_.get(), nullptr, &destination);
}

bool WindowPresenter::EnsurePrescaled(int width, int height) {
  if (!targets_supported_) return false;
  if (prescaled_ && prescaled_width_ == width && prescaled_height_ == height) return true;
  prescaled_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                     SDL_TEXTUREACCESS_TARGET, width, height));
  if (!prescaled_) {
    // Without a render target the screen is filtered in one step, soft but whole.
    targets_supported_ = false;
    return false;
  }
  SDL_SetTextureScaleMode(prescaled_.get(), SDL_ScaleModeLinear);
  prescaled_width_ = width;
  prescaled_height_ = height;
  return true;
}

void WindowPresenter::FlashTitle(const std::string& message) {
  title_message_ = message;
  title_message_end_ = WindowClock::now() + kTitleMessageTime;
  UpdateTitle();
}

void WindowPresenter::SetTitleStatus(const std::string& status) {
  if (status == title_status_) return;
  title_status_ = status;
  UpdateTitle();
}

void WindowPresenter::UpdateTitle() {
  std::string title = kTitle;
  if (!title_status_.empty()) title += " - " + title_status_;
  if (!title_message_.empty()) title += " - " + title_message_;
  // Setting the same title again costs a round trip to the display server.
  if (title == shown_title_) return;
  shown_title_ = title;
  SDL_SetWindowTitle(window_.get(), title.c_str());
}

void WindowPresenter::ShowHelp(bool shown) {
  if (shown == help_shown_) return;
  help_shown_ = shown;
  force_present_ = true;
}

void WindowPresenter::SetHelpBottomLine(const std::string& line) {
  if (line == help_bottom_line_) return;
  help_bottom_line_ = line;
  if (help_shown_) force_present_ = true;
}

// The help is made at the text screen's size and scaled with the screen, slightly
// transparent so that the picture stays in sight behind it.
void WindowPresenter::DrawHelp(const ViewRect& view) {
  constexpr Uint8 kHelpOpacity = 240;
  if (!help_texture_ || help_texture_line_ != help_bottom_line_) {
    const pc::Frame help = HelpFrame(HelpLines(), help_bottom_line_);
    help_texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                          SDL_TEXTUREACCESS_STATIC, help.width, help.height));
    if (!help_texture_) return;
    SDL_UpdateTexture(help_texture_.get(), nullptr, help.rgb.data(),
                      help.width * static_cast<int>(sizeof(uint32_t)));
    SDL_SetTextureBlendMode(help_texture_.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaMod(help_texture_.get(), kHelpOpacity);
    SDL_SetTextureScaleMode(help_texture_.get(), SDL_ScaleModeLinear);
    help_texture_line_ = help_bottom_line_;
  }
  const SDL_Rect destination{view.x, view.y, view.width, view.height};
  SDL_RenderCopy(renderer_.get(), help_texture_.get(), nullptr, &destination);
}

pc::Frame WindowPresenter::ShapedScreen() const {
  pc::Frame screen;
  pc::RenderFrame(machine_, screen);
  if (options_.square_pixels) return screen;
  const ViewShape shape = ShapeFor(screen.width, screen.height, false);
  return SharpScaleFrame(screen, shape.width * kShapedShotScale, shape.height * kShapedShotScale);
}

// A mode switch changed the screen's pixel size. With the 4:3 shape the window stays as
// it is; with square pixels a window the user has not resized takes the new size.
void WindowPresenter::ScreenSizeChanged(int width, int height) {
  const ViewShape old_shape = CurrentShape();
  screen_width_ = width;
  screen_height_ = height;
  const ViewShape shape = CurrentShape();
  if (shape == old_shape) return;
  if ((SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0)
    return;
  int window_w = 0, window_h = 0;
  SDL_GetWindowSize(window_.get(), &window_w, &window_h);
  if (window_w == old_shape.width * scale_ && window_h == old_shape.height * scale_)
    SDL_SetWindowSize(window_.get(), shape.width * scale_, shape.height * scale_);
  SDL_SetWindowMinimumSize(window_.get(), shape.width / 2, shape.height / 2);
}

bool WindowPresenter::EnsureTexture(int width, int height) {
  if (texture_ && texture_width_ == width && texture_height_ == height) return true;
  texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                   SDL_TEXTUREACCESS_STREAMING, width, height));
  if (!texture_) {
    std::fprintf(stderr, "vexaplot: cannot create a texture: %s\n", SDL_GetError());
    return false;
  }
  texture_width_ = width;
  texture_height_ = height;
  return true;
}

void WindowPresenter::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (!fullscreen) SDL_GetWindowSize(window_.get(), &windowed_width_, &windowed_height_);
  SDL_SetWindowFullscreen(window_.get(), fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  // Back in a window, take the size it had before, whatever the desktop did meanwhile.
  if (fullscreen && windowed_width_ > 0)
    SDL_SetWindowSize(window_.get(), windowed_width_, windowed_height_);
  force_present_ = true;
}

}  // namespace vexa::window
