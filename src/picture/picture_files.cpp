// Saving the screen as a picture file set and putting a saved set back.

#include "picture/picture_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "display/cursor.h"
#include "display/video.h"
#include "hardware/dos_errors.h"
#include "hardware/ega_ports.h"
#include "picture/picture_format.h"
#include "platform/services.h"

namespace vexa::picture {

namespace {

using platform::RunTimeError;
using platform::Services;

using hardware::kErrAccessError;
using hardware::kErrFileNotFound;
using namespace hardware::ega;

constexpr int kRowBytes = kBytesPerRow;
constexpr int kCgaRows = 200;
constexpr int kScreenWidth = 640;

// The five files of a set: the parameter file first, then the planes 0 to 3.
constexpr int kFileCount = 5;
constexpr std::array<const char*, kFileCount> kExtensions = {".prm", ".000", ".001", ".002",
                                                             ".003"};

using Plane = std::vector<uint8_t>;
using NameSet = std::array<std::string, kFileCount>;

void SetRegister(Services& svc, uint16_t index_port, uint8_t index, uint8_t value) {
  svc.PortOut(index_port, index);
  svc.PortOut(static_cast<uint16_t>(index_port + 1), value);
}

NameSet FinalNames(const std::string& base) {
  NameSet names;
  for (int i = 0; i < kFileCount; ++i) names[i] = base + kExtensions[i];
  return names;
}

// ---- Reading the screen.

Plane ReadEgaPlane(Services& svc) {
  Plane plane(kPlaneBytes);
  for (std::size_t offset = 0; offset < kPlaneBytes; ++offset) {
    plane[offset] = svc.PeekVideo(static_cast<uint16_t>(offset));
  }
  return plane;
}

// The CGA's two colours are colour numbers 0 and 1, which is bit 0 alone: its 200 rows
// go into plane 0 in the EGA layout, and the other planes and the rows below stay 0.
Plane ReadCgaScreen(Services& svc) {
  Plane plane(kPlaneBytes, 0);
  for (int y = 0; y < kCgaRows; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (svc.PointColor(x, y) & 1) {
        plane[y * kRowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return plane;
}

// ---- Writing files.

// Every write goes to the file at once, and closing forces the file to the disk, so a
// file that was closed without an error is wholly stored.
void WriteParameterFile(state::Context& ctx, const std::string& path) {
  Services& svc = ctx.svc;
  svc.OpenForOutput(path);
  const state::ViewParams& view = ctx.view;
  const double first_line[] = {static_cast<double>(view.TraceOn),
                               static_cast<double>(view.MaxCount), view.XCoord, view.YCoord,
                               view.SideLength};
  for (std::size_t i = 0; i < std::size(first_line); ++i) {
    if (i > 0) svc.WriteComma();
    svc.WriteNumber(first_line[i]);
  }
  svc.WriteLineEnd();
  for (int16_t value : ctx.PaletteMap) {
    svc.WriteNumber(value);
    svc.WriteLineEnd();
  }
  svc.WriteNumber(view.ColorOffset);
  svc.WriteLineEnd();
  svc.CloseFile();
}

void WriteWholeFile(Services& svc, const std::string& path, const std::vector<uint8_t>& bytes) {
  svc.OpenForOutput(path);
  svc.WriteBytes(bytes.data(), bytes.size());
  svc.CloseFile();
}

// After a failed write the file is still open; it is closed so that it can be removed.
void CloseQuietly(Services& svc) {
  try {
    svc.CloseFile();
  } catch (const RunTimeError&) {
    // The file is given up anyway.
  }
}

void RemoveQuietly(Services& svc, const std::string& path) {
  try {
    svc.RemoveFile(path);
  } catch (const RunTimeError&) {
    // A file that cannot be removed stays behind under its temporary name; the set
    // under the final names is what matters.
  }
}

// Renaming a file onto itself changes nothing and tells whether the name is taken
// without opening it (which could block on a device or a pipe).
bool NameTaken(Services& svc, const std::string& path) {
  try {
    svc.RenameFile(path, path);
    return true;
  } catch (const RunTimeError& error) {
    if (error.number == kErrFileNotFound) return false;
    throw;
  }
}

// The names used during a save: the new files are written beside the final names, and
// the files they replace are copied aside, so that a failure at any point can put the
// old set back. A number is chosen that no file in the folder uses yet.
struct WorkNames {
  NameSet fresh;
  NameSet kept;
};

WorkNames ChooseWorkNames(Services& svc, const NameSet& finals) {
  constexpr int kTries = 256;
  for (int n = 0; n < kTries; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%04x", n);
    WorkNames names;
    bool free = true;
    for (int i = 0; i < kFileCount && free; ++i) {
      names.fresh[i] = finals[i] + ".tmp" + suffix;
      names.kept[i] = finals[i] + ".old" + suffix;
      free = !NameTaken(svc, names.fresh[i]) && !NameTaken(svc, names.kept[i]);
    }
    if (free) return names;
  }
  throw RunTimeError{kErrAccessError, 0};
}

// What a save has put on the disk so far, to be undone when it fails.
struct SaveProgress {
  std::vector<std::string> scratch;    // files of this save under work names
  std::array<bool, kFileCount> had{};  // the final name held a file before the save
  int renamed = 0;                     // new files moved to their final names
};

// Puts the old files back under their final names and removes the work files.
void UndoSave(Services& svc, const NameSet& finals, const WorkNames& names,
              const SaveProgress& progress) {
  std::vector<std::string> stranded;
  for (int i = 0; i < progress.renamed; ++i) {
    try {
      if (progress.had[i]) {
        svc.RenameFile(names.kept[i], finals[i]);
      } else {
        svc.RemoveFile(finals[i]);
      }
    } catch (const RunTimeError&) {
      // The copy under the kept name is then the only one left of the old file; it
      // stays on the disk to be put back by hand.
      if (progress.had[i]) stranded.push_back(names.kept[i]);
    }
  }
  for (const std::string& path : progress.scratch) {
    if (std::find(stranded.begin(), stranded.end(), path) == stranded.end()) {
      RemoveQuietly(svc, path);
    }
  }
}

void WriteSet(state::Context& ctx, const NameSet& finals, const WorkNames& names,
              SaveProgress& progress) {
  Services& svc = ctx.svc;

  progress.scratch.push_back(names.fresh[0]);
  WriteParameterFile(ctx, names.fresh[0]);

  // Plane k is read through read map select k: in read mode 0 every CPU read of video
  // memory returns that plane's byte. After the first plane the index port still
  // selects read map select, so each next plane needs only its number at the data
  // port.
  const bool ega = ctx.Adapter == 'E';
  if (ega) {
    SetRegister(svc, kGraphicsIndex, kGcMode, 0);
    SetRegister(svc, kGraphicsIndex, kGcEnableSetReset, 0);
    SetRegister(svc, kGraphicsIndex, kGcReadMapSelect, 0);
  }
  for (int k = 0; k < 4; ++k) {
    Plane plane;
    if (ega) {
      if (k > 0) svc.PortOut(kGraphicsData, static_cast<uint8_t>(k));
      plane = ReadEgaPlane(svc);
    } else {
      plane = k == 0 ? ReadCgaScreen(svc) : Plane(kPlaneBytes, 0);
    }
    progress.scratch.push_back(names.fresh[k + 1]);
    WriteWholeFile(svc, names.fresh[k + 1], FormatPlaneFile(plane));
  }

  // Copies of the files about to be replaced. A final name that holds something that
  // cannot be read (a folder, a file without read permission) cannot be put back if
  // the save fails later, so the save stops here instead.
  for (int i = 0; i < kFileCount; ++i) {
    std::vector<uint8_t> old;
    try {
      old = svc.ReadFileBytes(finals[i]);
    } catch (const RunTimeError& error) {
      if (error.number != kErrFileNotFound) throw;
      continue;
    }
    progress.had[i] = true;
    progress.scratch.push_back(names.kept[i]);
    WriteWholeFile(svc, names.kept[i], old);
  }

  // Each rename replaces one file whole. The copies stay until every new file is in
  // place.
  for (int i = 0; i < kFileCount; ++i) {
    svc.RenameFile(names.fresh[i], finals[i]);
    ++progress.renamed;
  }
  for (int i = 0; i < kFileCount; ++i) {
    if (progress.had[i]) RemoveQuietly(svc, names.kept[i]);
  }
}

std::optional<int> SaveFiles(state::Context& ctx) {
  Services& svc = ctx.svc;
  const NameSet finals = FinalNames(ctx.FileName);
  WorkNames names;
  try {
    names = ChooseWorkNames(svc, finals);
  } catch (const RunTimeError& error) {
    return error.number;
  }
  SaveProgress progress;
  try {
    WriteSet(ctx, finals, names, progress);
  } catch (const RunTimeError& error) {
    CloseQuietly(svc);
    UndoSave(svc, finals, names, progress);
    return error.number;
  }
  return std::nullopt;
}

// ---- Putting a set back.

struct LoadedSet {
  PictureParameters parameters;
  std::array<Plane, 4> planes;
  std::array<PlaneSpan, 4> spans;
};

// Reads and checks every file of the set; returns 0 or the first error number.
int ReadSet(Services& svc, const std::string& base, LoadedSet& set) {
  const NameSet names = FinalNames(base);
  try {
    if (int error = ParseParameterFile(svc.ReadFileBytes(names[0]), set.parameters)) {
      return error;
    }
    for (int k = 0; k < 4; ++k) {
      const std::vector<uint8_t> bytes = svc.ReadFileBytes(names[k + 1]);
      if (int error = ParsePlaneFile(bytes, set.planes[k])) return error;
      set.spans[k] = *FindPlaneSpan(bytes);
    }
  } catch (const RunTimeError& error) {
    return error.number;
  }
  return 0;
}

void PutEgaPlanes(Services& svc, const LoadedSet& set) {
  // Each byte the CPU writes reaches the enabled plane combined by XOR with that
  // plane's latch. The mode switch has cleared the screen and the latches, and nothing
  // has read video memory since, so every byte lands as it stands in the file.
  SetRegister(svc, kGraphicsIndex, kGcMode, 0);
  SetRegister(svc, kGraphicsIndex, kGcDataRotate, kFunctionXor);
  SetRegister(svc, kGraphicsIndex, kGcEnableSetReset, 0);
  SetRegister(svc, kGraphicsIndex, kGcBitMask, 0xFF);
  for (int k = 0; k < 4; ++k) {
    SetRegister(svc, kSequencerIndex, kSeqMapMask, static_cast<uint8_t>(1 << k));
    const PlaneSpan& span = set.spans[k];
    for (std::size_t i = span.offset; i < span.offset + span.count; ++i) {
      svc.PokeVideo(static_cast<uint16_t>(i), set.planes[k][i]);
    }
  }
  // All planes take writes again, so that the cursor drawn next has its own colours
  // rather than only the bits of plane 3.
  SetRegister(svc, kSequencerIndex, kSeqMapMask, kAllPlanes);
}

// The CGA screen is plane 0's first 200 rows. The mode switch has cleared it, so only
// the pixels of colour 1 are set.
void PutCgaScreen(Services& svc, const LoadedSet& set) {
  const Plane& plane = set.planes[0];
  for (int y = 0; y < kCgaRows; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (plane[y * kRowBytes + x / 8] & (0x80 >> (x % 8))) svc.SetPixel(x, y, 1);
    }
  }
}

}  // namespace

std::optional<int> SavePicture(state::Context& ctx) {
  // The cursor is drawn by XOR on the screen, so it is taken off for the save and put
  // back at the same place afterwards, also when the save fails.
  display::HideCursor(ctx);
  const std::optional<int> error = SaveFiles(ctx);
  display::ShowCursor(ctx);
  return error;
}

std::optional<int> LoadPicture(state::Context& ctx, const std::string& base) {
  LoadedSet set;
  if (int error = ReadSet(ctx.svc, base, set)) return error;

  display::SetVideoMode(ctx);
  const PictureParameters& p = set.parameters;
  ctx.view.XCoord = p.XCoord;
  ctx.view.YCoord = p.YCoord;
  ctx.view.SideLength = p.SideLength;
  ctx.view.MaxCount = p.MaxCount;
  ctx.view.TraceOn = p.TraceOn;
  if (p.ColorOffset) ctx.view.ColorOffset = *p.ColorOffset;
  ctx.PaletteMap = p.PaletteMap;
  display::ApplyPalette(ctx);

  if (ctx.Adapter == 'E') {
    PutEgaPlanes(ctx.svc, set);
  } else {
    PutCgaScreen(ctx.svc, set);
  }
  return std::nullopt;
}

}  // namespace vexa::picture
