#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vexa::testing {

// Names the cases of a table by their row number; each row says what it is in its
// own text, which is shown when it fails.
struct CaseNumber {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& row) const {
    return "Row" + std::to_string(row.index);
  }
};

}  // namespace vexa::testing
