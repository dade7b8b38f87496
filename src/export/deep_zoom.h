#pragma once

#include <mpfr.h>

#include <string>

#include "plane/view.h"

#include "deep/deep_view.h"
#include "export/deep_square.h"

namespace vexa::exporter {

// A steady zoom from square A to square B at any depth, computed in MPFR: the frames are
// equally spaced in log(side), and the corner follows the one point that lies at the
// same place in A and in B, as ZoomPath does in doubles (with equal sides the corner
// moves evenly). Frame 0 is A and the last frame B, digit for digit; the frames between
// are given with enough digits for the precision, which is the one the deeper end's
// grid needs and 64 bits more.
class DeepZoomPath {
 public:
  DeepZoomPath(const plane::DecimalSquare& from, const plane::DecimalSquare& to, int frames,
               mpfr_prec_t precision);
  plane::DecimalSquare Frame(int index) const;
  int frames() const { return frames_; }

 private:
  plane::DecimalSquare from_;
  plane::DecimalSquare to_;
  int frames_;
  mpfr_prec_t precision_;
};

// The decimal text of an MPFR number with every digit its precision holds.
std::string DecimalText(mpfr_srcptr value);

}  // namespace vexa::exporter
