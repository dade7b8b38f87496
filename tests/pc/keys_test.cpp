/*
 * Checks that ParseKeyName turns key names into the strings a PC program reads, and that KeyNameOf
 * leads back to the same string. Ordinary keys give one character, extended keys a zero byte
 * followed by a code.
 */
#include "pc/keys.h"

#include <gtest/gtest.h>

namespace vexa::pc {
namespace {

// The zero byte is added by count, because a "\0" literal converted to std::string would be empty.
std::string Extended(int code) {
  return std::string(1, '\0') + static_cast<char>(code);
}

TEST(Keys, NamesGiveThePcKeyStrings) {
  const struct {
    const char* name;
    // A std::string rather than a char pointer, so that the comparison does not stop at the
    // leading zero byte.
    std::string key;
  } cases[] = {
      {"Enter", "\r"},
      {"Esc", "\x1b"},
      {"Backspace", "\b"},
      {"Tab", "\t"},
      {"Space", " "},
      {"q", "q"},
      {"Q", "Q"},
      {"Left", Extended(75)},
      {"Right", Extended(77)},
      {"Up", Extended(72)},
      {"Down", Extended(80)},
      {"PgUp", Extended(73)},
      {"PgDn", Extended(81)},
      {"Del", Extended(83)},
      {"Home", Extended(71)},
      {"End", Extended(79)},
      {"Ins", Extended(82)},
      {"Ctrl+Left", Extended(115)},
      {"Ctrl+Right", Extended(116)},
      {"Shift+F1", Extended(84)},
      {"F9", Extended(67)},
      {"F10", Extended(68)},
      {"Shift+F9", Extended(92)},
      {"Shift+F10", Extended(93)},
      {"Alt+F1", Extended(104)},
      {"Alt+F2", Extended(105)},
      {"Alt+F4", Extended(107)},
      {"Alt+F6", Extended(109)},
      {"Alt+F9", Extended(112)},
      {"Alt+F10", Extended(113)},
      {"Ctrl+c", "\x03"},
      {"Alt+q", Extended(16)},
      {"Alt+m", Extended(50)},
      {"F1", Extended(59)},
      {"ctrl+left", Extended(115)},
      // The enhanced keyboard's codes: Ctrl+PgDn 76h, Ctrl+PgUp 84h, Ctrl+Home 77h,
      // Ctrl+End 75h, F11 85h, F12 86h.
      {"Ctrl+PgDn", Extended(0x76)},
      {"Ctrl+PgUp", Extended(0x84)},
      {"Ctrl+Home", Extended(0x77)},
      {"Ctrl+End", Extended(0x75)},
      {"F11", Extended(0x85)},
      {"F12", Extended(0x86)},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> key = ParseKeyName(c.name);
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(*key, c.key) << c.name;
    // The name read back gives the same key string.
    EXPECT_EQ(ParseKeyName(KeyNameOf(*key)), key) << c.name;
  }
}

TEST(Keys, UnknownNamesGiveNothing) {
  // Covers an empty name, a modifier without a key, an unknown key, a combination without a code,
  // a function key beyond F12 and an unknown modifier.
  for (const char* name : {"", "Shift+", "Banana", "Ctrl+1", "F13", "Hyper+q"}) {
    EXPECT_FALSE(ParseKeyName(name)) << name;
  }
}

}  // namespace
}  // namespace vexa::pc
