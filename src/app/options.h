// The command line of the Linux program: the host's own options (--com1=..., --ui=..., --drive ...),
// and everything else handed to the terminal as its own arguments.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zx::app {

struct DriveMount {
  char letter;
  std::string hostDir;
};

struct Options {
  std::array<std::string, 4> comSpecs;  // line device of COM1..COM4
  std::string ui;  // empty: DefaultFrontEnd decides
  std::string uartChip = "16550A";
  std::vector<DriveMount> drives;
  std::string printerFile;
  std::vector<std::string> programArgs;  // "/C", "-D", "$2F8:3", "LOGON.SCR" ...
  bool help = false;
  // The command-line transfer: --send PROTO FILE... or --receive PROTO [DIR|NAME].
  char transfer = 0;  // 'S', 'R' or 0
  std::string protocol;
  std::vector<std::string> transferArgs;
  std::string dial;     // --dial NUMBER: dial through COM1's modem first
  std::string modemInit;  // --modem-init CMDS: "AT" CMDS before dialing
  long rate = 115200;   // --rate BPS
  bool com1Given = false;
};

// Fills `options` from argv and the environment (ZX_COM1..ZX_COM4). Returns false with `error` set
// for an unknown option or a bad value.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);
std::string UsageText(const char* program);
// The front end when none is named: a window when a display is there and no terminal started us.
std::string DefaultFrontEnd(bool inTerminal, bool displayThere);

}  // namespace zx::app
