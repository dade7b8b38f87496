#include "window/window_input.h"

#include <gtest/gtest.h>

#include <optional>

namespace vexa::window {
namespace {

SDL_Keysym Press(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
  SDL_Keysym keysym{};
  keysym.sym = key;
  keysym.mod = modifiers;
  return keysym;
}

// The window keeps for itself only keys the program never reads: F1, F7 and F8 alone.
// Shift+F1 the program does read (upper-cased, Ctrl+Right gives its code), and the
// modified F7 and F8 are left to it as well.
TEST(WindowHostKeys, OnlyKeysTheProgramDoesNotReadAreTaken) {
  const struct {
    SDL_Keysym key;
    std::optional<HostKey> host_key;
  } cases[] = {
      {Press(SDLK_F1), HostKey::kHelp},
      {Press(SDLK_F1, KMOD_LSHIFT), std::nullopt},
      {Press(SDLK_F1, KMOD_LCTRL), std::nullopt},
      {Press(SDLK_F7), HostKey::kSlower},
      {Press(SDLK_F8), HostKey::kFaster},
      {Press(SDLK_F8, KMOD_LALT), std::nullopt},
      {Press(SDLK_F9), std::nullopt},
      {Press(SDLK_F10, KMOD_LSHIFT), std::nullopt},
      {Press(SDLK_F11), HostKey::kToggleFullscreen},
      {Press(SDLK_RETURN, KMOD_LALT), HostKey::kToggleFullscreen},
      {Press(SDLK_F12), HostKey::kScreenshot},
      {Press(SDLK_F12, KMOD_RSHIFT), HostKey::kExport},
      {Press(SDLK_q), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostKeyFor(c.key), c.host_key) << SDL_GetKeyName(c.key.sym) << " " << c.key.mod;
  }
}

}  // namespace
}  // namespace vexa::window
