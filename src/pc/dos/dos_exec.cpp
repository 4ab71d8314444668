// Running other programs (function 4Bh): the command interpreter as the host shell, or a program
// with an argument vector. The child runs in the host directory of the current DOS directory, with
// the host environment plus the variables the program set (PATH, COMSPEC and ZXPATH keep their host
// forms, which are the ones a host program understands).
#include <fcntl.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/dos/dos_kernel.h"

extern char** environ;

namespace zx::pc::dos {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string> SplitBlanks(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

int DosKernel::Exec(std::string_view program, std::string_view tail) {
  const std::size_t slash = program.find_last_of("\\/:");
  const std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
  const std::optional<std::string> comspec = GetEnv("COMSPEC");
  if (SameText(base, "COMMAND.COM") || (comspec && SameText(program, *comspec))) {
    tail = Trim(tail);
    if (tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'c' || tail[1] == 'C') &&
        (tail.size() == 2 || tail[2] == ' ' || tail[2] == '\t'))
      tail = Trim(tail.substr(2));
    if (tail.empty()) {
      const char* shell = std::getenv("SHELL");
      const std::string sh = shell != nullptr && shell[0] == '/' ? shell : "/bin/sh";
      return RunChild(sh, {sh}, false);
    }
    return RunChild("/bin/sh", {"sh", "-c", std::string(tail)}, false);
  }
  const ResolvedPath r = drives_.Resolve(program);
  if (r.error != 0) return Fail(r.error);
  if (!r.found || r.isDirectory) return Fail(err::kFileNotFound);
  std::vector<std::string> argv{r.host};
  for (auto& a : SplitBlanks(tail)) argv.push_back(std::move(a));
  return RunChild(r.host, argv, false);
}

int DosKernel::ExecArgv(std::string_view program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  const bool bare = program.find_first_of("\\/:") == std::string_view::npos;
  const ResolvedPath r = drives_.Resolve(program);
  if (r.error == 0 && r.found && !r.isDirectory) return RunChild(r.host, argv, false);
  if (!bare) return Fail(r.error != 0 ? r.error : err::kFileNotFound);
  return RunChild(std::string(program), argv, true);
}

int DosKernel::RunChild(const std::string& program, const std::vector<std::string>& argv, bool searchPath) {
  // Everything is prepared before fork: the child only changes directory and calls exec.
  std::string cwd = DriveMap::Join(drives_.Root(drives_.currentDrive()),
                                   drives_.CurrentDirectory(drives_.currentDrive()));
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& v : arena_.Environment()) {
    const std::string name = v.substr(0, v.find('='));
    if (name == "PATH" || name == "COMSPEC" || name == "ZXPATH") continue;
    std::erase_if(env, [&](const std::string& h) { return h.compare(0, name.size() + 1, name + "=") == 0; });
    env.push_back(v);
  }
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& v : env) cenv.push_back(const_cast<char*>(v.c_str()));
  cenv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Fail(err::kInsufficientMemory);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return Fail(err::kInsufficientMemory);
  }
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) {
      // stays in the directory of the parent
    }
    if (searchPath) {
      environ = cenv.data();
      ::execvp(program.c_str(), cargv.data());
    } else {
      ::execve(program.c_str(), cargv.data(), cenv.data());
    }
    const int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int childErrno = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    if (childErrno == ENOENT || childErrno == ENOTDIR) return Fail(err::kFileNotFound);
    if (childErrno == EACCES || childErrno == EPERM) return Fail(err::kAccessDenied);
    return Fail(err::kBadFormat);
  }
  returnCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return 0;
}

}  // namespace zx::pc::dos
