#include "export/zoom.h"

#include <charconv>
#include <cmath>

namespace vexa::exporter {

ZoomPath::ZoomPath(const ZoomSquare& from, const ZoomSquare& to, int frames)
    : from_(from), to_(to), frames_(frames) {
  // A point at fraction u of the side from the corner is the same plane point in both
  // squares when from.corner + u * from.side = to.corner + u * to.side.
  const double shrink = from.SideLength - to.SideLength;
  if (shrink != 0.0 && from.SideLength > 0.0 && to.SideLength > 0.0) {
    fixed_x_ = from.XCoord + (to.XCoord - from.XCoord) / shrink * from.SideLength;
    fixed_y_ = from.YCoord + (to.YCoord - from.YCoord) / shrink * from.SideLength;
    has_fixed_point_ = std::isfinite(fixed_x_) && std::isfinite(fixed_y_);
  }
}

ZoomSquare ZoomPath::Frame(int index) const {
  if (index <= 0 || frames_ <= 1) return from_;
  if (index >= frames_ - 1) return to_;
  const double t = static_cast<double>(index) / (frames_ - 1);
  ZoomSquare square;
  // With the side s(t) = a.side * r^t, r = b.side / a.side, the corner that keeps the
  // fixed point P = a.corner + u a.side in place is P - u s(t), which is
  //   a.corner + (b.corner - a.corner) w(t),  w(t) = (1 - r^t) / (1 - r).
  // That form needs no P, which lies far away when the sides are nearly equal, and
  // w(t) tends to t as r tends to 1: with equal sides the corner moves evenly.
  double weight = t;
  if (from_.SideLength > 0.0 && to_.SideLength > 0.0) {
    const double log_ratio = std::log(to_.SideLength / from_.SideLength);
    square.SideLength = from_.SideLength * std::exp(t * log_ratio);
    if (log_ratio != 0.0) weight = std::expm1(t * log_ratio) / std::expm1(log_ratio);
  } else {
    square.SideLength = from_.SideLength + (to_.SideLength - from_.SideLength) * t;
  }
  square.XCoord = from_.XCoord + (to_.XCoord - from_.XCoord) * weight;
  square.YCoord = from_.YCoord + (to_.YCoord - from_.YCoord) * weight;
  return square;
}

namespace {

bool ParseIndex(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

}  // namespace

Result<FrameRange> ParseFrameRange(const std::string& text, int frames) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return Status::Error("invalid frame range '" + text + "' (I:J)");
  const std::string first = text.substr(0, colon);
  const std::string last = text.substr(colon + 1);
  FrameRange range{0, frames - 1};
  if ((!first.empty() && !ParseIndex(first, range.first)) ||
      (!last.empty() && !ParseIndex(last, range.last)))
    return Status::Error("invalid frame range '" + text + "' (I:J)");
  if (range.first < 0 || range.last >= frames || range.first > range.last)
    return Status::Error("frame range '" + text +
                         "' is not within 0:" + std::to_string(frames - 1));
  return range;
}

std::optional<FramePattern> FramePattern::Parse(const std::string& pattern) {
  FramePattern result;
  bool found = false;
  std::string* part = &result.before_;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      part->push_back(pattern[i]);
      continue;
    }
    ++i;
    if (i < pattern.size() && pattern[i] == '%') {
      part->push_back('%');
      continue;
    }
    if (found) return std::nullopt;
    if (i < pattern.size() && pattern[i] == '0') {
      result.zero_pad_ = true;
      ++i;
    }
    int width = 0;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
      width = width * 10 + (pattern[i] - '0');
      if (width > 32) return std::nullopt;
      ++i;
    }
    if (i >= pattern.size() || pattern[i] != 'd') return std::nullopt;
    result.width_ = width;
    found = true;
    part = &result.after_;
  }
  if (!found) return std::nullopt;
  return result;
}

std::string FramePattern::Name(int frame) const {
  std::string number = std::to_string(frame);
  if (static_cast<int>(number.size()) < width_)
    number.insert(0, static_cast<std::size_t>(width_) - number.size(), zero_pad_ ? '0' : ' ');
  return before_ + number + after_;
}

}  // namespace vexa::exporter
