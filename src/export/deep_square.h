#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plane/view.h"

#if VEXAPLOT_HAVE_DEEP
#include "deep/deep_view.h"
#endif

namespace vexa::exporter {

// The largest count the commands take: the deep views' where they are built, else the
// program's own (the WebAssembly build has no MPFR, and with it no deep views).
#if VEXAPLOT_HAVE_DEEP
inline constexpr int64_t kLargestExportCount = deep::kLargestCount;
#else
inline constexpr int64_t kLargestExportCount = 32767;
#endif

// The message when the digits of a view are not one, or an empty text when they are: the
// deep views' own check where they are built (form, a side above 0, the magnitudes and
// the depth); elsewhere three finite doubles with a side above 0.
inline std::string ViewDigitsError(const std::string& x, const std::string& y,
                                   const std::string& side) {
#if VEXAPLOT_HAVE_DEEP
  return deep::ParseDeepView(x, y, side, 1, 1, 1).error;
#else
  for (const std::string* text : {&x, &y, &side}) {
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (text->empty() || end != text->c_str() + text->size() || !std::isfinite(value))
      return "'" + *text + "' is not a number this build can hold";
  }
  if (std::strtod(side.c_str(), nullptr) <= 0.0) return "the side must be greater than 0";
  return "";
#endif
}

}  // namespace vexa::exporter
