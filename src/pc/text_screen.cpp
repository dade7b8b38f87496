/*
 * Clears or scrolls the grid in place; copying forward works because each row's destination
 * precedes its source.
 */
#include "pc/text_screen.h"

#include <algorithm>

namespace vexa::pc {

void TextScreen::Clear() {
  cells_.fill(Cell{});
  ++changes_;
}

void TextScreen::ScrollUp() {
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{});
  ++changes_;
}

}  // namespace vexa::pc
