// The program directory on this host: ZXPATH, or ~/.zxpulse made on the first run and given the
// shipped files (ZX.WIN and the modem's phone book MODEM.PHN).
#pragma once

#include <string>

namespace zx::app {

// Decides the program directory, fills a new one with the shipped files and names it in the DOS
// environment as ZXPATH. `hostDir` is the host path. A ZXPATH that names no directory is handed on as
// the user gave it (the program reports it), with ~/.zxpulse prepared as ZXHOME, the directory the
// program uses when ZXPATH is unset or unusable.
bool PrepareProgramDir(std::string& hostDir, std::string& error);

// The DOS current drive and directory become the host directory the user started the program in.
void StartInHostDirectory();

// Where the shipped files are: next to the installed binary (../share/zxpulse) or in the source tree.
std::string ShippedFilesDir();

}  // namespace zx::app
