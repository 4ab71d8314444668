// One host process started from a pc::ChildRequest: spawned with everything prepared up front
// (posix_spawn: no code of ours runs between fork and exec), in a process group of its own, with only
// descriptors 0, 1 and 2 open. Its exit is a pidfd the event loop can watch.
#pragma once

#include <sys/types.h>

#include <string>

#include "pc/child_host.h"

namespace zx::host {

// What the child's descriptors 0 and 1 are.
struct ChildStdio {
  int lineFd = -1;            // a socket end for both, or -1
  std::string ptySlave;       // a pty slave path for both, opened as the controlling terminal, or ""
  bool inheritInput = true;   // without a line: our standard input (false: /dev/null)
  int foregroundTty = -1;     // our descriptor of a terminal whose foreground group the child's becomes
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills and collects a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // 0, or the errno of what kept the program from starting.
  int Start(const pc::ChildRequest& request, const ChildStdio& stdio);

  pid_t pid() const { return pid_; }
  // Readable once the child has exited.
  int exitFd() const { return pidfd_; }
  bool running() const { return pid_ > 0; }

  // To the child's process group (to the child alone when it left the group).
  void Signal(int sig) const;
  // Collects the exit status if the child has ended; false while it runs.
  bool TryCollect(pc::ChildResult& result);
  // SIGKILL and collect, for the paths that must not leave a child behind.
  void KillAndCollect();

 private:
  void Forget();

  pid_t pid_ = -1;
  int pidfd_ = -1;
};

}  // namespace zx::host
