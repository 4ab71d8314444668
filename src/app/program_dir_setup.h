// The program directory on this host: ZXPATH, or ~/.zxpulse made on the first run and given the
// shipped files (ZX.WIN and the modem's phone book MODEM.PHN).
#pragma once

#include <string>

namespace zx::app {

// Decides the program directory, fills a new one with the shipped files and names it in the DOS
// environment as ZXPATH. `hostDir` is the host path.
bool PrepareProgramDir(std::string& hostDir, std::string& error);

// Where the shipped files are: next to the installed binary (../share/zxpulse) or in the source tree.
std::string ShippedFilesDir();

}  // namespace zx::app
