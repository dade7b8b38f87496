#pragma once

#include <cstdint>
#include <vector>

namespace vexa::kernel {

// The colour number of an escape count: 0 for a count that reached MaxCount, else
// max(1, (count - ColorOffset) / ColorDivisor). A divisor of 0 is taken as 1.
int16_t ColorNumber(int count, int max_count, int color_offset, int color_divisor);

// The colour number of every escape count 0 to max_count (none for a negative limit),
// so that a drawing looks colours up instead of dividing at every point.
std::vector<int16_t> ColorNumbersUpTo(int max_count, int color_offset, int color_divisor);

// The divisor a drawing computes at its start: (MaxCount - ColorOffset) / 15, computed
// wide so that extreme offsets cannot overflow; the quotient always fits.
inline int16_t ColorDivisorFor(int16_t max_count, int16_t color_offset) {
  return static_cast<int16_t>((static_cast<int>(max_count) - color_offset) / 15);
}

// The escape count of the point (cx, cy): the smallest k >= 1 with |z_k|^2 >= 4, or
// max_count. Every value is rounded to double when stored, each formula evaluated in
// extended precision.
int16_t EscapeCount(double cx, double cy, int16_t max_count);

// The escape count of a point together with the state that escaped: z_count, the first
// iterate with |z|^2 >= 4 (as stored, in double), or the last one when the count
// reached max_count. The count is EscapeCount's, from the same passes.
struct EscapeState {
  int16_t count = 0;
  double zr = 0.0;
  double zi = 0.0;
};
EscapeState EscapeWithState(double cx, double cy, int16_t max_count);

// The same for n points whose counts are already known (from any kernel, all of which
// give EscapeCount): state[k] is z after counts[k] passes, as EscapeWithState leaves
// it. The orbits run side by side, so that the extended-precision passes of one wait
// less for each other's results.
void EscapeStates(const double* cx, const double* cy, const int16_t* counts, int n,
                  EscapeState* states);

// The fraction a smooth colouring adds to the escape count of an escaped point, from
// the state that escaped. The orbit goes on in double, outside the exact arithmetic, a
// few iterations until |z| passes a bailout of 2^16, where z is so large that each
// iteration all but squares it; log2 |z_count| follows from there, and the fraction is
//   1 - log2(log2 |z_count|),
// which is 1 for |z_count| = 2 and 0 for |z_count| = 4, so that count plus fraction
// runs on without a step where the count goes up by one. Near the set the fraction
// lies within 0 to 1; it is not cut there, since further out, where c is not small
// beside z, |z_count| can exceed 4 (a fraction below 0) or the orbit grow slower than
// by squaring (above 1), and cutting would bring back the steps. Only an orbit that
// overflows double at once gets 0.
double EscapeFraction(const EscapeState& state, double cx, double cy);

// The iteration of one point as EscapeCount does it, in steps of a chosen number of
// passes, ending early on an orbit that has settled into a cycle: an orbit that returns
// exactly to an earlier state repeats itself from there on and, as it has not escaped
// on the way, never escapes, so its count is max_count. The orbit keeps its state at
// counts 64, 128, 256 and so on and compares every later state with the one kept, which
// finds any cycle of up to half the count soon after it has begun. The count is always
// EscapeCount's.
//
// The count at which an orbit's state is first kept for that test, doubled at every
// later save; the vector kernel keeps its lanes' states on the same schedule.
inline constexpr int kFirstCycleSave = 64;

class Orbit {
 public:
  Orbit(double cx, double cy, int16_t max_count);
  // Goes on for up to `passes` passes; true once the count is known.
  bool Run(int passes);
  bool done() const { return done_; }
  // The escape count, once done.
  int16_t count() const { return static_cast<int16_t>(count_); }

 private:
  double zr_ = 0.0;
  double zi_ = 0.0;
  double cx_;
  double cy_;
  double saved_zr_;
  double saved_zi_;
  int count_ = -1;
  int next_save_ = kFirstCycleSave;
  int max_count_;
  bool done_ = false;
};

// a / b evaluated in extended precision and rounded to double, as the program
// computes StepX = SideLength / PicWidth and StepY = SideLength / PicHeight.
double ExtendedQuotient(double a, double b);

// x + step * k evaluated in extended precision and rounded to double once, as the
// program computes the plane point of a pixel from the corner and the step.
double ExtendedPoint(double corner, double step, int k);

}  // namespace vexa::kernel
