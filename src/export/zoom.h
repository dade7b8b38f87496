#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "export/view.h"

namespace vexa::exporter {

// The square of a view in a zoom: lower-left corner and side.
struct ZoomSquare {
  double XCoord = 0.0;
  double YCoord = 0.0;
  double SideLength = 0.0;
};

// A steady zoom from square A to square B in `frames` frames. The side changes
// geometrically, by the same factor from frame to frame. The corner follows the one
// point of the plane that lies at the same place in A and in B (relative to the
// square), so that this point stays still on the screen and the zoom looks like a
// camera moving straight in or out; with equal sides there is no such point and the
// corner moves evenly, which is linear in the log of the side's scale. Frame 0 is A and
// the last frame is B exactly; every frame depends only on its number.
class ZoomPath {
 public:
  ZoomPath(const ZoomSquare& from, const ZoomSquare& to, int frames);
  ZoomSquare Frame(int index) const;
  int frames() const { return frames_; }
  // Whether the path has a fixed point, and where it is.
  bool has_fixed_point() const { return has_fixed_point_; }
  double fixed_x() const { return fixed_x_; }
  double fixed_y() const { return fixed_y_; }

 private:
  ZoomSquare from_;
  ZoomSquare to_;
  int frames_;
  bool has_fixed_point_ = false;
  // The fixed point and its place in the square, as a fraction of the side from the
  // lower-left corner.
  double fixed_x_ = 0.0;
  double fixed_y_ = 0.0;
};

// Frames first..last of a sequence, both included, numbered from 0.
struct FrameRange {
  int first = 0;
  int last = 0;
};

// Reads "I:J" (0 <= I <= J < frames); an empty I or J means the first or the last
// frame.
Result<FrameRange> ParseFrameRange(const std::string& text, int frames);

// A file name pattern with one printf-style integer conversion (%d, %05d and the like);
// %% stands for a percent sign. Returns nothing when the pattern has no such
// conversion, more than one, or any other conversion.
class FramePattern {
 public:
  static std::optional<FramePattern> Parse(const std::string& pattern);
  std::string Name(int frame) const;

 private:
  std::string before_;
  std::string after_;
  int width_ = 0;
  bool zero_pad_ = false;
};

}  // namespace vexa::exporter
