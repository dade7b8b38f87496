#pragma once

#include <cstdint>
#include <vector>

#include "kernel/escape.h"
#include "kernel/vector_escape.h"

namespace vexa::testing {

// Points of the plane for the kernels, in two arrays as the kernels' feeds take them.
struct PointSet {
  std::vector<double> cx;
  std::vector<double> cy;
  void Add(double x, double y) {
    cx.push_back(x);
    cy.push_back(y);
  }
  // The pixels of a picture of 465 x height, every stride-th in both directions.
  void AddView(double x, double y, double side, int height, int stride) {
    const double step_x = kernel::ExtendedQuotient(side, 465);
    const double step_y = kernel::ExtendedQuotient(side, height);
    for (int k = 0; k < height; k += stride) {
      for (int i = 0; i < 465; i += stride) {
        Add(static_cast<double>(static_cast<long double>(x) + static_cast<long double>(step_x) * i),
            static_cast<double>(static_cast<long double>(y) +
                                static_cast<long double>(step_y) * k));
      }
    }
  }
  int size() const { return static_cast<int>(cx.size()); }
};

// A feed of a point set's points in order that wants throughput, writing each count to
// its place.
class ArrayFeed : public kernel::PointFeed {
 public:
  ArrayFeed(const PointSet& points, std::vector<int16_t>& counts)
      : points_(points), counts_(counts) {}
  bool Next(double& cx, double& cy, int32_t& id) override {
    if (next_ >= points_.size()) return false;
    cx = points_.cx[next_];
    cy = points_.cy[next_];
    id = next_++;
    return true;
  }
  void Done(int32_t id, int16_t count) override { counts_[id] = count; }

 private:
  const PointSet& points_;
  std::vector<int16_t>& counts_;
  int next_ = 0;
};

// The same feed waiting for its first point, as the drawing does: the kernel then keeps
// fewer lanes in flight and looks at Cancelled more often.
class WaitingFeed : public ArrayFeed {
 public:
  using ArrayFeed::ArrayFeed;
  int PassesBetweenLooks() const override { return 16; }
  bool WaitsForFirst() const override { return true; }
};

}  // namespace vexa::testing
