#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexa::pc {

enum class KeyModifier { kNone, kShift, kCtrl, kAlt };

// The key string the BIOS delivers for a named key with a modifier: one character, or
// a NUL followed by the PC scan code for an extended key. Names: Enter, Esc, Backspace,
// Tab, Space, Left, Right, Up, Down, PgUp, PgDn, Home, End, Ins, Del, F1 .. F12, and a
// single printable character (a letter with Ctrl or Alt gives its control character or
// its Alt scan code). Empty when the PC keyboard has no such key.
std::optional<std::string> KeyStringFor(std::string_view name, KeyModifier modifier);

// Parses "Ctrl+Left", "Shift+F10", "Alt+F4", "Enter", "q" into the key string.
std::optional<std::string> ParseKeyName(std::string_view text);

// The name of a key string as ParseKeyName reads it back ("Ctrl+Left", "q", "Enter").
std::string KeyNameOf(std::string_view key);

}  // namespace vexa::pc
