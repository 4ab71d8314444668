// The directories the program works from: `programDir` holds its own files (from ZXPATH, else the
// directory current at start-up); `startDir` is the working directory at start-up, restored at exit.
#pragma once

#include <string>

namespace zx::foundation {

extern std::string programDir;
extern std::string startDir;

}  // namespace zx::foundation
