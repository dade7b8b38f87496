#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace vexa::pc {

// The BIOS keyboard buffer. Each entry is a key as the program reads it: one
// character, or for an extended key a NUL followed by the PC scan code. Like the BIOS
// buffer it holds 15 keys; a key pressed while it is full is lost.
class Keyboard {
 public:
  static constexpr std::size_t kCapacity = 15;

  // Returns false when the buffer was full and the key was dropped.
  bool Push(std::string key);
  bool Waiting() const { return !buffer_.empty(); }
  // Empty text when no key is waiting.
  std::string Read();
  void Clear() { buffer_.clear(); }
  std::size_t size() const { return buffer_.size(); }

 private:
  std::deque<std::string> buffer_;
};

}  // namespace vexa::pc
