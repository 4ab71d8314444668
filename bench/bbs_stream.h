// A generated ANSI-BBS stream, the same for every benchmark that shows received text: what a board's
// menus and art look like: positioned colour text, box drawing in code page 437, line ends that scroll,
// clears and line erases; no music. Fixed by its seed, so every run and every program sees the same bytes.
#pragma once

#include <random>
#include <string>

namespace zx::bench {

inline std::string BbsStream(std::size_t bytes) {
  std::mt19937 rng(7);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string s;
  while (s.size() < bytes) {
    switch (pick(0, 9)) {
      case 0:
        s += "\x1b[" + std::to_string(pick(1, 24)) + ";" + std::to_string(pick(1, 60)) + "H";
        break;
      case 1: case 2:
        s += "\x1b[" + std::to_string(pick(0, 1)) + ";" + std::to_string(pick(30, 37)) + ";" + std::to_string(pick(40, 47)) + "m";
        break;
      case 3:
        for (int i = pick(10, 60); i > 0; --i) s += static_cast<char>(0xB0 + pick(0, 47));
        break;
      case 4:
        s += "\r\n";
        break;
      case 5:
        s += pick(0, 30) == 0 ? "\x1b[2J" : "\x1b[K";
        break;
      default:
        for (int i = pick(10, 70); i > 0; --i) s += static_cast<char>(pick(0, 9) == 0 ? ' ' : 'a' + pick(0, 25));
        s += "\r\n";
    }
  }
  return s;
}

}  // namespace zx::bench
