// The command-line front to the internal protocols: one send or receive on COM1 with no one at the
// keyboard, for scripting, interop and benchmarks. The screen is drawn as usual (whoever watches it
// may show it); the result is the exit code.
#pragma once

#include <string>
#include <vector>

namespace zx::transfer {

struct CommandLineRequest {
  bool send = false;
  char letter = 'D';               // protocol letter A..L
  std::vector<std::string> files;  // sending: the files (DOS paths)
  std::string target;              // receiving: the directory (batch) or the file name
  std::string dial;                // a number to dial first through the modem on COM1, or empty
  std::string modemInit;           // modem commands sent (after "AT") before dialing
  long rate = 115200;              // the port rate the transfer runs at
};

// The protocol letter named by a text: a letter A..L of an internal protocol (case ignored), or 0.
char ProtocolLetterOf(const std::string& text);
bool ProtocolIsBatch(char letter);

// 0 only when every file went through whole; 1 otherwise, 2 for a request that cannot run.
int RunCommandLineTransfer(const CommandLineRequest& request);

}  // namespace zx::transfer
