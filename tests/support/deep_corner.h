#pragma once

#include <mpfr.h>

#include <string>
#include <vector>

#include "deep/mpfr_value.h"

namespace vexa::testing {

// The corner of the square of the given side centred on the given coordinate, in
// decimal: the centre minus half the side, exact in decimal as long as the texts are.
inline std::string Corner(const std::string& centre, const std::string& side) {
  deep::MpfrValue value(20000), half(20000);
  mpfr_set_str(value.get(), centre.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(half.get(), side.c_str(), 10, MPFR_RNDN);
  mpfr_div_ui(half.get(), half.get(), 2, MPFR_RNDN);
  mpfr_sub(value.get(), value.get(), half.get(), MPFR_RNDN);
  std::vector<char> text(7000);
  mpfr_snprintf(text.data(), text.size(), "%.5000Re", value.get());
  return text.data();
}

}  // namespace vexa::testing
