// Console printing as the program's messages expect it: "\n" starts a new line at column 1.
#pragma once

namespace zx::foundation {

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zx::foundation
