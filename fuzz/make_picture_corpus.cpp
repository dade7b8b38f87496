// Writes the picture sets of the test corpus with the program's own save: an EGA set
// from the start-up defaults and a CGA set with other parameters, each screen holding
// panel text and a picture drawn in code. Usage: make_picture_corpus FOLDER; the sets
// go to FOLDER/ega/pic.* and FOLDER/cga/pic.*.

#include <cstdio>
#include <filesystem>
#include <string>

#include "display/cursor.h"
#include "display/video.h"
#include "pc/machine.h"
#include "picture/picture_files.h"
#include "platform/services.h"
#include "state/context.h"

namespace {

using namespace vexa;

// Rings around a centre in the picture, every colour number in turn.
int RingColor(int x, int y) {
  const int dx = x - 402;
  const int dy = y - 175;
  return (dx * dx + dy * dy) / 300 % 16;
}

bool SaveSet(char adapter, const std::string& base) {
  pc::Machine machine;
  platform::Services svc(machine);
  state::Context ctx(svc);
  ctx.Adapter = adapter;
  ctx.PicHeight = adapter == 'E' ? 350 : 200;
  display::SetVideoMode(ctx);
  display::ResetPalette(ctx);

  svc.SetTextColor(svc.highest_color());
  svc.Locate(1, 1);
  svc.Print(adapter == 'E' ? "Corpus set EGA" : "Corpus set CGA");
  svc.Locate(3, 1);
  svc.Print("0123456789 .,-+E");
  const int highest = svc.highest_color();
  for (int y = 0; y < svc.screen_height(); ++y) {
    for (int x = 170; x < 635; ++x) {
      const int color = RingColor(x, y) & highest;
      if (color != 0) svc.SetPixel(x, y, color);
    }
  }

  if (adapter == 'E') {
    // The start-up defaults with the default palette: the parameter file is the
    // 78-byte example of the format.
    ctx.view = {-2.0, -1.25, 2.55, 100, 0, 0};
  } else {
    ctx.view = {-0.7, 0.1, 0.0123, 250, 5, -1};
  }
  display::InitCursor(ctx);
  ctx.FileName = base;
  const std::optional<int> error = picture::SavePicture(ctx);
  if (error) std::fprintf(stderr, "saving %s failed: error %d\n", base.c_str(), *error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder / "ega");
  std::filesystem::create_directories(folder / "cga");
  const bool ok = SaveSet('E', (folder / "ega" / "pic").string()) &&
                  SaveSet('C', (folder / "cga" / "pic").string());
  return ok ? 0 : 1;
}
