#pragma once

#include <array>
#include <cstdint>

#include "common/result.h"

namespace vexa::pc {

// The 80 x 25 text grid. In text mode it is the screen itself (a character and an
// attribute byte per cell, foreground in the low four bits, black background). In the
// graphics modes the characters are drawn into the pixels, and the grid keeps what was
// last printed in each cell so that the hosts can report the screen as text.
class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
  };

  void Clear();
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  void Set(int row, int column, Cell cell) {
    cells_[Index(row, column)] = cell;
    ++changes_;
  }
  // Moves every row up by one and blanks the last row.
  void ScrollUp();
  // Grows with every change of the grid.
  uint64_t changes() const { return changes_; }

 private:
  // A cell outside the grid is a fault of the caller, not a cell of the next row.
  static int Index(int row, int column) {
    VEXA_CHECK(row >= 0 && row < kRows && column >= 0 && column < kColumns);
    return row * kColumns + column;
  }

  std::array<Cell, kColumns * kRows> cells_{};
  uint64_t changes_ = 0;
};

}  // namespace vexa::pc
