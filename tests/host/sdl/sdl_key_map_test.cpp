// Host key positions to the PC keyboard's set-1 codes, made and broken.
#include <gtest/gtest.h>

#include <vector>

#include "host/sdl/sdl_key_map.h"

namespace zx::testing {
namespace {

// The bytes expected when `key` goes down and when it comes up, in sending order; an empty list
// means that nothing is sent.
struct KeyCase {
  SDL_Scancode key;
  std::vector<std::uint8_t> down, up;
};

TEST(SdlKeyMap, MakeAndBreakCodes) {
  // A release repeats the press with 0x80 added to the code, the 0xE0 prefix unchanged: 0x1E gives
  // 0x9E. The prefix alone tells Down from keypad 2, both 0x50. Pause sends its press and release
  // codes together on the way down, so its release is empty.
  const KeyCase cases[] = {
      {SDL_SCANCODE_A, {0x1E}, {0x9E}},
      {SDL_SCANCODE_X, {0x2D}, {0xAD}},
      {SDL_SCANCODE_M, {0x32}, {0xB2}},
      {SDL_SCANCODE_1, {0x02}, {0x82}},
      {SDL_SCANCODE_0, {0x0B}, {0x8B}},
      {SDL_SCANCODE_GRAVE, {0x29}, {0xA9}},
      {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {SDL_SCANCODE_F1, {0x3B}, {0xBB}},
      {SDL_SCANCODE_F10, {0x44}, {0xC4}},
      {SDL_SCANCODE_F11, {0x57}, {0xD7}},
      {SDL_SCANCODE_F12, {0x58}, {0xD8}},
      {SDL_SCANCODE_DOWN, {0xE0, 0x50}, {0xE0, 0xD0}},
      {SDL_SCANCODE_KP_2, {0x50}, {0xD0}},
      {SDL_SCANCODE_KP_MULTIPLY, {0x37}, {0xB7}},
      {SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x37}, {0xE0, 0xB7}},
      {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
      {SDL_SCANCODE_LCTRL, {0x1D}, {0x9D}},
      {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {SDL_SCANCODE_LALT, {0x38}, {0xB8}},
      {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
      {SDL_SCANCODE_LSHIFT, {0x2A}, {0xAA}},
      {SDL_SCANCODE_RSHIFT, {0x36}, {0xB6}},
      {SDL_SCANCODE_CAPSLOCK, {0x3A}, {0xBA}},
      {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}, {0xC5}},
      {SDL_SCANCODE_SCROLLLOCK, {0x46}, {0xC6}},
      {SDL_SCANCODE_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
      {SDL_SCANCODE_MUTE, {}, {}},  // no PC key
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(host::ScanCodesFor(c.key, true), c.down) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(host::ScanCodesFor(c.key, false), c.up) << SDL_GetScancodeName(c.key);
  }
}

TEST(SdlKeyMap, EveryLetterHasItsOwnCode) {
  // Make codes fit in seven bits, since the eighth marks a release.
  std::vector<bool> seen(128, false);
  // SDL numbers the letters consecutively, so this range is exactly A to Z.
  for (int k = SDL_SCANCODE_A; k <= SDL_SCANCODE_Z; ++k) {
    const auto key = host::PcKeyFor(static_cast<SDL_Scancode>(k));
    // Stops the test here, as the next lines dereference `key`.
    ASSERT_TRUE(key);
    EXPECT_FALSE(seen[key->make]) << k;
    seen[key->make] = true;
  }
  // Distinct codes could still be swapped between letters, so three are pinned: the two ends of
  // the top letter row, 0x10 to 0x19, and the start of the bottom one.
  EXPECT_EQ(host::PcKeyFor(SDL_SCANCODE_Q)->make, 0x10);
  EXPECT_EQ(host::PcKeyFor(SDL_SCANCODE_P)->make, 0x19);
  EXPECT_EQ(host::PcKeyFor(SDL_SCANCODE_Z)->make, 0x2C);
}

}  // namespace
}  // namespace zx::testing
