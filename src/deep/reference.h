#pragma once

#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "deep/deep_view.h"
#include "deep/mpfr_value.h"
#include "deep/scaled_point.h"

namespace vexa::deep {

// The longest reference orbit kept. A pixel that outlives it starts again from the
// orbit's start (a rebase onto Z_0 = 0 is always possible), so a longer count stays
// exact; it only loses the skips of the approximation table.
inline constexpr int64_t kLongestReference = int64_t{1} << 18;

// The tolerance of the tighter double table and of the extended one, as shares of the
// first table's.
inline constexpr double kTightTolerance = 0x1p-8;
inline constexpr long double kExtendedTolerance = 0x1p-20L;
// The tolerance of the loose double table tried first, as a multiple of the first's:
// 2^-24 beside the default 2^-36, the usual method's. It skips about half of the
// iterations the first table leaves at 1e-30 and settles about four pixels in five
// there; its dropped terms leave the rest open, and the first table takes them.
inline constexpr double kLooseTolerance = 0x1p12;

// One point Z_n of the reference orbit in the format T of the pixel deltas, with the
// bounds the kernel's proof needs. Z is the exact orbit of the reference point C.
template <typename T>
struct RefPoint {
  T zr = 0, zi = 0;  // Z_n rounded to T
  T zeta = 0;        // >= |(zr, zi) - Z_n|
  T zmax = 0;        // >= |Z_n|
  T z1 = 0;          // >= |zr| + |zi|
  T a = 0;           // |Z_n|^2 - 4, rounded to T from the high-precision orbit
  T alpha = 0;       // >= |a - (|Z_n|^2 - 4)|
};

// One entry of the bilinear approximation table: for every pixel whose delta at index n
// obeys |delta_n| <= s <= r and whose |dc| <= rho, the delta 2^level steps later is
// A delta_n + B dc + e with |e| <= k1 s^2 + k2 s rho + k3 rho^2, where
// |A - (ar, ai)| <= alpha and |B - (br, bi)| <= beta, and no skipped iterate can have
// escaped. r = 0 marks an entry that serves no pixel. a_abs and b_abs bound the moduli
// of (ar, ai) and (br, bi).
template <typename T>
struct BlaNode {
  T ar = 0, ai = 0, br = 0, bi = 0;
  T a_abs = 0, b_abs = 0;
  T alpha = 0, beta = 0, k1 = 0, k2 = 0, k3 = 0, r = 0;
};

template <typename T>
struct BlaTable {
  T rho = 0;  // >= |dc| of every pixel it serves
  // levels[l][q] covers indices q 2^(l+1) to (q + 1) 2^(l+1).
  std::vector<std::vector<BlaNode<T>>> levels;
  // radii[l][q] is levels[l][q].r: a pixel looks at the radii of several levels at
  // every other iterate and takes an entry rarely, so the radii are kept apart, eight to
  // a cache line, and the rest of an entry is read only when it serves.
  std::vector<std::vector<T>> radii;
};

// The reference orbit of one point C, kept in both kernel formats. It serves every view
// whose pixels lie within rho of C, whose precision it matches or exceeds and whose count
// it reaches (the orbit stops early only where it escapes far past the circle).
class DeepReference {
 public:
  // The reference for a view: C is the view's centre pixel, rho covers every pixel of
  // the view and, when given, of the widest frame of a zoom sequence around the same
  // centre, so that the deeper frames (built from the deepest, for its precision) can
  // share one orbit and table. tolerance is the approximation table's relative
  // tolerance; 0 builds no table.
  static std::shared_ptr<const DeepReference> Build(const DeepView& view, double tolerance,
                                                    const DeepView* widest = nullptr);

  // Whether this reference and its table serve the view.
  bool Serves(const DeepView& view) const;

  mpfr_prec_t precision() const { return precision_; }
  mpfr_srcptr cx() const { return cx_.get(); }
  mpfr_srcptr cy() const { return cy_.get(); }
  int64_t max_count() const { return max_count_; }
  // Whether the deltas are carried in double (else in x87 extended precision).
  bool uses_double() const { return uses_double_; }
  const std::vector<RefPoint<double>>& points_double() const { return points_double_; }
  const std::vector<RefPoint<long double>>& points_extended() const { return points_extended_; }
  // The orbit for the scaled double kernel, for views whose deltas do not fit double.
  const std::vector<ScaledPoint>& points_scaled() const { return points_scaled_; }
  // The binary exponent of the reach rho of the reference: every |dc| is below 2^it.
  int scale_exponent() const { return static_cast<int>(rho_exponent_); }
  const BlaTable<double>& table_double() const { return table_double_; }
  // The double table at a tolerance 2^8 times tighter, for the pixels whose decision the
  // first table's dropped terms left open: it skips fewer iterations and keeps them in
  // double, far faster than the extended format.
  const BlaTable<double>& table_double_tight() const { return table_double_tight_; }
  // The double table at a tolerance 2^12 times looser, tried before the first one.
  const BlaTable<double>& table_double_loose() const { return table_double_loose_; }
  const BlaTable<long double>& table_extended() const { return table_extended_; }
  // The largest bound on the high-precision orbit's own error.
  double orbit_error() const { return orbit_error_; }
  // Bytes held by the orbits and the table.
  size_t bytes() const;

  DeepReference(mpfr_prec_t precision);

 private:
  mpfr_prec_t precision_;
  MpfrValue cx_, cy_;
  int64_t max_count_ = 0;
  bool uses_double_ = true;
  long rho_exponent_ = 0;
  double orbit_error_ = 0;
  std::vector<RefPoint<double>> points_double_;
  std::vector<RefPoint<long double>> points_extended_;
  std::vector<ScaledPoint> points_scaled_;
  BlaTable<double> table_double_;
  BlaTable<double> table_double_tight_;
  BlaTable<double> table_double_loose_;
  BlaTable<long double> table_extended_;
};

// |Z~|^2 - 4 of a stored iterate (zr, zi), with three roundings at magnitude's precision.
void EscapeMagnitude(mpfr_srcptr zr, mpfr_srcptr zi, mpfr_ptr magnitude);
// Adds to sum, rounding up, what |Z|^2 - 4 may differ from EscapeMagnitude's value
// beyond that value's own rounding to the kernel's format: the three roundings at P,
// 2^(2-P) (|Z~|_1^2 + 4), and |Z|^2 - |Z~|^2 <= E (2 |Z~|_1 + E) for the error bound E.
void AddEscapeMagnitudeError(mpfr_srcptr zr, mpfr_srcptr zi, mpfr_srcptr error,
                             mpfr_prec_t precision, mpfr_ptr sum);

// Whether a view's deltas can be carried in double: the step must be at least 2^-900,
// so that no bound the kernel multiplies further lies below double's normal range.
bool DeltasFitDouble(const DeepView& view);

// Builds the approximation table over an orbit, for pixels with |dc| <= rho.
template <typename T>
BlaTable<T> BuildBlaTable(const std::vector<RefPoint<T>>& points, T rho, T tolerance);

}  // namespace vexa::deep
