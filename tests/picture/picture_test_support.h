#pragma once

// Helpers of the picture tests: scratch folders, whole-file access, screens drawn in
// code and an independent reading of saved plane files.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/cursor.h"
#include "display/video.h"
#include "pc/machine.h"
#include "state/context.h"
#include "support/temp_folder.h"
#include "support/test_machine.h"

namespace vexa::testing {

namespace fs = std::filesystem;

using vexa::testing::TempFolder;

// The bytes of a file; nothing for a name that is not a plain file.
inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  if (!fs::is_regular_file(path)) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
  WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline const std::array<const char*, 5> kSetExtensions = {".prm", ".000", ".001", ".002", ".003"};

// The bytes of the five files of a set, in the order .prm, .000 to .003; a missing file
// gives an empty entry.
inline std::array<std::vector<uint8_t>, 5> ReadSet(const std::string& base) {
  std::array<std::vector<uint8_t>, 5> files;
  for (int i = 0; i < 5; ++i) files[i] = ReadWholeFile(base + kSetExtensions[i]);
  return files;
}

// Every pixel's colour number, row by row.
inline std::vector<int> ScreenColors(const pc::Machine& machine) {
  std::vector<int> colors;
  for (int y = 0; y < machine.screen_height(); ++y) {
    for (int x = 0; x < machine.screen_width(); ++x) colors.push_back(machine.ColorNumberAt(x, y));
  }
  return colors;
}

// The colour number of pixel (x, y) as four plane files give it: bit 7 - (x mod 8) of
// data byte 80y + x div 8 of file k is bit k. The data start after the 7-byte header.
inline int SavedColor(const std::array<std::vector<uint8_t>, 5>& files, int x, int y) {
  int color = 0;
  for (int k = 0; k < 4; ++k) {
    const uint8_t byte = files[k + 1].at(7 + 80 * y + x / 8);
    if ((byte >> (7 - x % 8)) & 1) color |= 1 << k;
  }
  return color;
}

// The screen a saved set holds, in the layout of ScreenColors for a screen of the
// given height.
inline std::vector<int> SavedScreen(const std::array<std::vector<uint8_t>, 5>& files, int height) {
  std::vector<int> colors;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 640; ++x) colors.push_back(SavedColor(files, x, y));
  }
  return colors;
}

// A colour for every pixel right of the panel, using all colour numbers and changing
// at every pixel in both directions.
inline int PatternColor(int x, int y) {
  return (x * 5 + y * 3 + (x / 7) * (y / 5)) % 16;
}

// Puts a screen together that uses every part of it: panel text in several colours, a
// pattern over the picture and the five columns right of it, and a palette of its own.
// The adapter must be set in the context.
inline void DrawTestScreen(state::Context& ctx, int variant = 0) {
  display::SetVideoMode(ctx);
  platform::Services& svc = ctx.svc;
  const int highest = svc.highest_color();
  for (int row = 1; row <= 25; row += 2) {
    svc.SetTextColor((row + variant) % 15 + 1);
    svc.Locate(row, 1);
    svc.Print("Row " + std::to_string(row) + " text.+-*/ " + std::to_string(variant));
  }
  const int height = svc.screen_height();
  for (int y = 0; y < height; ++y) {
    for (int x = 170; x < 640; ++x) {
      const int color = PatternColor(x + variant, y) & highest;
      if (color != 0) svc.SetPixel(x, y, color);
    }
  }
  for (int i = 0; i < 16; ++i) {
    ctx.PaletteMap[i] = static_cast<int16_t>((i * 11 + 7 + variant) % 64);
  }
  display::ApplyPalette(ctx);
  ctx.view.XCoord = -0.7435 + variant;
  ctx.view.YCoord = 0.1314;
  ctx.view.SideLength = 0.0123;
  ctx.view.MaxCount = 512;
  ctx.view.ColorOffset = 3;
  ctx.view.TraceOn = -1;
}

// A program with the test screen of a variant drawn, its cursor set up as after a
// drawing, and the name to save under.
struct Saver {
  Saver(const std::string& base, int variant) {
    m.ctx.FileName = base;
    DrawTestScreen(m.ctx, variant);
    display::InitCursor(m.ctx);
  }
  vexa::testing::TestMachine m;
};

}  // namespace vexa::testing
