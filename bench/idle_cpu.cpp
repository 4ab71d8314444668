// The terminal idle with no traffic, for ten seconds each: on an exec: line, on a serial: line (one end of
// a socat pty pair) and on a telnet call through the built-in modem (to a socat listener that says
// nothing). CPU time and wake-ups of the process, from /proc/PID/task/*/schedstat and the context
// switches in /proc/PID/status, all threads counted, once the start-up is over (the phone directory shown
// and left).
// Runs the real binary in a tmux terminal (the term front end) when tmux is there, else headless;
// `idle_cpu --ui=sdl` runs it in a window (on an Xvfb of its own when there is no DISPLAY), measured
// once the cursor has stopped blinking.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
  double cpuSeconds = 0;
  long switches = 0;
};

Sample Read(pid_t pid) {
  Sample s;
  const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = ::opendir(taskDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream stat(taskDir + "/" + e->d_name + "/schedstat");
      long long runNs = 0, waitNs = 0, slices = 0;
      stat >> runNs >> waitNs >> slices;
      s.cpuSeconds += runNs / 1e9;
      std::ifstream status(taskDir + "/" + e->d_name + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
          s.switches += std::atol(line.substr(line.find(':') + 1).c_str());
      }
    }
    ::closedir(d);
  }
  return s;
}

pid_t FindChild(const std::string& marker) {
  for (int tries = 0; tries < 100; ++tries) {
    FILE* p = ::popen(("pgrep -f -- '" + marker + "'").c_str(), "r");
    long pid = 0;
    if (p != nullptr) {
      if (std::fscanf(p, "%ld", &pid) != 1) pid = 0;
      ::pclose(p);
    }
    if (pid > 0) return static_cast<pid_t>(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

std::string CapturePane(const std::string& session) {
  std::string screen;
  if (FILE* p = ::popen(("tmux -L " + session + " capture-pane -p -t " + session).c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) screen.append(buf, n);
    ::pclose(p);
  }
  return screen;
}

// Waits until `text` is (or is no longer) on the screen; false on time-out.
bool WaitForScreen(const std::string& session, const std::string& text, bool present, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if ((CapturePane(session).find(text) != std::string::npos) == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

struct IdleCase {
  std::string name;
  std::string comSpec;     // what COM1 is
  std::string setUp;       // shell run before the terminal starts (a peer), in the background
  std::string dial;        // typed once the terminal is up, then a wait for the call
};

int RunCase(const IdleCase& c, const std::string& dir, bool tmux) {
  // The terminal's own process: its command line starts with the binary (tmux's does not).
  const std::string marker = std::string("^") + ZX_BINARY + " --com1=" + c.comSpec + " --printer=" + dir + "/lpt";
  const std::string session = "zx-idle-" + std::to_string(::getpid());
  const std::string command = "ZXPATH=" + dir + " " + ZX_BINARY + " '--com1=" + c.comSpec + "' --printer=" + dir + "/lpt";
  pid_t peer = -1;
  if (!c.setUp.empty()) {
    peer = ::fork();
    if (peer == 0) {
      ::execl("/bin/sh", "sh", "-c", c.setUp.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (tmux) {
    std::system(("tmux -L " + session + " new-session -d -s " + session + " -x 80 -y 25 \"TERM=xterm-256color " +
                 command + "\"").c_str());
  } else {
    std::system((command + " --ui=headless >/dev/null 2>&1 &").c_str());
  }
  const pid_t pid = FindChild(marker);
  if (pid < 0) {
    std::fprintf(stderr, "idle_cpu: the terminal did not start (%s)\n", c.name.c_str());
    if (peer > 0) ::kill(peer, SIGTERM);
    return 1;
  }
  std::string screen;
  double settledAfter = 0;
  if (tmux) {
    // Start-up ends with the phone directory of a fresh program directory on the screen (on a serial line
    // only after the modem's initialisation has given up on an answer, and with a tone); Esc leaves it for
    // the terminal screen, where an idle program sits. What comes before that is start-up, not idle.
    const auto begun = std::chrono::steady_clock::now();
    if (!WaitForScreen(session, "Phone Dir", true, std::chrono::seconds(30)))
      std::fprintf(stderr, "idle_cpu: %s: the phone directory never showed\n", c.name.c_str());
    settledAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    std::system(("tmux -L " + session + " send-keys -t " + session + " Escape").c_str());
    WaitForScreen(session, "Phone Dir", false, std::chrono::seconds(5));
    if (!c.dial.empty()) {
      std::system(("tmux -L " + session + " send-keys -t " + session + " '" + c.dial + "' Enter").c_str());
      std::this_thread::sleep_for(std::chrono::seconds(5));  // the call is made and settles
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    screen = CapturePane(session);
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(10));  // past the start-up, which cannot be seen
  }
  const Sample before = Read(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const Sample after = Read(pid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = (after.cpuSeconds - before.cpuSeconds) / seconds * 100.0;
  const double wakeups = (after.switches - before.switches) / seconds;
  std::printf("idle_cpu: %s: pid %d, front end %s, start-up over after %.1f s, %.1f s measured%s\n", c.name.c_str(),
              static_cast<int>(pid), tmux ? "term (tmux)" : "headless", settledAfter, seconds,
              c.dial.empty() ? "" : (screen.find("CONNECT") != std::string::npos ? ", call connected" : ", NO CONNECT seen"));
  std::printf("idle_cpu: %s: CPU %.4f %% of one core (target <= 0.05 %%)\n", c.name.c_str(), cpu);
  std::printf("idle_cpu: %s: %.2f wake-ups per second (target <= 2)\n", c.name.c_str(), wakeups);
  if (tmux) {
    std::system(("tmux -L " + session + " kill-server").c_str());
  } else {
    ::kill(pid, SIGTERM);
  }
  if (peer > 0) {
    ::kill(peer, SIGTERM);
    ::waitpid(peer, nullptr, 0);
  }
  return 0;
}

}  // namespace

// An X server for the window: Xvfb on a free display, its number read from -displayfd.
pid_t StartXvfb(std::string& display) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) return -1;
  display = ":" + number;
  return pid;
}

int RunWindow(const std::string& dir) {
  std::string display;
  pid_t xvfb = -1;
  if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0') {
    display = d;
  } else if ((xvfb = StartXvfb(display)) < 0) {
    std::fprintf(stderr, "idle_cpu: no DISPLAY and no Xvfb\n");
    return 1;
  }
  const std::string marker = std::string("^") + ZX_BINARY + " --ui=sdl --com1=exec:sleep 3600 --printer=" + dir + "/lpt";
  std::system(("DISPLAY=" + display + " ZXPATH=" + dir + " " + ZX_BINARY + " --ui=sdl '--com1=exec:sleep 3600' --printer=" +
               dir + "/lpt </dev/null >/dev/null 2>&1 &").c_str());
  const pid_t pid = FindChild(marker);
  if (pid < 0) {
    std::fprintf(stderr, "idle_cpu: the window did not open\n");
    return 1;
  }
  // Past the start-up screen and the cursor's blinking after the last change (ten seconds).
  std::this_thread::sleep_for(std::chrono::seconds(8 + 11));
  const Sample before = Read(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const Sample after = Read(pid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("idle_cpu: pid %d, front end sdl (display %s), %.1f s measured\n", static_cast<int>(pid),
              display.c_str(), seconds);
  std::printf("idle_cpu: CPU %.4f %% of one core (target <= 0.05 %%)\n",
              (after.cpuSeconds - before.cpuSeconds) / seconds * 100.0);
  std::printf("idle_cpu: %.2f wake-ups per second (target <= 2)\n", (after.switches - before.switches) / seconds);
  ::kill(pid, SIGTERM);
  if (xvfb > 0) {
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
  }
  std::system(("rm -rf " + dir).c_str());
  return 0;
}

int main(int argc, char** argv) {
  char pattern[] = "/tmp/zx-idle-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  if (argc > 1 && std::string(argv[1]) == "--ui=sdl") return RunWindow(dir);
  const bool tmux = std::system("command -v tmux >/dev/null 2>&1") == 0;
  const bool socat = std::system("command -v socat >/dev/null 2>&1") == 0;
  std::vector<IdleCase> cases = {{"exec: line", "exec:sleep 3600", "", ""}};
  if (socat) {
    // serial: on one end of a socat pty pair, nobody at the other.
    cases.push_back({"serial: line (socat pty pair)", "serial:" + dir + "/ttyA",
                     "exec socat PTY,rawer,link=" + dir + "/ttyA PTY,rawer,link=" + dir + "/ttyB", ""});
    // A telnet call through the built-in modem to a peer that says nothing.
    const std::string port = std::to_string(20000 + ::getpid() % 20000);
    if (tmux)
      cases.push_back({"telnet call through the built-in modem", "modem",
                       "exec socat TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr SYSTEM:'cat >/dev/null'",
                       "ATDT127.0.0.1:" + port});
  } else {
    std::fprintf(stderr, "idle_cpu: socat missing: only the exec: line is measured\n");
  }
  int failures = 0;
  for (const IdleCase& c : cases) failures += RunCase(c, dir, tmux);
  std::system(("rm -rf " + dir).c_str());
  return failures == 0 ? 0 : 1;
}
