#include "deep/reference.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "common/cores.h"
#include "deep/kernel.h"

namespace vexa::deep {
namespace {

// The precision of the reference orbit: the view's and 64 bits more, so that the
// orbit's own error stays far below the rounding of its points to double or extended.
mpfr_prec_t ReferencePrecision(const DeepView& view) {
  return view.precision + 64;
}

// |value - rounded| rounded up, for a value rounded to T.
void DistanceUp(mpfr_srcptr value, long double rounded, mpfr_ptr out) {
  MpfrValue exact(64);
  mpfr_set_ld(exact.get(), rounded, MPFR_RNDN);  // exact: 64 bits hold a long double
  mpfr_sub(out, value, exact.get(), MPFR_RNDA);
  mpfr_abs(out, out, MPFR_RNDU);
}

// The largest |c - C|_1 over the view's pixels, which lie within the hull of its corners.
void ViewReach(const DeepView& view, mpfr_srcptr cx, mpfr_srcptr cy, mpfr_prec_t precision,
               mpfr_ptr out) {
  GridPoints grid(view, precision);
  MpfrValue px(precision), py(precision), dx(64), dy(64);
  mpfr_set_zero(out, 1);
  for (int64_t i : {int64_t{0}, int64_t{view.width - 1}}) {
    for (int64_t j : {int64_t{0}, int64_t{view.height - 1}}) {
      grid.Point(i, j, px.get(), py.get());
      mpfr_sub(dx.get(), px.get(), cx, MPFR_RNDA);
      mpfr_sub(dy.get(), py.get(), cy, MPFR_RNDA);
      mpfr_abs(dx.get(), dx.get(), MPFR_RNDU);
      mpfr_abs(dy.get(), dy.get(), MPFR_RNDU);
      mpfr_add(dx.get(), dx.get(), dy.get(), MPFR_RNDU);
      mpfr_max(out, out, dx.get(), MPFR_RNDU);
    }
  }
  // The pixels' points at the view's precision p and their exact decimal points differ
  // from these by at most 2^(3-p) (|X| + |t| + |c|) per coordinate (GridPoints::Point),
  // which 2^(6-p) (|C|_1 + 4 side + 1) covers; the margin of 2^-20 covers the rest.
  mpfr_mul_d(out, out, 1 + 0x1p-20, MPFR_RNDU);
  MpfrValue slack(64), part(64);
  mpfr_abs(slack.get(), cx, MPFR_RNDU);
  mpfr_abs(part.get(), cy, MPFR_RNDU);
  mpfr_add(slack.get(), slack.get(), part.get(), MPFR_RNDU);
  mpfr_set_str(part.get(), view.view.square.side.c_str(), 10, MPFR_RNDU);
  mpfr_mul_ui(part.get(), part.get(), 4, MPFR_RNDU);
  mpfr_add(slack.get(), slack.get(), part.get(), MPFR_RNDU);
  mpfr_add_ui(slack.get(), slack.get(), 1, MPFR_RNDU);
  mpfr_mul_2si(slack.get(), slack.get(), 6 - static_cast<long>(view.precision), MPFR_RNDU);
  mpfr_add(out, out, slack.get(), MPFR_RNDU);
}

}  // namespace

void EscapeMagnitude(mpfr_srcptr zr, mpfr_srcptr zi, mpfr_ptr magnitude) {
  MpfrValue square(mpfr_get_prec(magnitude));
  mpfr_sqr(magnitude, zr, MPFR_RNDN);
  mpfr_sqr(square.get(), zi, MPFR_RNDN);
  mpfr_add(magnitude, magnitude, square.get(), MPFR_RNDN);
  mpfr_sub_ui(magnitude, magnitude, 4, MPFR_RNDN);
}

void AddEscapeMagnitudeError(mpfr_srcptr zr, mpfr_srcptr zi, mpfr_srcptr error,
                             mpfr_prec_t precision, mpfr_ptr sum) {
  MpfrValue part(64), modulus1(64);
  mpfr_abs(modulus1.get(), zr, MPFR_RNDU);
  mpfr_abs(part.get(), zi, MPFR_RNDU);
  mpfr_add(modulus1.get(), modulus1.get(), part.get(), MPFR_RNDU);
  mpfr_sqr(part.get(), modulus1.get(), MPFR_RNDU);
  mpfr_add_ui(part.get(), part.get(), 4, MPFR_RNDU);
  mpfr_mul_2si(part.get(), part.get(), 2 - static_cast<long>(precision), MPFR_RNDU);
  mpfr_add(sum, sum, part.get(), MPFR_RNDU);
  mpfr_mul_2ui(part.get(), modulus1.get(), 1, MPFR_RNDU);
  mpfr_add(part.get(), part.get(), error, MPFR_RNDU);
  mpfr_mul(part.get(), part.get(), error, MPFR_RNDU);
  mpfr_add(sum, sum, part.get(), MPFR_RNDU);
}

namespace {

template <typename T>
RefPoint<T> MakePoint(mpfr_srcptr zr, mpfr_srcptr zi, mpfr_srcptr error, mpfr_prec_t precision) {
  using A = Arith<T>;
  RefPoint<T> point;
  point.zr = MpfrTo<T>(zr, MPFR_RNDN);
  point.zi = MpfrTo<T>(zi, MPFR_RNDN);
  MpfrValue sum(64), part(64);
  // zeta = |zr~ - Zr| + |zi~ - Zi| + E.
  DistanceUp(zr, point.zr, sum.get());
  DistanceUp(zi, point.zi, part.get());
  mpfr_add(sum.get(), sum.get(), part.get(), MPFR_RNDU);
  mpfr_add(sum.get(), sum.get(), error, MPFR_RNDU);
  point.zeta = std::max(MpfrTo<T>(sum.get(), MPFR_RNDU), A::kFloor);
  // zmax = |Z~| + E.
  mpfr_hypot(sum.get(), zr, zi, MPFR_RNDU);
  mpfr_add(sum.get(), sum.get(), error, MPFR_RNDU);
  point.zmax = MpfrTo<T>(sum.get(), MPFR_RNDU);
  point.z1 = A::Up(std::abs(point.zr) + std::abs(point.zi));
  // a = |Z~|^2 - 4, rounded; alpha covers the rounding to T, the three roundings at P,
  // 2^(2-P) (|Z~|_1^2 + 4), and |Z|^2 - |Z~|^2 <= E (2 |Z~|_1 + E).
  MpfrValue magnitude(precision);
  EscapeMagnitude(zr, zi, magnitude.get());
  point.a = MpfrTo<T>(magnitude.get(), MPFR_RNDN);
  DistanceUp(magnitude.get(), point.a, sum.get());
  AddEscapeMagnitudeError(zr, zi, error, precision, sum.get());
  point.alpha = std::max(MpfrTo<T>(sum.get(), MPFR_RNDU), A::kFloor);
  return point;
}

// An upper bound of |(re, im)|: hypot errs by at most an ulp or so.
template <typename T>
T Modulus(T re, T im) {
  return Arith<T>::Up(std::hypot(re, im));
}

template <typename T>
BlaNode<T> StepNode(const RefPoint<T>& z, T tolerance) {
  using A = Arith<T>;
  BlaNode<T> node;
  node.ar = 2 * z.zr;
  node.ai = 2 * z.zi;
  node.br = 1;
  node.bi = 0;
  node.a_abs = Modulus(node.ar, node.ai);
  node.b_abs = 1;
  node.alpha = A::Floored(2 * z.zeta);
  node.beta = A::kFloor;
  node.k1 = 1;
  node.r = tolerance * (std::abs(node.ar) + std::abs(node.ai));
  return node;
}

// Formula (6) of the kernel's proof.
template <typename T>
BlaNode<T> Merge(const BlaNode<T>& x, const BlaNode<T>& y, const RefPoint<T>& mid, T rho,
                 T tolerance) {
  using A = Arith<T>;
  const T kappa = A::kKappa;
  const T ax = x.a_abs, bx = x.b_abs, ay = y.a_abs, by = y.b_abs;
  BlaNode<T> node;
  node.ar = y.ar * x.ar - y.ai * x.ai;
  node.ai = y.ar * x.ai + y.ai * x.ar;
  node.br = (y.ar * x.br - y.ai * x.bi) + y.br;
  node.bi = (y.ar * x.bi + y.ai * x.br) + y.bi;
  node.a_abs = Modulus(node.ar, node.ai);
  node.b_abs = Modulus(node.br, node.bi);
  // |delta_mid| <= lin s + b rho for |delta_n| <= s <= r.
  const T lin = A::Up(ax + x.alpha + x.k1 * x.r + x.k2 * rho);
  const T b = A::Up(bx + x.beta + x.k3 * rho);
  const T off = A::Up(b * rho);
  const T ay1 = ay + y.alpha;
  node.k1 = A::Up(ay1 * x.k1 + y.k1 * lin * lin);
  node.k2 = A::Up(ay1 * x.k2 + 2 * y.k1 * lin * b + y.k2 * lin);
  node.k3 = A::Up(ay1 * x.k3 + y.k1 * b * b + y.k2 * b + y.k3);
  node.alpha = A::Floored(y.alpha * (ax + x.alpha) + ay * x.alpha + 2 * kappa * ay * ax);
  node.beta =
      A::Floored(y.alpha * (bx + x.beta) + ay * x.beta + y.beta + 2 * kappa * (ay * bx + by));
  // Radii rounded down by a margin far above the few roundings of each quotient.
  const T down = 1 - T(0x1p-40);
  const T inside = 2 - mid.zmax;
  T r = std::min(x.r, y.r > off ? (y.r - off) / lin * down : T(0));
  r = std::min(r, inside > off ? (inside - off) / lin * down : T(0));
  // Speed, not correctness: the dropped terms of the delta, k1 s^2, stay within the
  // tolerance of the linear part's scale |A| s, so that the bound stays near the error.
  r = std::min(r, tolerance * node.a_abs / node.k1);
  const bool finite = std::isfinite(node.k1) && std::isfinite(node.k2) && std::isfinite(node.k3) &&
                      std::isfinite(node.alpha) && std::isfinite(node.beta) &&
                      std::isfinite(node.ar) && std::isfinite(node.ai) && std::isfinite(node.br) &&
                      std::isfinite(node.bi);
  node.r = (finite && r > 0) ? r : T(0);
  return node;
}

}  // namespace

template <typename T>
BlaTable<T> BuildBlaTable(const std::vector<RefPoint<T>>& points, T rho, T tolerance) {
  BlaTable<T> table;
  table.rho = rho;
  const int64_t last = static_cast<int64_t>(points.size()) - 1;
  std::vector<BlaNode<T>> below;
  for (int64_t n = 0; n < last; ++n) below.push_back(StepNode(points[n], tolerance));
  for (int64_t span = 2; span <= last; span *= 2) {
    std::vector<BlaNode<T>> level;
    for (int64_t q = 0; (q + 1) * span <= last; ++q) {
      level.push_back(
          Merge(below[2 * q], below[2 * q + 1], points[q * span + span / 2], rho, tolerance));
    }
    std::vector<T> radii;
    radii.reserve(level.size());
    for (const BlaNode<T>& node : level) radii.push_back(node.r);
    table.radii.push_back(std::move(radii));
    table.levels.push_back(level);
    below = std::move(level);
  }
  return table;
}

template BlaTable<double> BuildBlaTable(const std::vector<RefPoint<double>>&, double, double);
template BlaTable<long double> BuildBlaTable(const std::vector<RefPoint<long double>>&, long double,
                                             long double);

bool DeltasFitDouble(const DeepView& view) {
  return view.step_exponent >= kDoubleStepExponent;
}

DeepReference::DeepReference(mpfr_prec_t precision)
    : precision_(precision), cx_(precision), cy_(precision) {}

std::shared_ptr<const DeepReference> DeepReference::Build(const DeepView& view, double tolerance,
                                                          const DeepView* widest) {
  const mpfr_prec_t precision = ReferencePrecision(view);
  auto reference = std::make_shared<DeepReference>(precision);
  DeepReference& ref = *reference;
  const GridGeometry geometry = Geometry(view);
  GridPoints grid(view, precision);
  grid.Point(geometry.left + geometry.square / 2,
             view.height - 1 - geometry.bottom - geometry.square / 2, ref.cx_.get(), ref.cy_.get());
  ref.max_count_ = view.view.wide_count;
  ref.uses_double_ = DeltasFitDouble(view);

  MpfrValue rho(64);
  ViewReach(view, ref.cx_.get(), ref.cy_.get(), precision, rho.get());
  if (widest != nullptr) {
    MpfrValue wanted(64);
    ViewReach(*widest, ref.cx_.get(), ref.cy_.get(), precision, wanted.get());
    mpfr_max(rho.get(), rho.get(), wanted.get(), MPFR_RNDU);
  }
  ref.rho_exponent_ = mpfr_get_exp(rho.get());

  MpfrValue zr(precision), zi(precision), zr2(precision), zi2(precision), t(precision);
  MpfrValue error(64), c1(64), z1(64), part(64);
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  mpfr_set_zero(error.get(), 1);
  mpfr_abs(c1.get(), ref.cx_.get(), MPFR_RNDU);
  mpfr_abs(part.get(), ref.cy_.get(), MPFR_RNDU);
  mpfr_add(c1.get(), c1.get(), part.get(), MPFR_RNDU);
  const int64_t last =
      std::min<int64_t>(std::max<int64_t>(view.view.wide_count, 1), kLongestReference - 1);
  // The orbit itself is a chain, one iterate after another; the kernels' points of its
  // iterates (a few dozen MPFR operations each, several times the iterate's own) are
  // made on all cores, a chunk of iterates at a time, so that the pixels' threads wait
  // less for the reference.
  const int64_t chunk = 4096;
  const int workers = std::clamp(common::UsableCores(), 1, 16);
  std::vector<MpfrValue> held_r, held_i, held_e;
  for (int64_t k = 0; k < chunk; ++k) {
    held_r.emplace_back(precision);
    held_i.emplace_back(precision);
    held_e.emplace_back(64);
  }
  int64_t held = 0;
  auto make_points = [&] {
    const size_t base = ref.points_extended_.size();
    if (ref.uses_double_) ref.points_double_.resize(base + static_cast<size_t>(held));
    if (!ref.uses_double_) ref.points_scaled_.resize(base + static_cast<size_t>(held));
    ref.points_extended_.resize(base + static_cast<size_t>(held));
    auto work = [&](int64_t first) {
      for (int64_t k = first; k < held; k += workers) {
        const size_t at = base + static_cast<size_t>(k);
        const size_t from = static_cast<size_t>(k);
        if (ref.uses_double_) {
          ref.points_double_[at] = MakePoint<double>(held_r[from].get(), held_i[from].get(),
                                                     held_e[from].get(), precision);
        }
        ref.points_extended_[at] = MakePoint<long double>(held_r[from].get(), held_i[from].get(),
                                                          held_e[from].get(), precision);
        if (!ref.uses_double_) {
          ref.points_scaled_[at] = MakeScaledPoint(held_r[from].get(), held_i[from].get(),
                                                   held_e[from].get(), precision);
        }
      }
    };
    std::vector<std::thread> pool;
    for (int w = 1; w < std::min<int64_t>(workers, held); ++w) pool.emplace_back(work, w);
    work(0);
    for (std::thread& thread : pool) thread.join();
    held = 0;
  };
  for (int64_t n = 0;; ++n) {
    if (held == chunk) make_points();
    const size_t at = static_cast<size_t>(held++);
    mpfr_set(held_r[at].get(), zr.get(), MPFR_RNDN);  // exact: the same precision
    mpfr_set(held_i[at].get(), zi.get(), MPFR_RNDN);
    mpfr_set(held_e[at].get(), error.get(), MPFR_RNDN);
    ref.orbit_error_ = std::max(ref.orbit_error_, mpfr_get_d(error.get(), MPFR_RNDU));
    mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
    mpfr_add(t.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    // Far outside the circle every pixel near the reference has escaped or rebased.
    if (n >= last || mpfr_cmp_ui(t.get(), 16) >= 0) break;
    // E' = E (2 |Z~| + E) + 2^(2-P) (|Z~|_1^2 + |C|_1). The factor is the modulus, not
    // |Z~|_1: over thousands of iterates the latter's excess, up to sqrt(2) each, would
    // compound.
    mpfr_abs(z1.get(), zr.get(), MPFR_RNDU);
    mpfr_abs(part.get(), zi.get(), MPFR_RNDU);
    mpfr_add(z1.get(), z1.get(), part.get(), MPFR_RNDU);
    mpfr_sqr(part.get(), z1.get(), MPFR_RNDU);
    mpfr_add(part.get(), part.get(), c1.get(), MPFR_RNDU);
    mpfr_mul_2si(part.get(), part.get(), 2 - static_cast<long>(precision), MPFR_RNDU);
    mpfr_hypot(z1.get(), zr.get(), zi.get(), MPFR_RNDU);
    mpfr_mul_2ui(z1.get(), z1.get(), 1, MPFR_RNDU);
    mpfr_add(z1.get(), z1.get(), error.get(), MPFR_RNDU);
    mpfr_mul(error.get(), error.get(), z1.get(), MPFR_RNDU);
    mpfr_add(error.get(), error.get(), part.get(), MPFR_RNDU);
    // Z' = Z^2 + C.
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), ref.cy_.get(), MPFR_RNDN);
    mpfr_sub(zr.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    mpfr_add(zr.get(), zr.get(), ref.cx_.get(), MPFR_RNDN);
  }
  make_points();
  if (tolerance > 0) {
    // The extended table serves the pixels the double kernel leaves, too; for them it is
    // 2^-20 tighter, so that its dropped terms stay near the extended format's rounding.
    long double extended_tolerance = tolerance;
    // The tables are independent of one another: each is built on a core of its own.
    std::vector<std::thread> builders;
    if (ref.uses_double_) {
      const double rho_double = MpfrTo<double>(rho.get(), MPFR_RNDU);
      builders.emplace_back([&ref, rho_double, tolerance] {
        ref.table_double_ = BuildBlaTable<double>(ref.points_double_, rho_double, tolerance);
      });
      builders.emplace_back([&ref, rho_double, tolerance] {
        ref.table_double_loose_ =
            BuildBlaTable<double>(ref.points_double_, rho_double, tolerance * kLooseTolerance);
      });
      builders.emplace_back([&ref, rho_double, tolerance] {
        ref.table_double_tight_ =
            BuildBlaTable<double>(ref.points_double_, rho_double, tolerance * kTightTolerance);
      });
      extended_tolerance *= kExtendedTolerance;
    }
    ref.table_extended_ = BuildBlaTable<long double>(
        ref.points_extended_, MpfrTo<long double>(rho.get(), MPFR_RNDU), extended_tolerance);
    for (std::thread& builder : builders) builder.join();
  }
  ref.table_double_.rho = MpfrTo<double>(rho.get(), MPFR_RNDU);
  ref.table_double_tight_.rho = ref.table_double_.rho;
  ref.table_double_loose_.rho = ref.table_double_.rho;
  ref.table_extended_.rho = MpfrTo<long double>(rho.get(), MPFR_RNDU);
  return reference;
}

bool DeepReference::Serves(const DeepView& view) const {
  // The bounds hold at any precision; a reference 16 bits short of a frame's own choice
  // still keeps its error far below the rounding of its points, so that one orbit serves
  // a zoom sequence through 2^48 of depth.
  if (ReferencePrecision(view) > precision_ + 48) return false;
  // Extended deltas serve every view; double ones only views that fit them.
  if (uses_double_ && !DeltasFitDouble(view)) return false;
  // An orbit cut by the count alone serves no longer count.
  const int64_t stored = static_cast<int64_t>(points_extended_.size());
  if (view.view.wide_count > max_count_ && stored - 1 >= max_count_) return false;
  MpfrValue reach(64);
  ViewReach(view, cx_.get(), cy_.get(), precision_, reach.get());
  return mpfr_get_ld(reach.get(), MPFR_RNDU) <= table_extended_.rho;
}

size_t DeepReference::bytes() const {
  size_t total = points_double_.size() * sizeof(RefPoint<double>) +
                 points_extended_.size() * sizeof(RefPoint<long double>) +
                 points_scaled_.size() * sizeof(ScaledPoint);
  for (const auto& level : table_double_.levels) {
    total += level.size() * (sizeof(BlaNode<double>) + sizeof(double));
  }
  for (const auto& level : table_double_loose_.levels) {
    total += level.size() * (sizeof(BlaNode<double>) + sizeof(double));
  }
  for (const auto& level : table_double_tight_.levels) {
    total += level.size() * (sizeof(BlaNode<double>) + sizeof(double));
  }
  for (const auto& level : table_extended_.levels) {
    total += level.size() * (sizeof(BlaNode<long double>) + sizeof(long double));
  }
  return total;
}

}  // namespace vexa::deep
