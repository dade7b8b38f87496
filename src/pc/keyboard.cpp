/*
 * Keys queue at the back and leave from the front; Push refuses empty text, which Read returns for
 * no key.
 */
#include "pc/keyboard.h"

#include <utility>

namespace vexa::pc {

bool Keyboard::Push(std::string key) {
  if (key.empty() || buffer_.size() >= kCapacity) return false;
  buffer_.push_back(std::move(key));
  return true;
}

std::string Keyboard::Read() {
  if (buffer_.empty()) return {};
  std::string key = std::move(buffer_.front());
  buffer_.pop_front();
  return key;
}

}  // namespace vexa::pc
