// Lines of one repeated character (rules, padding).
#pragma once

#include <cstddef>
#include <string>

namespace zx::screen {

// `count` copies of `c` and a NUL into a buffer of `size` bytes, cut to fit.
void Repeat(char* buffer, std::size_t size, int count, char c);
std::string Repeat(int count, char c);

}  // namespace zx::screen
