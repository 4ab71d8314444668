// Running a host program as a child of the machine (DOS exec, external protocols, doors, the DOS shell).
// The DOS kernel says what to run and which of the machine's devices the child gets; the host owns the
// child's life: it executes the argument vector, keeps its own world serviced while the child runs (the
// line, the modem and its call), hands the user's terminal over and takes it back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/line_device.h"

namespace zx::pc {

// How a COM port's line reaches the child as its standard input and output.
enum class ChildLink : std::uint8_t {
  kSocketPair,  // the default: no terminal semantics, nothing flushed behind the child's back
  kPty,         // for programs that need a terminal on the line; it becomes their controlling terminal
};

struct ChildRequest {
  std::string program;                   // the file executed: a host path, never searched, never a shell
  std::vector<std::string> argv;         // argv[0] included
  std::string workingDirectory;          // host path; empty: the machine's own
  std::vector<std::string> environment;  // NAME=value, the child's whole environment
  // The line behind a COM port: while it is handed over the UART leaves it alone, and the child reads
  // and writes it directly; its standard error stays on the user's terminal. nullptr: no line.
  LineDevice* line = nullptr;
  ChildLink link = ChildLink::kSocketPair;
  // The child owns the user's terminal (screen and keys) while it runs.
  bool interactive = false;
  // Real time the child may run; 0: no limit. With a line, losing the carrier also ends the child.
  Micros timeLimit = 0;
  // With `interactive`: the child shows on the user's terminal but does not read its keys; the user's
  // Esc ends it.
  bool endOnEscape = false;
};

struct ChildResult {
  enum class End : std::uint8_t {
    kExited,      // exitCode holds its status
    kSignalled,   // signal holds the signal that ended it
    kNotStarted,  // startError holds the errno of what failed
  };
  End end = End::kNotStarted;
  int exitCode = 0;
  int signal = 0;
  int startError = 0;
  bool timedOut = false;     // the host ended it when its time was up
  bool carrierLost = false;  // the host ended it when the line's carrier dropped
  bool cancelled = false;    // the host ended it when the user pressed Esc
};

class ChildHost {
 public:
  virtual ~ChildHost() = default;
  // Runs the child to its end and collects it; nothing of it is left behind.
  virtual ChildResult Run(const ChildRequest& request) = 0;
  // Replaces this program with the request's program (argv, environment, working directory; no line):
  // the host gives the user's terminal back first and keeps open the lines that can outlive the exec.
  // Returns only when that failed: the errno.
  virtual int Replace(const ChildRequest& request) { return ExecInPlace(request); }

 protected:
  static int ExecInPlace(const ChildRequest& request);
};

// The plain way, without a host: the child inherits our descriptors, runs in our terminal as it is, and
// the caller blocks until it ends. A request for a line cannot be met here (ENOTSUP).
class BlockingChildHost final : public ChildHost {
 public:
  ChildResult Run(const ChildRequest& request) override;
};

}  // namespace zx::pc
