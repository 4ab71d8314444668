// The keys of the host's keyboard as the PC's: SDL's physical key positions (USB usages) to set-1 make
// codes, so every key reaches the virtual PC as the key in that place on a US PC keyboard.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zx::host {

struct PcKey {
  std::uint8_t make = 0;
  bool extended = false;  // sent with the E0 prefix
};

std::optional<PcKey> PcKeyFor(SDL_Scancode code);

// The bytes the keyboard sends for the key going down (`down`) or up. Pause sends its whole sequence
// on the way down and nothing on release; PrtSc is E0 37, which is what it sends with Ctrl held.
std::vector<std::uint8_t> ScanCodesFor(SDL_Scancode code, bool down);

}  // namespace zx::host
