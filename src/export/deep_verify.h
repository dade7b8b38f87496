#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "deep/deep_view.h"
#include "deep/renderer.h"
#include "export/deep_export.h"

namespace vexa::exporter {

// The stride that checks about `pixels` pixels of a width x height image evenly (every
// pixel when pixels is at least their number).
int64_t VerifyStride(int width, int height, int64_t pixels);

// Compares the kept pixels of a deep picture with direct MPFR iteration at the view's
// precision and at twice it, as deep::VerifyAgainstDirect does for a whole picture in
// memory: a pixel differs when those two agree and its count is another; where they
// disagree any count is accepted. The view is the grid the samples were drawn on. A
// cancellation ends the check early; the report then holds the pixels checked so far.
deep::VerifyReport VerifyDeepSamples(const deep::DeepView& view,
                                     std::span<const DeepSample> samples, int threads,
                                     const std::atomic<bool>* cancel = nullptr);

// What the report says, for the user: how many were checked, how many differ and where
// the first of those lie.
std::string VerifyReportText(const deep::VerifyReport& report);

}  // namespace vexa::exporter
