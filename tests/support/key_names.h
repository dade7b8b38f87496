#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pc/keys.h"

namespace vexa::testing {

// The key text the BIOS delivers for a key named as a script names it ("Left",
// "Ctrl+Right", "Alt+F4", "q"), so that tests say which key they press rather than
// its scan code.
inline std::string Key(std::string_view name) {
  const std::optional<std::string> key = pc::ParseKeyName(name);
  if (!key) ADD_FAILURE() << "no key named " << name;
  return key.value_or(std::string());
}

// The key texts of several named keys, one after the other.
inline std::string Keys(std::initializer_list<std::string_view> names) {
  std::string keys;
  for (std::string_view name : names) keys += Key(name);
  return keys;
}

// The scan code of a named extended key.
inline int ScanCode(std::string_view name) {
  const std::string key = Key(name);
  if (key.size() != 2 || key[0] != '\0') {
    ADD_FAILURE() << name << " is not an extended key";
    return 0;
  }
  return static_cast<unsigned char>(key[1]);
}

}  // namespace vexa::testing
