#pragma once

// An independent computation of the escape-time loop, for the expected values of the
// tests.

#if VEXAPLOT_HAVE_MPFR

#include <mpfr.h>

namespace vexa::testing {

// The escape-time loop computed with MPFR: every formula at 64 significant bits,
// each operation rounded to nearest, and the result rounded to 53 bits when stored.
class Reference {
 public:
  Reference() {
    for (mpfr_ptr v : {zr_, zi_, zr2_, zi2_, mag_, cx_, cy_, a_, b_}) mpfr_init2(v, 53);
    mpfr_init2(t_, 64);
  }
  ~Reference() {
    for (mpfr_ptr v : {zr_, zi_, zr2_, zi2_, mag_, cx_, cy_, a_, b_, t_}) mpfr_clear(v);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  int Count(double cx, double cy, int max_count) {
    mpfr_set_d(cx_, cx, MPFR_RNDN);
    mpfr_set_d(cy_, cy, MPFR_RNDN);
    mpfr_set_zero(zr_, 1);
    mpfr_set_zero(zi_, 1);
    int count = -1;
    for (;;) {
      mpfr_mul(t_, zr_, zr_, MPFR_RNDN);
      mpfr_set(zr2_, t_, MPFR_RNDN);
      mpfr_mul(t_, zi_, zi_, MPFR_RNDN);
      mpfr_set(zi2_, t_, MPFR_RNDN);
      mpfr_mul(t_, zi_, zr_, MPFR_RNDN);
      mpfr_mul_ui(t_, t_, 2, MPFR_RNDN);
      mpfr_add(t_, cy_, t_, MPFR_RNDN);
      mpfr_set(zi_, t_, MPFR_RNDN);
      mpfr_sub(t_, zr2_, zi2_, MPFR_RNDN);
      mpfr_add(t_, t_, cx_, MPFR_RNDN);
      mpfr_set(zr_, t_, MPFR_RNDN);
      mpfr_add(t_, zi2_, zr2_, MPFR_RNDN);
      mpfr_set(mag_, t_, MPFR_RNDN);
      ++count;
      if (count >= max_count || mpfr_cmp_d(mag_, 4.0) >= 0) return count;
    }
  }

  // a / b and a + b * n, each at 64 bits and then rounded to 53.
  double Quotient(double a, double b) {
    mpfr_set_d(a_, a, MPFR_RNDN);
    mpfr_set_d(b_, b, MPFR_RNDN);
    mpfr_div(t_, a_, b_, MPFR_RNDN);
    mpfr_set(a_, t_, MPFR_RNDN);
    return mpfr_get_d(a_, MPFR_RNDN);
  }
  double Grid(double a, double b, int n) {
    mpfr_set_d(a_, a, MPFR_RNDN);
    mpfr_set_d(b_, b, MPFR_RNDN);
    mpfr_mul_si(t_, b_, n, MPFR_RNDN);
    mpfr_add(t_, a_, t_, MPFR_RNDN);
    mpfr_set(a_, t_, MPFR_RNDN);
    return mpfr_get_d(a_, MPFR_RNDN);
  }

  // The same loop in plain double arithmetic, one rounding per operation: what the
  // extended rule is there to avoid.
  static int PlainCount(double cx, double cy, int max_count) {
    double zr = 0.0;
    double zi = 0.0;
    int count = -1;
    for (;;) {
      const double zr2 = zr * zr;
      const double zi2 = zi * zi;
      zi = cy + zi * zr * 2;
      zr = zr2 - zi2 + cx;
      const double mag = zi2 + zr2;
      ++count;
      if (count >= max_count || mag >= 4.0) return count;
    }
  }

 private:
  mpfr_t zr_, zi_, zr2_, zi2_, mag_, cx_, cy_, a_, b_, t_;
};

}  // namespace vexa::testing

#endif  // VEXAPLOT_HAVE_MPFR
