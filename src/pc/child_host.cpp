/*
 * Host programs are started in two ways: ExecInPlace puts one in place of this process, while
 * BlockingChildHost::Run spawns one, waits for its end and reports how it ended. Both hand over
 * the request's argument and environment lists through Pointers.
 */
#include "pc/child_host.h"

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>

namespace zx::pc {
namespace {

// The pointers borrow the strings' own storage, so the result is good only while those strings
// stand unchanged. The closing null marks the end of the list.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

int ChildHost::ExecInPlace(const ChildRequest& request) {
  if (!request.workingDirectory.empty() && ::chdir(request.workingDirectory.c_str()) != 0) return errno;
  std::vector<char*> argv = Pointers(request.argv);
  std::vector<char*> envp = Pointers(request.environment);
  ::execve(request.program.c_str(), argv.data(), envp.data());
  return errno;
}

ChildResult BlockingChildHost::Run(const ChildRequest& request) {
  ChildResult result;
  if (request.line != nullptr) {
    result.startError = ENOTSUP;
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!request.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
  // Descriptors 0 to 2 stay open for the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv = Pointers(request.argv);
  std::vector<char*> envp = Pointers(request.environment);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, request.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    result.startError = error;
    return result;
  }
  int status = 0;
  // A signal can interrupt the wait, so it starts again on EINTR.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    result.end = ChildResult::End::kSignalled;
    result.signal = WTERMSIG(status);
  } else {
    result.end = ChildResult::End::kExited;
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace zx::pc
