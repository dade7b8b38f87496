#pragma once

#include <vector>

#include "render/escape.h"

namespace vexa::render::test {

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
    const double step_x = ExtendedQuotient(side, 465);
    const double step_y = ExtendedQuotient(side, height);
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

}  // namespace vexa::render::test
