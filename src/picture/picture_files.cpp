// Saving the screen as a picture file set and putting a saved set back.

#include "picture/picture_files.h"

#include <algorithm>
#include <array>
#include <cctype>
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

using platform::Services;

using hardware::kErrBadFileName;
using hardware::kErrPathNotFound;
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

PictureParameters ParametersOf(const state::Context& ctx) {
  PictureParameters p;
  p.view = state::ShownView(ctx);
  p.HasColorOffset = true;
  return p;
}

// The five files' bytes: the parameter text and the four planes as the screen holds
// them.
Result<std::vector<std::vector<uint8_t>>> SetContents(state::Context& ctx) {
  Services& svc = ctx.svc;
  Result<std::string> text = FormatParameterFile(ParametersOf(ctx));
  if (!text) return text.status();
  std::vector<std::vector<uint8_t>> contents;
  contents.emplace_back(text->begin(), text->end());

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
    contents.push_back(FormatPlaneFile(plane));
  }
  return contents;
}

Status SaveFiles(state::Context& ctx) {
  Result<std::string> base = DosBaseName(ctx.FileName);
  if (!base) return base.status();
  Result<std::vector<std::vector<uint8_t>>> contents = SetContents(ctx);
  if (!contents) return contents.status();
  const NameSet finals = FinalNames(*base);
  return ctx.svc.ReplaceFileSet(std::vector<std::string>(finals.begin(), finals.end()), *contents);
}

// ---- Putting a set back.

struct LoadedSet {
  PictureParameters parameters;
  std::array<Plane, 4> planes;
  std::array<PlaneSpan, 4> spans;
};

// Reads and checks every file of the set.
Status ReadSet(Services& svc, const std::string& base, LoadedSet& set) {
  const NameSet names = FinalNames(base);
  Result<std::vector<std::vector<uint8_t>>> files =
      svc.ReadFileSet(std::vector<std::string>(names.begin(), names.end()));
  if (!files) return files.status();
  if (Status parsed = ParseParameterFile((*files)[0], set.parameters); !parsed) return parsed;
  for (int k = 0; k < 4; ++k) {
    const std::vector<uint8_t>& bytes = (*files)[k + 1];
    if (Status parsed = ParsePlaneFile(bytes, set.planes[k]); !parsed) return parsed;
    set.spans[k] = *FindPlaneSpan(bytes);
  }
  return {};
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

Result<std::string> DosBaseName(const std::string& typed) {
  std::string base = typed;
  while (!base.empty() && base.back() == ' ') base.pop_back();
  // On the PC a backslash separates the folders of a path; here the slash does, and a
  // name typed the DOS way must land in the folder it names rather than in a file
  // whose name holds backslashes.
  std::replace(base.begin(), base.end(), '\\', '/');
  // The machine's files have no drives, so a path that names one leads nowhere, which
  // DOS reports for a drive it does not have.
  const bool names_drive =
      base.size() >= 2 && base[1] == ':' && std::isalpha(static_cast<unsigned char>(base[0])) != 0;
  if (names_drive) return Status::Failure(kErrPathNotFound);
  if (base.empty() || base.back() == '/') return Status::Failure(kErrBadFileName);
  return base;
}

Status SavePicture(state::Context& ctx) {
  // The cursor is drawn by XOR on the screen, so it is taken off for the save and put
  // back at the same place afterwards, also when the save fails.
  display::HideCursor(ctx);
  const Status saved = SaveFiles(ctx);
  display::ShowCursor(ctx);
  return saved;
}

Status LoadPicture(state::Context& ctx, const std::string& typed) {
  Result<std::string> base = DosBaseName(typed);
  if (!base) return base.status();
  LoadedSet set;
  if (Status read = ReadSet(ctx.svc, *base, set); !read) return read;

  display::SetVideoMode(ctx);
  const PictureParameters& p = set.parameters;
  // A set of the 17-line form keeps the colour offset the program holds.
  const int16_t kept_offset = ctx.view.ColorOffset;
  ctx.view = p.view;
  if (!p.HasColorOffset) ctx.view.ColorOffset = kept_offset;
  ctx.PaletteMap = p.view.PaletteMap;
  display::ApplyPalette(ctx);

  if (ctx.Adapter == 'E') {
    PutEgaPlanes(ctx.svc, set);
  } else {
    PutCgaScreen(ctx.svc, set);
  }
  state::NotePictureShown(ctx);
  return {};
}

}  // namespace vexa::picture
