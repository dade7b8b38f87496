#include "deep/renderer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "deep/fixed_direct.h"
#include "deep/kernel.h"
#include "deep/mpfr_value.h"
#include "deep/scaled_kernel.h"

namespace vexa::deep {
namespace {

float Fraction(double zr, double zi, double cr, double ci) {
  int extra = 0;
  double magnitude = zr * zr + zi * zi;
  while (magnitude < 65536.0 && extra < 64) {
    const double next_r = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = next_r;
    magnitude = zr * zr + zi * zi;
    ++extra;
  }
  if (!(magnitude >= 4.0) || !std::isfinite(magnitude)) return 0.0f;
  const double value = 1.0 + extra - std::log2(0.5 * std::log2(magnitude));
  return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

}  // namespace

void DeepStats::Add(const DeepStats& other) {
  pixels += other.pixels;
  iterations += other.iterations;
  skipped += other.skipped;
  interior += other.interior;
  fallback_default += other.fallback_default;
  fallback_tight += other.fallback_tight;
  fallback_extended += other.fallback_extended;
  fallback_direct += other.fallback_direct;
  direct_compared += other.direct_compared;
  direct_unsettled += other.direct_unsettled;
}

DeepPixel SettledDirect(const DeepView& view, int64_t i, int64_t j, bool* unsettled) {
  mpfr_prec_t precision = view.precision;
  DirectResult last = DirectIterate(view, i, j, precision);
  bool settled = false;
  for (int round = 0; round < 4 && !settled; ++round) {
    precision *= 2;
    const DirectResult next = DirectIterate(view, i, j, precision);
    settled = next.count == last.count;
    last = next;
  }
  if (unsettled != nullptr) *unsettled = !settled;
  MpfrValue cx(53), cy(53);
  PixelPoint(view, i, j, 53, cx.get(), cy.get());
  DeepPixel pixel;
  pixel.count = last.count;
  if (last.count < view.view.wide_count) {
    pixel.fraction = Fraction(last.zr, last.zi, mpfr_get_d(cx.get(), MPFR_RNDN),
                              mpfr_get_d(cy.get(), MPFR_RNDN));
  }
  return pixel;
}

// The per-thread working values of one render: the grid at the view's precision and
// the MPFR numbers of one pixel's dc and its error.
class DeepRenderer::Worker {
 public:
  Worker(const DeepRenderer& renderer, const DeepRenderOptions& options)
      : renderer_(renderer),
        options_(options),
        grid_(renderer.view_, renderer.view_.precision),
        cx_(renderer.view_.precision),
        cy_(renderer.view_.precision),
        dcx_(renderer.view_.precision),
        dcy_(renderer.view_.precision),
        error_(64),
        part_(64) {}

  DeepPixel Pixel(int64_t i, int64_t j, DeepStats& stats) {
    const DeepView& view = renderer_.view_;
    const DeepReference& ref = *renderer_.reference_;
    grid_.Point(i, j, cx_.get(), cy_.get(), error_.get());
    mpfr_sub(dcx_.get(), cx_.get(), ref.cx(), MPFR_RNDN);
    mpfr_sub(dcy_.get(), cy_.get(), ref.cy(), MPFR_RNDN);
    // The error of dc: the grid's, and 2^-p of each part for the subtraction at p.
    MpfrValue sum(64);
    mpfr_abs(sum.get(), dcx_.get(), MPFR_RNDU);
    mpfr_abs(part_.get(), dcy_.get(), MPFR_RNDU);
    mpfr_add(sum.get(), sum.get(), part_.get(), MPFR_RNDU);
    mpfr_mul_2si(sum.get(), sum.get(), -static_cast<long>(view.precision), MPFR_RNDU);
    mpfr_add(error_.get(), error_.get(), sum.get(), MPFR_RNDU);
    stats.pixels += 1;
    KernelOptions kernel;
    kernel.max_count = view.view.wide_count;
    kernel.detect_interior = options_.detect_interior;
    kernel.slack = options_.slack;
    kernel.cancel = options_.cancel;
    DeepPixel pixel;
    const double cr = mpfr_get_d(cx_.get(), MPFR_RNDN), ci = mpfr_get_d(cy_.get(), MPFR_RNDN);
    auto finish = [&](const auto& result) {
      stats.iterations += result.iterations;
      stats.skipped += result.skipped;
      if (result.interior) stats.interior += 1;
      pixel.count = static_cast<uint32_t>(result.count);
      if (result.outcome == Outcome::kEscaped) {
        pixel.fraction =
            Fraction(static_cast<double>(result.zr), static_cast<double>(result.zi), cr, ci);
      }
    };
    // Whether a stage decided the pixel (or was cancelled); what it leaves open is
    // counted and goes on to the next stage.
    auto decided = [&](const auto& result) {
      if (result.outcome == Outcome::kCancelled) {
        cancelled_ = true;
        return true;
      }
      if (result.outcome != Outcome::kUnsettled) {
        finish(result);
        return true;
      }
      stats.iterations += result.iterations;
      stats.skipped += result.skipped;
      return false;
    };
    if (ref.uses_double()) {
      const PixelInput<double> input = Input<double>();
      if (options_.use_table) {
        if (decided(
                RunKernel<double>(ref.points_double(), &ref.table_double_loose(), input, kernel))) {
          return pixel;
        }
        stats.fallback_default += 1;
      }
      if (decided(RunKernel<double>(ref.points_double(),
                                    options_.use_table ? &ref.table_double() : nullptr, input,
                                    kernel))) {
        return pixel;
      }
      // Most of what the first table leaves open its dropped terms left open; the tighter
      // table settles those in double.
      if (options_.use_table) {
        stats.fallback_tight += 1;
        if (decided(
                RunKernel<double>(ref.points_double(), &ref.table_double_tight(), input, kernel))) {
          return pixel;
        }
      }
      stats.fallback_extended += 1;
      // The deltas fit double, so the bounds stay in double: only the deltas are x87.
      if (decided(RunKernel<long double, double>(
              ref.points_extended(), options_.use_table ? &ref.table_extended() : nullptr,
              Input<long double>(), kernel))) {
        return pixel;
      }
    } else {
      // Deltas below double's range: in double scaled by a power of two of the pixel's
      // own, and what that leaves open in x87 extended precision with its table; where
      // that table skips most of the orbit, the x87 kernel alone.
      if (renderer_.scaled_first_ || !options_.use_table) {
        if (decided(RunScaledKernel(
                ref.points_scaled(),
                MakeScaledInput(dcx_.get(), dcy_.get(), error_.get(), ref.scale_exponent()),
                kernel))) {
          return pixel;
        }
        stats.fallback_extended += 1;
      }
      if (decided(RunKernel<long double>(ref.points_extended(),
                                         options_.use_table ? &ref.table_extended() : nullptr,
                                         Input<long double>(), kernel))) {
        return pixel;
      }
    }
    stats.fallback_direct += 1;
    // Direct iteration with its own bound settles nearly all of them at once; what it
    // leaves is settled by comparing rising precisions.
    for (const mpfr_prec_t precision : {view.precision, 2 * view.precision}) {
      // In fixed point where the point and the precision allow it, several times faster
      // than in MPFR numbers; MPFR where not.
      bool served = false;
      std::optional<DirectResult> certain = FixedDirect(view, i, j, precision, &served);
      if (!served) certain = CertifiedDirect(view, i, j, precision);
      if (certain.has_value()) {
        pixel.count = certain->count;
        if (certain->count < view.view.wide_count) {
          pixel.fraction = Fraction(certain->zr, certain->zi, cr, ci);
        }
        return pixel;
      }
    }
    stats.direct_compared += 1;
    bool unsettled = false;
    pixel = SettledDirect(view, i, j, &unsettled);
    if (unsettled) stats.direct_unsettled += 1;
    return pixel;
  }

  bool cancelled() const { return cancelled_; }

 private:
  // dc rounded to T and the bound on its error: the error at the view's precision and
  // T's own rounding.
  template <typename T>
  PixelInput<T> Input() const {
    using A = Arith<T>;
    PixelInput<T> input;
    input.dcr = MpfrTo<T>(dcx_.get(), MPFR_RNDN);
    input.dci = MpfrTo<T>(dcy_.get(), MPFR_RNDN);
    input.dc1 = A::Up(std::abs(input.dcr) + std::abs(input.dci));
    const T grid = MpfrTo<T>(error_.get(), MPFR_RNDU);
    input.eta_c = A::Floored(grid + A::kU * input.dc1);
    return input;
  }

  const DeepRenderer& renderer_;
  const DeepRenderOptions& options_;
  GridPoints grid_;
  MpfrValue cx_, cy_, dcx_, dcy_, error_, part_;
  bool cancelled_ = false;
};

DeepRenderer::DeepRenderer(DeepView view, std::shared_ptr<const DeepReference> reference)
    : view_(std::move(view)), reference_(std::move(reference)) {
  if (!reference_->uses_double()) {
    scaled_first_ = ScaledGoesFirst(reference_->table_extended(),
                                    static_cast<int64_t>(reference_->points_scaled().size()),
                                    view_.view.wide_count);
  }
}

DeepPixel DeepRenderer::Pixel(int64_t i, int64_t j, const DeepRenderOptions& options,
                              DeepStats* stats) const {
  Worker worker(*this, options);
  DeepStats local;
  const DeepPixel pixel = worker.Pixel(i, j, local);
  if (stats != nullptr) stats->Add(local);
  return pixel;
}

bool DeepRenderer::Render(const DeepRenderOptions& options, const DeepBandSink& sink,
                          DeepStats* stats) const {
  const int width = view_.width;
  const int band_rows = std::clamp(options.band_rows, 1, view_.height);
  const int threads = std::max(1, options.threads);
  const int bands = (view_.height + band_rows - 1) / band_rows;
  const int64_t band_cells = static_cast<int64_t>(band_rows) * width;
  const int64_t cells = static_cast<int64_t>(view_.height) * width;
  // A few bands are drawn at once, so that no thread waits at the end of a band for its
  // slowest pixel (one left to direct iteration takes as long as thousands of others);
  // the bands still reach the sink in order, and the memory stays at a few bands.
  const int slots = std::min(bands, 4);
  struct Slot {
    std::vector<uint32_t> counts;
    std::vector<float> fractions;
    std::atomic<int64_t> done{0};
  };
  std::vector<Slot> ring(static_cast<size_t>(slots));
  for (Slot& slot : ring) {
    slot.counts.resize(static_cast<size_t>(band_cells));
    slot.fractions.resize(static_cast<size_t>(band_cells));
  }
  auto cells_of = [&](int band) {
    return std::min(band_cells, cells - static_cast<int64_t>(band) * band_cells);
  };
  DeepStats total;
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<int> emitted{0};  // bands given to the sink
  std::atomic<bool> stop{false};
  std::atomic<int64_t> next{0};
  auto halt = [&] {
    stop = true;
    std::lock_guard<std::mutex> guard(lock);
    changed.notify_all();
  };
  auto work = [&] {
    Worker worker(*this, options);
    DeepStats local;
    while (!stop.load(std::memory_order_relaxed)) {
      // The kernels look at the cancellation only in long orbits; a band of short ones
      // takes seconds on one thread, so it is looked at before every pixel too.
      if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
        halt();
        break;
      }
      const int64_t cell = next.fetch_add(1, std::memory_order_relaxed);
      if (cell >= cells) break;
      const int band = static_cast<int>(cell / band_cells);
      if (band >= emitted.load() + slots) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return band < emitted.load() + slots || stop.load(); });
        if (stop.load()) break;
      }
      const int64_t at = cell % width;
      const DeepPixel pixel = worker.Pixel(at, cell / width, local);
      if (worker.cancelled()) {
        halt();
        break;
      }
      Slot& slot = ring[static_cast<size_t>(band % slots)];
      const size_t offset = static_cast<size_t>(cell - static_cast<int64_t>(band) * band_cells);
      slot.counts[offset] = pixel.count;
      slot.fractions[offset] = pixel.fraction;
      if (slot.done.fetch_add(1) + 1 == cells_of(band)) {
        std::lock_guard<std::mutex> guard(lock);
        changed.notify_all();
      }
    }
    std::lock_guard<std::mutex> guard(lock);
    total.Add(local);
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  bool cancelled = false;
  for (int band = 0; band < bands; ++band) {
    Slot& slot = ring[static_cast<size_t>(band % slots)];
    const int64_t need = cells_of(band);
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return slot.done.load() == need || stop.load(); });
    }
    if (stop.load() || (options.cancel != nullptr && options.cancel->load())) {
      cancelled = true;
      break;
    }
    DeepBand out;
    out.first_row = band * band_rows;
    out.rows = static_cast<int>(need / width);
    out.width = width;
    out.counts = std::span<const uint32_t>(slot.counts.data(), static_cast<size_t>(need));
    out.fractions = std::span<const float>(slot.fractions.data(), static_cast<size_t>(need));
    sink(out);
    // The slot is free for the band slots further on only now that the sink is done.
    slot.done = 0;
    std::lock_guard<std::mutex> guard(lock);
    emitted.store(band + 1);
    changed.notify_all();
  }
  if (cancelled) halt();
  for (std::thread& thread : pool) thread.join();
  if (stats != nullptr) stats->Add(total);
  return !cancelled;
}

DeepPicture RenderPicture(const DeepView& view, const DeepRenderOptions& options,
                          double tolerance) {
  DeepPicture picture;
  const auto reference = DeepReference::Build(view, options.use_table ? tolerance : 0);
  DeepRenderer renderer(view, reference);
  picture.counts.resize(static_cast<size_t>(view.width) * view.height);
  picture.fractions.resize(picture.counts.size());
  picture.complete = renderer.Render(
      options,
      [&](const DeepBand& band) {
        std::copy(band.counts.begin(), band.counts.end(),
                  picture.counts.begin() + static_cast<size_t>(band.first_row) * view.width);
        std::copy(band.fractions.begin(), band.fractions.end(),
                  picture.fractions.begin() + static_cast<size_t>(band.first_row) * view.width);
      },
      &picture.stats);
  return picture;
}

VerifyReport VerifyPixels(const DeepView& view, int64_t n,
                          const std::function<CheckedPixel(int64_t k)>& pixel, int threads,
                          const std::atomic<bool>* cancel) {
  VerifyReport report;
  std::atomic<int64_t> next{0};
  std::mutex merge;
  auto work = [&] {
    VerifyReport local;
    for (int64_t k = next.fetch_add(1); k < n; k = next.fetch_add(1)) {
      if (cancel != nullptr && cancel->load()) break;
      const CheckedPixel checked = pixel(k);
      const uint32_t once = DirectCount(view, checked.i, checked.j, view.precision);
      const uint32_t twice = DirectCount(view, checked.i, checked.j, 2 * view.precision);
      local.checked += 1;
      if (once != twice) {
        local.undecided += 1;
      } else if (once == checked.count) {
        local.equal += 1;
      } else {
        local.differ += 1;
        local.differing.emplace_back(static_cast<int>(checked.i), static_cast<int>(checked.j));
      }
    }
    std::lock_guard<std::mutex> lock(merge);
    report.checked += local.checked;
    report.equal += local.equal;
    report.differ += local.differ;
    report.undecided += local.undecided;
    for (const auto& at : local.differing) {
      if (report.differing.size() < 32) report.differing.push_back(at);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < std::max(1, threads); ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  // The threads finish in any order; the pixels named are the first in the image.
  std::sort(report.differing.begin(), report.differing.end(), [](const auto& a, const auto& b) {
    return std::pair(a.second, a.first) < std::pair(b.second, b.first);
  });
  return report;
}

VerifyReport VerifyAgainstDirect(const DeepView& view, std::span<const uint32_t> counts,
                                 int64_t stride, int threads) {
  stride = std::max<int64_t>(1, stride);
  const int64_t cells =
      std::min(static_cast<int64_t>(view.width) * view.height, static_cast<int64_t>(counts.size()));
  return VerifyPixels(
      view, (cells + stride - 1) / stride,
      [&](int64_t k) {
        const int64_t at = k * stride;
        return CheckedPixel{at % view.width, at / view.width, counts[static_cast<size_t>(at)]};
      },
      threads);
}

}  // namespace vexa::deep
