#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/result.h"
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

// Whether the digits of a view are one, or what is wrong with them: the deep views' own
// check where they are built (form, a side above 0, the magnitudes and the depth);
// elsewhere three finite doubles with a side above 0.
inline Status CheckViewDigits(const std::string& x, const std::string& y, const std::string& side) {
#if VEXAPLOT_HAVE_DEEP
  return deep::ParseDeepView(x, y, side, 1, 1, 1).status();
#else
  for (const std::string* text : {&x, &y, &side}) {
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (text->empty() || end != text->c_str() + text->size() || !std::isfinite(value))
      return Status::Error("'" + *text + "' is not a number this build can hold");
  }
  if (std::strtod(side.c_str(), nullptr) <= 0.0)
    return Status::Error("the side must be greater than 0");
  return Status();
#endif
}

}  // namespace vexa::exporter
