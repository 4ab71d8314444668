/*
 * Builds the spawn attributes and file actions, starts the program and opens a pidfd on it for the
 * event loop. pid_ carries the state: above zero from a successful spawn until the child is
 * reaped, when Forget clears it together with the pidfd. Start overwrites both, so it must not be
 * called while a child is still running.
 */
#include "host/child/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zx::host {
namespace {

// The pointers borrow from `strings`, which must stay alive and unchanged until the spawn is done;
// the closing null ends the list for exec.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

void Fill(pc::ChildResult& result, int status) {
  if (WIFSIGNALED(status)) {
    result.end = pc::ChildResult::End::kSignalled;
    result.signal = WTERMSIG(status);
  } else {
    result.end = pc::ChildResult::End::kExited;
    result.exitCode = WEXITSTATUS(status);
  }
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (running()) KillAndCollect();
}

int ChildProcess::Start(const pc::ChildRequest& request, const ChildStdio& stdio) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A pty line becomes the child's controlling terminal, which needs a session of its own.
  flags |= stdio.ptySlave.empty() ? POSIX_SPAWN_SETPGROUP : POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  // Group 0 means a new group numbered as the child's pid, which Signal relies on; a new session
  // gives the same numbering.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);  // what we ignore, the child does not

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!request.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
  // First, while the descriptor is still ours: the child then reads the keys and gets Ctrl-C, we do not.
  if (stdio.foregroundTty >= 0 && stdio.ptySlave.empty())
    posix_spawn_file_actions_addtcsetpgrp_np(&actions, stdio.foregroundTty);
  if (stdio.lineFd >= 0) {
    // dup2 leaves the copies without close-on-exec, so they survive the exec; descriptor 2 stays
    // ours.
    posix_spawn_file_actions_adddup2(&actions, stdio.lineFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdio.lineFd, STDOUT_FILENO);
  } else if (!stdio.ptySlave.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdio.ptySlave.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  } else if (!stdio.inheritInput) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // Last, because the actions above still use descriptors over 2.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  std::vector<char*> argv = Pointers(request.argv);
  std::vector<char*> envp = Pointers(request.environment);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, request.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return error;
  pid_ = pid;
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // glibc 2.36 declares it without C linkage
  // Without a pidfd the exit could not be watched, so the child is ended; errno is saved before
  // the cleanup can change it.
  if (pidfd_ < 0) {
    const int e = errno;
    KillAndCollect();
    return e;
  }
  return 0;
}

// For pid 500 this tries kill(-500), the group, then kill(500). The guard matters: with pid_ at -1
// the calls would be kill(1) and kill(-1), which reaches every process we may signal.
void ChildProcess::Signal(int sig) const {
  if (pid_ <= 0) return;
  if (::kill(-pid_, sig) != 0) ::kill(pid_, sig);
}

// True means nothing is left to wait for: also without a child or when waitpid fails, and then
// `result` is left untouched.
bool ChildProcess::TryCollect(pc::ChildResult& result) {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  if (r == pid_) Fill(result, status);
  Forget();
  return true;
}

void ChildProcess::KillAndCollect() {
  if (pid_ <= 0) return;
  Signal(SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  Forget();
}

void ChildProcess::Forget() {
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

}  // namespace zx::host
