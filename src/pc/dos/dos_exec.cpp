// Running other programs (function 4Bh): the command interpreter as the host shell, or a program
// with an argument vector. The child runs in the host directory of the current DOS directory, with
// the host environment plus the variables the program set (PATH, COMSPEC and ZXPATH keep their host
// forms, which are the ones a host program understands). The child host runs it; the kernel only
// decides what runs and turns the outcome into DOS results.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "pc/dos/dos_kernel.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace zx::pc::dos {
namespace {

// A trailing carriage return goes too, since DOS command tails end in one. The result is a view
// into the caller's text and is valid only as long as that text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Views need not end in a zero byte, so lengths are compared first and bound the comparison.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Quotes have no meaning here: "a b" in quotes still becomes two words. Runs of blanks, and blanks
// at either end, yield no empty words.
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

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // The regular-file test matters because directories usually carry the execute bit too.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A bare name through the PATH of the child's environment, as execvp would look, but before anything
// is started; "" when nothing there is executable.
std::string SearchPath(const std::string& name, const std::vector<std::string>& environment) {
  // Used only if the environment has no PATH entry. The view set in the loop points into the
  // environment strings, so they must stay unchanged during the search.
  std::string_view path = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& v : environment)
    if (v.starts_with("PATH=")) path = std::string_view(v).substr(5);
  while (true) {
    const std::size_t colon = path.find(':');
    const std::string_view dir = path.substr(0, colon);
    // An empty entry means the current directory, by Unix custom: ":/bin" tries "./name" and then
    // "/bin/name".
    const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    path.remove_prefix(colon + 1);
  }
}

}  // namespace

// Takes a program and a raw command tail. The command interpreter is mapped to a host shell;
// anything else must resolve to a file through the drives, with no PATH search, and gets its tail
// split at blanks.
int DosKernel::Exec(std::string_view program, std::string_view tail) {
  ChildOptions options;
  options.interactive = true;  // a DOS program run this way has the console
  const std::size_t slash = program.find_last_of("\\/:");
  const std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
  const std::optional<std::string> comspec = GetEnv("COMSPEC");
  // COMMAND.COM is recognised in any directory by its base name, whereas COMSPEC has to match the
  // whole program text.
  if (SameText(base, "COMMAND.COM") || (comspec && SameText(program, *comspec))) {
    tail = Trim(tail);
    // The switch is removed only when a blank or the end follows: "/C dir" leaves "dir", but
    // "/cdir" goes to the shell as it stands.
    if (tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'c' || tail[1] == 'C') &&
        (tail.size() == 2 || tail[2] == ' ' || tail[2] == '\t'))
      tail = Trim(tail.substr(2));
    if (tail.empty()) {
      const char* shell = std::getenv("SHELL");
      // SHELL is used only if it is an absolute path, because RunChild is handed a program path
      // and does no lookup.
      const std::string sh = shell != nullptr && shell[0] == '/' ? shell : "/bin/sh";
      return RunChild(sh, {sh}, options);
    }
    // The tail stays one string, so the host shell does the quoting, expansion and redirection.
    return RunChild("/bin/sh", {"sh", "-c", std::string(tail)}, options);
  }
  const ResolvedPath r = drives_.Resolve(program);
  if (r.error != 0) return Fail(r.error);
  if (!r.found || r.isDirectory) return Fail(err::kFileNotFound);
  std::vector<std::string> argv{r.host};
  for (auto& a : SplitBlanks(tail)) argv.push_back(std::move(a));
  return RunChild(r.host, argv, options);
}

// Arguments are passed on one by one without splitting, so blanks inside them survive, unlike the
// tail given to Exec.
int DosKernel::ExecArgv(std::string_view program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions options;
  options.interactive = true;
  return RunProgram(argv, options);
}

int DosKernel::RunProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
  // Cleared first, so that a failure before any child starts does not leave the previous child's
  // result behind.
  lastChild_ = {};
  if (argv.empty() || argv[0].empty()) return Fail(err::kFileNotFound);
  const std::string_view program = argv[0];
  const ResolvedPath r = drives_.Resolve(program);
  // A file found through the DOS drives wins over one on PATH. argv[0] keeps the caller's
  // spelling, while the path actually run is the host one.
  if (r.error == 0 && r.found && !r.isDirectory) return RunChild(r.host, argv, options);
  const bool bare = program.find_first_of("\\/:") == std::string_view::npos;
  // A name with a drive or directory in it is never looked up on PATH.
  if (!bare) return Fail(r.error != 0 ? r.error : err::kFileNotFound);
  const std::string found = SearchPath(std::string(program), ChildEnvironment());
  if (found.empty()) return Fail(err::kFileNotFound);
  return RunChild(found, argv, options);
}

std::vector<std::string> DosKernel::ChildEnvironment() const {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& v : arena_.Environment()) {
    const std::string name = v.substr(0, v.find('='));
    if (name == "PATH" || name == "COMSPEC" || name == "ZXPATH") continue;
    // The "=" is part of the comparison, so setting FOO replaces the host's FOO but leaves FOOBAR
    // alone. Host names are matched with regard to case.
    std::erase_if(env, [&](const std::string& h) { return h.compare(0, name.size() + 1, name + "=") == 0; });
    env.push_back(v);
  }
  return env;
}

// Returns 0 once the child has run, whatever its exit code, which goes to returnCode_. A negative
// result means it did not start, and returnCode_ then keeps its old value.
int DosKernel::RunChild(const std::string& program, const std::vector<std::string>& argv,
                        const ChildOptions& options) {
  ChildRequest request;
  request.program = program;
  request.argv = argv;
  request.workingDirectory = DriveMap::Join(drives_.Root(drives_.currentDrive()),
                                            drives_.CurrentDirectory(drives_.currentDrive()));
  request.environment = ChildEnvironment();
  request.line = options.line;
  request.link = options.link;
  request.interactive = options.interactive;
  request.timeLimit = options.timeLimit;
  request.endOnEscape = options.endOnEscape;
  // The fallback host is a local object, used when no child host is installed; the reference below
  // must not outlive this call.
  BlockingChildHost blocking;
  ChildHost& host = childHost_ != nullptr ? *childHost_ : blocking;
  lastChild_ = host.Run(request);
  switch (lastChild_.end) {
    case ChildResult::End::kExited:
      returnCode_ = lastChild_.exitCode;
      return 0;
    case ChildResult::End::kSignalled:
      // Follows the shell convention: a child ended by signal 9 reports 137.
      returnCode_ = 128 + lastChild_.signal;
      return 0;
    case ChildResult::End::kNotStarted:
      break;
  }
  return FailFromErrno(lastChild_.startError);
}

// Resolves the program through the drives only, with no PATH search.
int DosKernel::ExecReplace(std::string_view program, const std::vector<std::string>& args) {
  const ResolvedPath r = drives_.Resolve(program);
  if (r.error != 0) return Fail(r.error);
  if (!r.found || r.isDirectory) return Fail(err::kFileNotFound);
  ChildRequest request;
  request.program = r.host;
  request.argv.push_back(r.host);
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.workingDirectory = DriveMap::Join(drives_.Root(drives_.currentDrive()),
                                            drives_.CurrentDirectory(drives_.currentDrive()));
  request.environment = ChildEnvironment();
  request.interactive = true;
  BlockingChildHost blocking;
  ChildHost& host = childHost_ != nullptr ? *childHost_ : blocking;
  // Whatever Replace returns is taken as an errno value, so reaching this return always reports
  // failure.
  return FailFromErrno(host.Replace(request));
}

std::string DosKernel::ProgramFile() const {
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string host(path, static_cast<std::size_t>(n));
  const std::string dos = drives_.HostToDos(host);
  // A program outside the mapped drives is reported by its host path.
  return dos.empty() ? host : dos;
}

// Start failures are mapped differently from file errors in FailErrno: running out of descriptors
// counts as insufficient memory here, and an unlisted error such as ENOEXEC becomes "bad format".
int DosKernel::FailFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return Fail(err::kFileNotFound);
    case EACCES:
    case EPERM:
      return Fail(err::kAccessDenied);
    case ENOMEM:
    case EAGAIN:
    case EMFILE:
    case ENFILE:
      return Fail(err::kInsufficientMemory);
    case ENOTSUP:
      return Fail(err::kInvalidFunction);
    default:
      return Fail(err::kBadFormat);
  }
}

}  // namespace zx::pc::dos
