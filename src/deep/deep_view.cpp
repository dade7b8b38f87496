/*
 * Turns the decimal texts of a view into a checked DeepView, maps pixels to points of the plane at
 * a chosen MPFR precision, and iterates z^2 + c for single pixels. Both parse forms end in
 * CheckedView, which keeps the texts themselves, so that GridPoints can round them afresh at
 * whatever precision a caller asks for. DirectIterate takes its rounded values as they come, while
 * CertifiedDirect runs the same recurrence with an error bound seeded by GridPoints::Point and
 * gives up when that bound cannot settle a test. The grid and iteration functions check nothing
 * themselves and rely on a view that passed CheckedView.
 */
#include "deep/deep_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "deep/mpfr_value.h"

namespace vexa::deep {
namespace {

// Whether text is a decimal number as ParseDeepView describes it, with an exponent of at
// most nine digits (anything longer is far outside every accepted range anyway).
bool IsDecimal(std::string_view text) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  int digits = 0;
  bool point = false;
  while (at < text.size()) {
    // The cast below matters: isdigit is undefined for a negative char, which a byte above 127 can
    // be.
    const char ch = text[at];
    if (std::isdigit(static_cast<unsigned char>(ch))) {
      ++digits;
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++at;
  }
  // Refuses "", "+" and "."; "5." and ".5" pass, as one digit on either side of the point is
  // enough.
  if (digits == 0) return false;
  if (at == text.size()) return true;
  if (text[at] != 'e' && text[at] != 'E') return false;
  ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t exponent_start = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  const size_t exponent_digits = at - exponent_start;
  // "1e" fails for want of an exponent digit, and "1e5x" because text is left over.
  return at == text.size() && exponent_digits >= 1 && exponent_digits <= 9;
}

// Whether |value| <= 10^exponent10, judged at 64 bits (a difference in the last of those
// bits at the very limit does not matter).
bool AtMost(mpfr_srcptr value, int exponent10) {
  MpfrValue limit(64);
  mpfr_set_str(limit.get(), ("1e" + std::to_string(exponent10)).c_str(), 10, MPFR_RNDN);
  // Compares magnitudes, so -1e101 is refused by a limit of 1e100 just as 1e101 is.
  return mpfr_cmpabs(value, limit.get()) <= 0;
}

// The check of both forms: the digits, the grid and the count, with how the view is shown.
Result<DeepView> CheckedView(std::string_view x, std::string_view y, std::string_view side,
                             int width, int height, const plane::View& shown) {
  const int64_t max_count = plane::CountOf(shown);
  const std::string_view names[3] = {"x", "y", "side"};
  const std::string_view texts[3] = {x, y, side};
  MpfrValue values[3] = {MpfrValue(64), MpfrValue(64), MpfrValue(64)};
  for (int k = 0; k < 3; ++k) {
    // The length comes first, so that the scan, the copy and the message quoting the text stay
    // bounded by kLongestNumber.
    if (texts[k].size() > kLongestNumber) {
      return Status::Error(k == 2 ? std::string("the side has more than " +
                                                std::to_string(kLongestNumber) + " characters")
                                  : std::string("the " + std::string(names[k]) +
                                                " coordinate has more than " +
                                                std::to_string(kLongestNumber) + " characters"));
    }
    if (!IsDecimal(texts[k])) {
      return Status::Error((k == 2 ? "the side" : "the " + std::string(names[k]) + " coordinate") +
                           std::string(" is not a decimal number: \"") + std::string(texts[k]) +
                           "\"");
    }
    // mpfr_set_str needs a terminated string, which a string_view does not promise.
    const std::string text(texts[k]);
    mpfr_set_str(values[k].get(), text.c_str(), 10, MPFR_RNDN);
    // The 64-bit value serves the range checks and the figures derived below, not the grid itself.
    // An exponent too large for MPFR gives infinity, which fails here too.
    if (!AtMost(values[k].get(), kLargestExponent10)) {
      return Status::Error((k == 2 ? "the side" : "the " + std::string(names[k]) + " coordinate") +
                           std::string(" is larger than 1e") + std::to_string(kLargestExponent10));
    }
  }
  mpfr_srcptr side_value = values[2].get();
  if (mpfr_sgn(side_value) <= 0) {
    return Status::Error("the side must be greater than 0");
  }
  {
    MpfrValue deepest(64);
    mpfr_set_str(deepest.get(), ("1e" + std::to_string(kDeepestSideExponent10)).c_str(), 10,
                 MPFR_RNDN);
    if (mpfr_cmp(side_value, deepest.get()) < 0) {
      return Status::Error("the side is smaller than 1e" + std::to_string(kDeepestSideExponent10) +
                           ", the deepest view this renderer reaches");
    }
  }
  // Must precede the division by min(width, height) below, which would otherwise meet a zero.
  if (width < 1 || height < 1 || width > kLargestSize || height > kLargestSize) {
    return Status::Error("the size must be 1 to " + std::to_string(kLargestSize) +
                         " pixels each way");
  }
  // The upper limit also lets every count fit the uint32_t of DirectResult.
  if (max_count < 1 || max_count > kLargestCount) {
    return Status::Error("the maximum count must be 1 to " + std::to_string(kLargestCount));
  }

  DeepView view;
  view.view = shown;
  // The full digits are kept here. x, y and side may point into the caller's view, but never into
  // this copy, so the assignment cannot invalidate them.
  view.view.square = {std::string(x), std::string(y), std::string(side)};
  view.view.wide_count = max_count;
  // The doubles nearest the digits, and the count as far as the program's reaches.
  view.view.XCoord = mpfr_get_d(values[0].get(), MPFR_RNDN);
  view.view.YCoord = mpfr_get_d(values[1].get(), MPFR_RNDN);
  // A side such as 1e-400 is below the range of double and becomes 0 here, so anything that
  // depends on the depth must use the text or step_exponent.
  view.view.SideLength = mpfr_get_d(side_value, MPFR_RNDN);
  // Capped before the narrowing cast: a count of 100000 is stored as 32767, while wide_count keeps
  // it whole.
  view.view.MaxCount = static_cast<int16_t>(std::min<int64_t>(max_count, 32767));
  view.width = width;
  view.height = height;
  MpfrValue step(64);
  mpfr_div_si(step.get(), side_value, std::min(width, height), MPFR_RNDN);
  // MPFR's exponent takes the significand in [1/2, 1). A side of 4 over 1024 pixels gives a step
  // of 2^-8 = 0.5 * 2^-7, so the exponent is -7. It has a meaning only for a nonzero number, which
  // the sign check on the side ensures.
  view.step_exponent = mpfr_get_exp(step.get());
  // The largest coordinate any pixel has is below max(|X|, |Y|) + side, or 2.
  MpfrValue reach(64);
  mpfr_set_ui(reach.get(), 2, MPFR_RNDN);
  for (int k = 0; k < 2; ++k) {
    MpfrValue edge(64);
    mpfr_abs(edge.get(), values[k].get(), MPFR_RNDU);
    mpfr_add(edge.get(), edge.get(), side_value, MPFR_RNDU);
    mpfr_max(reach.get(), reach.get(), edge.get(), MPFR_RNDU);
  }
  const long reach_exponent = mpfr_get_exp(reach.get());
  // With X = Y = -2, side 4 and 1024 by 1024 pixels, reach is 6 = 0.75 * 2^3 and the precision is
  // 3 + 7 + 64 = 74 bits.
  view.precision = std::max<long>(64, reach_exponent - view.step_exponent + 64);
  return view;
}

}  // namespace

Result<DeepView> ParseDeepView(std::string_view x, std::string_view y, std::string_view side,
                               int width, int height, int64_t max_count) {
  // Only the count is set; how the view is shown stays at the defaults of plane::View.
  plane::View shown;
  shown.wide_count = max_count;
  return CheckedView(x, y, side, width, height, shown);
}

Result<DeepView> ParseDeepView(const plane::View& view, int width, int height) {
  return CheckedView(view.square.x, view.square.y, view.square.side, width, height, view);
}

// For 1920 by 1080 the square is 1080, left is 420 and bottom is 0. An odd remainder is rounded
// down, so 5 by 2 gives left 1 and leaves two columns on the right.
GridGeometry Geometry(const DeepView& view) {
  GridGeometry geometry;
  geometry.square = std::min(view.width, view.height);
  geometry.left = (view.width - geometry.square) / 2;
  geometry.bottom = (view.height - geometry.square) / 2;
  return geometry;
}

// Keeps a pointer to the view, which must therefore outlive this object.
GridPoints::GridPoints(const DeepView& view, mpfr_prec_t precision)
    : view_(&view), precision_(precision) {
  // The variadic list must end in a null mpfr_ptr; the cast gives it the type MPFR reads.
  mpfr_inits2(precision, x_, y_, step_, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_str(step_, view.view.square.side.c_str(), 10, MPFR_RNDN);
  // The step carries two roundings, of the side and of the quotient; Point's error bound allows
  // for both.
  mpfr_div_si(step_, step_, Geometry(view).square, MPFR_RNDN);
  mpfr_set_str(x_, view.view.square.x.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(y_, view.view.square.y.c_str(), 10, MPFR_RNDN);
}

GridPoints::~GridPoints() {
  mpfr_clears(x_, y_, step_, static_cast<mpfr_ptr>(nullptr));
}

void GridPoints::Point(int64_t i, int64_t j, mpfr_ptr cx, mpfr_ptr cy, mpfr_ptr error) const {
  const GridGeometry geometry = Geometry(*view_);
  MpfrValue offset_value(precision_);
  mpfr_ptr offset = offset_value.get();
  // Negative for pixels left of the square: with left = 420, column 0 gives -420.
  const long columns = static_cast<long>(i - geometry.left);
  // Rows count down from the top while y grows upward, so with height 1080 and bottom 0, row 0
  // gives 1079 and row 1079 gives 0.
  const long rows = static_cast<long>(view_->height - 1 - j - geometry.bottom);
  MpfrValue part(64);
  if (error != nullptr) mpfr_set_zero(error, 1);
  for (int k = 0; k < 2; ++k) {
    mpfr_ptr out = k == 0 ? cx : cy;
    mpfr_srcptr corner = k == 0 ? x_ : y_;
    mpfr_mul_si(offset, step_, k == 0 ? columns : rows, MPFR_RNDN);
    mpfr_add(out, offset, corner, MPFR_RNDN);
    if (error != nullptr) {
      // 2^(3-p) (|X| + |t| + |c|), rounded up.
      mpfr_abs(part.get(), corner, MPFR_RNDU);
      MpfrValue term(64);
      mpfr_abs(term.get(), offset, MPFR_RNDU);
      mpfr_add(part.get(), part.get(), term.get(), MPFR_RNDU);
      mpfr_abs(term.get(), out, MPFR_RNDU);
      mpfr_add(part.get(), part.get(), term.get(), MPFR_RNDU);
      // Scales the sum by 2^(3-p), for example 2^-61 at 64 bits.
      mpfr_mul_2si(part.get(), part.get(), 3 - static_cast<long>(precision_), MPFR_RNDU);
      mpfr_add(error, error, part.get(), MPFR_RNDU);
    }
  }
}

void PixelPoint(const DeepView& view, int64_t i, int64_t j, mpfr_prec_t precision, mpfr_ptr cx,
                mpfr_ptr cy) {
  // The temporary parses all three texts again on each call; for many pixels at one precision, a
  // single GridPoints avoids that.
  GridPoints(view, precision).Point(i, j, cx, cy);
}

DirectResult DirectIterate(const DeepView& view, int64_t i, int64_t j, mpfr_prec_t precision) {
  MpfrValue cx(precision), cy(precision), zr(precision), zi(precision), zr2(precision),
      zi2(precision), magnitude(precision);
  PixelPoint(view, i, j, precision, cx.get(), cy.get());
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  mpfr_set_zero(zr2.get(), 1);
  mpfr_set_zero(zi2.get(), 1);
  DirectResult result;
  // The last test is at max_count - 1. With a maximum of 1 the loop does not run and the count is
  // 1.
  for (int64_t n = 1; n < view.view.wide_count; ++n) {
    // z_n from z_(n-1), whose squares are at hand.
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), cy.get(), MPFR_RNDN);
    // zr may be overwritten only now that zi has used its old value; the stored squares still
    // belong to the previous iterate.
    mpfr_sub(zr.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    mpfr_add(zr.get(), zr.get(), cx.get(), MPFR_RNDN);
    mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
    mpfr_add(magnitude.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    // The circle itself counts as escaped: c = 1 gives z_1 = 1 and z_2 = 2, so the count is 2.
    if (mpfr_cmp_ui(magnitude.get(), 4) >= 0) {
      result.count = static_cast<uint32_t>(n);
      result.zr = mpfr_get_d(zr.get(), MPFR_RNDN);
      result.zi = mpfr_get_d(zi.get(), MPFR_RNDN);
      return result;
    }
  }
  // No escape was found, and zr and zi stay 0.
  result.count = static_cast<uint32_t>(view.view.wide_count);
  return result;
}

std::optional<DirectResult> CertifiedDirect(const DeepView& view, int64_t i, int64_t j,
                                            mpfr_prec_t precision) {
  MpfrValue cx(precision), cy(precision), zr(precision), zi(precision), zr2(precision),
      zi2(precision), magnitude(precision), error(64);
  GridPoints(view, precision).Point(i, j, cx.get(), cy.get(), error.get());
  const long double grid = mpfr_get_ld(error.get(), MPFR_RNDU);
  // Rounding away from zero keeps each magnitude from being understated.
  const long double c1 =
      std::fabs(mpfr_get_ld(cx.get(), MPFR_RNDA)) + std::fabs(mpfr_get_ld(cy.get(), MPFR_RNDA));
  // 2^(2-p), and the raise that covers the long double arithmetic of the bound (at most
  // a dozen roundings of 2^-64 each, and underflow far below every term).
  const long double unit = std::ldexp(1.0L, 2 - static_cast<int>(precision));
  const long double up = 1 + 0x1p-50L;
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  mpfr_set_zero(zr2.get(), 1);
  mpfr_set_zero(zi2.get(), 1);
  // z_0 = 0 is exact, so the first bound holds just the grid's error and the rounding term of c.
  long double bound = 0, z_abs = 0, z_square = 0;
  for (int64_t n = 1; n < view.view.wide_count; ++n) {
    // Must run before the iterate is advanced, as z_abs and z_square still describe the previous
    // one.
    bound = (bound * (2 * z_abs + bound) + grid + unit * (2 * z_square + c1)) * up;
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), cy.get(), MPFR_RNDN);
    mpfr_sub(zr.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    mpfr_add(zr.get(), zr.get(), cx.get(), MPFR_RNDN);
    mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
    mpfr_add(magnitude.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    // |z~|^2 <= mag (1 + 2^(2-p)); |z~|_1^2 <= 2 |z~|^2.
    const double mag_up = mpfr_get_d(magnitude.get(), MPFR_RNDU);
    z_square = mag_up * (1 + unit) * up;
    z_abs = std::sqrt(z_square) * up;
    // The bracket joins the orbit's error, carried through the squaring, with the rounding of the
    // squares and their sum.
    const long double margin = 2 * (bound * (2 * z_abs + bound) + unit * z_square) * up;
    // Away from the circle the double above mag settles the test without forming mag - 4
    // at p: mag lies in (mag_up (1 - 2^-52), mag_up] where mag_up is normal, below is
    // under that even after its own rounding, and each long double difference or product
    // errs by at most 2^-64 of itself, which the raise by up covers.
    const long double below = mag_up * (1 - 0x1p-51L);
    if (below - 4 >= margin * up) {
      DirectResult result;
      result.count = static_cast<uint32_t>(n);
      result.zr = mpfr_get_d(zr.get(), MPFR_RNDN);
      result.zi = mpfr_get_d(zi.get(), MPFR_RNDN);
      return result;
    }
    // mag_up is at least mag, so a value this far below 4 settles the iterate as inside without a
    // lower estimate.
    if (mag_up - 4.0L < -(margin * up)) {
      // Once the bound reaches 1 the result is given up; the negated form also catches a NaN.
      if (!(bound < 1)) return std::nullopt;
      continue;
    }
    // Overwriting magnitude is harmless, since the next pass forms it anew.
    mpfr_sub_ui(magnitude.get(), magnitude.get(), 4, MPFR_RNDN);
    // Toward zero, so that |over| is at most the rounded mag - 4.
    long double over = mpfr_get_d(magnitude.get(), MPFR_RNDZ);
    // Near the bottom of double's range the conversion could lose bits or reach 0, so the
    // difference is read again as a long double.
    if (std::fabs(over) < 0x1p-1000L) over = mpfr_get_ld(magnitude.get(), MPFR_RNDZ);
    if (over >= margin) {
      DirectResult result;
      result.count = static_cast<uint32_t>(n);
      result.zr = mpfr_get_d(zr.get(), MPFR_RNDN);
      result.zi = mpfr_get_d(zi.get(), MPFR_RNDN);
      return result;
    }
    // A point exactly at c = 2 has mag = 4 and over = 0 against a positive margin, so neither side
    // is proved and nothing is returned, where DirectIterate would answer 1.
    if (!(over < -margin) || !(bound < 1)) return std::nullopt;
  }
  DirectResult result;
  // Reached only when every test up to max_count - 1 was settled as inside.
  result.count = static_cast<uint32_t>(view.view.wide_count);
  return result;
}

uint32_t DirectCount(const DeepView& view, int64_t i, int64_t j, mpfr_prec_t precision) {
  return DirectIterate(view, i, j, precision).count;
}

}  // namespace vexa::deep
