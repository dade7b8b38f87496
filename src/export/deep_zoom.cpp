#include "export/deep_zoom.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "deep/mpfr_value.h"

namespace vexa::exporter {

DeepZoomPath::DeepZoomPath(const plane::DecimalSquare& from, const plane::DecimalSquare& to,
                           int frames, mpfr_prec_t precision)
    : from_(from), to_(to), frames_(frames), precision_(precision) {}

std::string DecimalText(mpfr_srcptr value) {
  // Enough decimal digits that the text reads back as this very number.
  const int digits = static_cast<int>(std::ceil(mpfr_get_prec(value) * 0.30102999566398120)) + 2;
  const int length = mpfr_snprintf(nullptr, 0, "%.*Re", digits, value);
  std::vector<char> text(static_cast<size_t>(length) + 1);
  mpfr_snprintf(text.data(), text.size(), "%.*Re", digits, value);
  return std::string(text.data(), static_cast<size_t>(length));
}

plane::DecimalSquare DeepZoomPath::Frame(int index) const {
  if (index <= 0 || frames_ <= 1) return from_;
  if (index >= frames_ - 1) return to_;
  using deep::MpfrValue;
  const mpfr_prec_t p = precision_;
  MpfrValue xa(p), ya(p), sa(p), xb(p), yb(p), sb(p);
  mpfr_set_str(xa.get(), from_.x.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(ya.get(), from_.y.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(sa.get(), from_.side.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(xb.get(), to_.x.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(yb.get(), to_.y.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(sb.get(), to_.side.c_str(), 10, MPFR_RNDN);
  MpfrValue t(p), side(p), work(p), other(p);
  mpfr_set_si(t.get(), index, MPFR_RNDN);
  mpfr_div_si(t.get(), t.get(), frames_ - 1, MPFR_RNDN);
  // side = sa (sb / sa)^t: equal steps of log(side).
  mpfr_div(work.get(), sb.get(), sa.get(), MPFR_RNDN);
  mpfr_pow(work.get(), work.get(), t.get(), MPFR_RNDN);
  mpfr_mul(side.get(), sa.get(), work.get(), MPFR_RNDN);
  plane::DecimalSquare frame;
  frame.side = DecimalText(side.get());
  MpfrValue* corners_a[2] = {&xa, &ya};
  MpfrValue* corners_b[2] = {&xb, &yb};
  std::string* texts[2] = {&frame.x, &frame.y};
  for (int k = 0; k < 2; ++k) {
    MpfrValue corner(p);
    if (mpfr_equal_p(sa.get(), sb.get())) {
      // No still point: the corner moves evenly.
      mpfr_sub(work.get(), corners_b[k]->get(), corners_a[k]->get(), MPFR_RNDN);
      mpfr_mul(work.get(), work.get(), t.get(), MPFR_RNDN);
      mpfr_add(corner.get(), corners_a[k]->get(), work.get(), MPFR_RNDN);
    } else {
      // u = (b - a) / (sa - sb) is the still point's place in every square, as a share of
      // its side: the point a + u sa = b + u sb, and the frame's corner is that point
      // less u side.
      mpfr_sub(work.get(), corners_b[k]->get(), corners_a[k]->get(), MPFR_RNDN);
      mpfr_sub(other.get(), sa.get(), sb.get(), MPFR_RNDN);
      mpfr_div(work.get(), work.get(), other.get(), MPFR_RNDN);
      mpfr_sub(other.get(), sa.get(), side.get(), MPFR_RNDN);
      mpfr_mul(other.get(), other.get(), work.get(), MPFR_RNDN);
      mpfr_add(corner.get(), corners_a[k]->get(), other.get(), MPFR_RNDN);
    }
    *texts[k] = DecimalText(corner.get());
  }
  return frame;
}

}  // namespace vexa::exporter
