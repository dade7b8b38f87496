/*
 * Translates in both directions between key names and the strings the BIOS delivers. ParseKeyName
 * strips one modifier prefix and passes the rest to KeyStringFor, which searches the extended
 * keys, then the character keys, and last takes the name as a single character. KeyNameOf mostly
 * works by running KeyStringFor over the same tables and comparing results, so a changed table
 * entry changes both directions. The enumerators of KeyModifier serve as column indexes, so their
 * order must match the columns of both tables.
 */
#include "pc/keys.h"

#include <array>
#include <cctype>

#include "hardware/scan_codes.h"

namespace vexa::pc {

namespace scan = hardware::scan;

namespace {

// Scan codes the BIOS delivers for the extended keys, without a modifier and with
// Shift, Ctrl and Alt; 0 where the PC keyboard gives nothing.
struct ExtendedKey {
  std::string_view name;
  std::array<int, 4> codes;  // none, Shift, Ctrl, Alt
};

constexpr std::array<ExtendedKey, 21> kExtendedKeys = {{
    {"F1", {scan::kF1, scan::kShiftF1, 94, 104}},
    {"F2", {60, 85, 95, 105}},
    {"F3", {61, 86, 96, 106}},
    {"F4", {62, 87, 97, 107}},
    {"F5", {63, 88, 98, 108}},
    {"F6", {64, 89, 99, 109}},
    {"F7", {65, 90, 100, 110}},
    {"F8", {66, 91, 101, 111}},
    {"F9", {scan::kF9, scan::kShiftF9, 102, 112}},
    {"F10", {scan::kF10, scan::kShiftF10, 103, 113}},
    {"F11", {scan::kF11, 135, 137, 139}},
    {"F12", {scan::kF12, 136, 138, 140}},
    {"Up", {scan::kUp, scan::kUp, 141, 152}},
    {"Down", {scan::kDown, scan::kDown, 145, 160}},
    {"Left", {scan::kLeft, scan::kLeft, scan::kCtrlLeft, 155}},
    {"Right", {scan::kRight, scan::kRight, scan::kCtrlRight, 157}},
    {"Home", {scan::kHome, scan::kHome, scan::kCtrlHome, 151}},
    {"End", {scan::kEnd, scan::kEnd, scan::kCtrlEnd, 159}},
    {"PgUp", {scan::kPgUp, scan::kPgUp, scan::kCtrlPgUp, 153}},
    {"PgDn", {scan::kPgDn, scan::kPgDn, scan::kCtrlPgDn, 161}},
    {"Ins", {scan::kIns, scan::kIns, 146, 162}},
}};

// Keys that give a character, with Shift, Ctrl and Alt (a negative value is an extended
// key with that scan code; 0 is no key).
struct CharacterKey {
  std::string_view name;
  std::array<int, 4> codes;
};

constexpr std::array<CharacterKey, 6> kCharacterKeys = {{
    {"Enter", {13, 13, 10, -28}},
    {"Esc", {27, 27, 27, -1}},
    {"Backspace", {8, 8, 127, -14}},
    {"Tab", {9, -15, -148, -165}},
    {"Space", {' ', ' ', ' ', ' '}},
    {"Del", {-83, -83, -147, -163}},
}};

// Scan codes of the letter keys, for Alt+letter.
constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr int kLetterRowStarts[] = {16, 30, 44};

// The count-and-character constructor stores the NUL as a real character; a "\0" literal would be
// read as an empty C string.
std::string Extended(int code) {
  return std::string(1, '\0') + static_cast<char>(code);
}

// Resolves the sign convention of kCharacterKeys: Tab with Shift is -15 and becomes NUL plus 15,
// while Enter's 13 becomes the single character 13.
std::optional<std::string> FromCode(int code) {
  if (code == 0) return std::nullopt;
  if (code < 0) return Extended(-code);
  return std::string(1, static_cast<char>(code));
}

// Neighbouring letters of a row have consecutive scan codes, so the code is the row's start plus
// the position: 'd' is at index 2 of the second row, giving 30 + 2 = 32. Only lowercase letters
// are found, so callers fold the case first; anything else gives 0.
int LetterScanCode(char letter) {
  for (int row = 0; row < 3; ++row) {
    const auto at = kLetterRows[row].find(letter);
    if (at != std::string_view::npos) return kLetterRowStarts[row] + static_cast<int>(at);
  }
  return 0;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Without the casts a byte above 127 could reach tolower as a negative value, which is
    // undefined behaviour.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> KeyStringFor(std::string_view name, KeyModifier modifier) {
  const int column = static_cast<int>(modifier);
  for (const ExtendedKey& key : kExtendedKeys) {
    if (EqualsIgnoringCase(key.name, name)) {
      const int code = key.codes[column];
      if (code == 0) return std::nullopt;
      return Extended(code);
    }
  }
  for (const CharacterKey& key : kCharacterKeys) {
    if (EqualsIgnoringCase(key.name, name)) return FromCode(key.codes[column]);
  }
  if (name.size() != 1) return std::nullopt;
  const char c = name[0];
  if (c < 0x20 || c > 0x7e) return std::nullopt;
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  switch (modifier) {
    case KeyModifier::kNone:
    case KeyModifier::kShift:
      return std::string(1, c);
    case KeyModifier::kCtrl:
      // Control characters number the letters from 1, so Ctrl+c and Ctrl+C both give 3.
      if (lower >= 'a' && lower <= 'z') return std::string(1, static_cast<char>(lower - 'a' + 1));
      return std::nullopt;
    case KeyModifier::kAlt:
      if (lower >= 'a' && lower <= 'z') return Extended(LetterScanCode(lower));
      // The digit row runs from 1 to 9 and then 0, so '1' gives 120, '9' gives 128, and '0'
      // follows with 129.
      if (c >= '1' && c <= '9') return Extended(120 + (c - '1'));
      if (c == '0') return Extended(129);
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> ParseKeyName(std::string_view text) {
  KeyModifier modifier = KeyModifier::kNone;
  if (text.size() > 1) {
    constexpr std::pair<std::string_view, KeyModifier> kPrefixes[] = {
        {"Shift+", KeyModifier::kShift},
        {"Ctrl+", KeyModifier::kCtrl},
        {"Alt+", KeyModifier::kAlt}};
    for (const auto& [prefix, value] : kPrefixes) {
      // Something must follow the prefix, so "Alt+" alone stays whole and then matches no key
      // name. The loop stops at the first prefix found: "Ctrl+Alt+x" leaves "Alt+x", which is no
      // key name either, and the result is empty.
      if (text.size() > prefix.size() &&
          EqualsIgnoringCase(text.substr(0, prefix.size()), prefix)) {
        modifier = value;
        text.remove_prefix(prefix.size());
        break;
      }
    }
  }
  return KeyStringFor(text, modifier);
}

std::string KeyNameOf(std::string_view key) {
  constexpr std::string_view kModifierNames[] = {"", "Shift+", "Ctrl+", "Alt+"};
  // Look the key up among the named keys first, so that Enter and Esc keep their names.
  for (const ExtendedKey& named : kExtendedKeys) {
    // Columns are tried from no modifier upwards, so a string shared by several modifiers gets the
    // plainest name: Shift+Up delivers the same string as Up and is named "Up". A combination
    // without a key yields an empty optional, which equals no string.
    for (int column = 0; column < 4; ++column) {
      if (KeyStringFor(named.name, static_cast<KeyModifier>(column)) == key)
        return std::string(kModifierNames[column]) + std::string(named.name);
    }
  }
  for (const CharacterKey& named : kCharacterKeys) {
    for (int column = 0; column < 4; ++column) {
      if (named.name == "Space") continue;
      if (KeyStringFor(named.name, static_cast<KeyModifier>(column)) == key)
        return std::string(kModifierNames[column]) + std::string(named.name);
    }
  }
  if (key.size() == 1) {
    const char c = key[0];
    if (c == ' ') return "Space";
    // Codes 8, 9, 10 and 13 have already matched Backspace, Tab, Ctrl+Enter and Enter, so "Ctrl+h"
    // parses to 8 but is named "Backspace".
    if (c >= 1 && c <= 26) return std::string("Ctrl+") + static_cast<char>('a' + c - 1);
    return std::string(1, c);
  }
  if (hardware::IsExtended(key)) {
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      // Compared as unsigned because scan codes above 127 may be negative in a char.
      if (LetterScanCode(letter) == static_cast<unsigned char>(key[1]))
        return std::string("Alt+") + letter;
    }
    for (char digit = '0'; digit <= '9'; ++digit) {
      if (KeyStringFor(std::string_view(&digit, 1), KeyModifier::kAlt) == key)
        return std::string("Alt+") + digit;
    }
  }
  return {};
}

}  // namespace vexa::pc
