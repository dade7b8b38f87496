#pragma once

#include <mpfr.h>

#include <utility>

namespace vexa::deep {

// One MPFR number that frees itself. It moves but does not copy, since a copy would
// silently pick a precision.
class MpfrValue {
 public:
  explicit MpfrValue(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
  ~MpfrValue() {
    if (live_) mpfr_clear(value_);
  }
  MpfrValue(MpfrValue&& other) noexcept : live_(other.live_) {
    if (live_) {
      *value_ = *other.value_;
      other.live_ = false;
    }
  }
  MpfrValue& operator=(MpfrValue&&) = delete;
  MpfrValue(const MpfrValue&) = delete;
  MpfrValue& operator=(const MpfrValue&) = delete;

  mpfr_ptr get() { return value_; }
  mpfr_srcptr get() const { return value_; }

 private:
  mpfr_t value_;
  bool live_ = true;
};

// An MPFR number rounded to double or to x87 extended in the given direction.
template <typename T>
T MpfrTo(mpfr_srcptr value, mpfr_rnd_t rounding);
template <>
inline double MpfrTo<double>(mpfr_srcptr value, mpfr_rnd_t rounding) {
  return mpfr_get_d(value, rounding);
}
template <>
inline long double MpfrTo<long double>(mpfr_srcptr value, mpfr_rnd_t rounding) {
  return mpfr_get_ld(value, rounding);
}

}  // namespace vexa::deep
