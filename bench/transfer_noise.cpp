// Transfers between two copies through the noise line: for each protocol and byte error rate, N
// transfers (seeds 1..N) of one random file, run a few at a time. Each ends whole (the receiver says
// so and the file is identical), cancelled (the receiver says it failed; "File transfer canceled!" or
// a start that never came), or DAMAGED (the receiver says whole and the file differs), which must never
// happen. A disagreement is a run where the sender and the receiver judged the end differently; its
// directory is kept. Run on demand (ZX_BINARY names another build of the program to run):
//   ./bench/transfer_noise [transfers] [bytes] [parallel] [letters] [rates...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "transfer_runner.h"

namespace {

using namespace zx::bench;

struct Job {
  char letter;
  double rate;
  int seed;
  fs::path dir;
  pid_t sender = -1, receiver = -1;
  Clock::time_point started;
};

struct Tally {
  int whole = 0, cancelled = 0, canceledMessage = 0, damaged = 0, disagreed = 0;
  double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int transfers = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::size_t bytes = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 4096;
  const int parallel = argc > 3 ? std::atoi(argv[3]) : 12;
  const std::string letters = argc > 4 ? argv[4] : "ABDEFGIK";
  std::vector<double> rates;
  for (int i = 5; i < argc; ++i) rates.push_back(std::atof(argv[i]));
  if (rates.empty()) rates = {1e-4, 1e-3, 1e-2};

  char pattern[] = "/tmp/zx-bench-noise-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  fs::create_directories(root / "zx");
  ::setenv("ZXPATH", (root / "zx").c_str(), 1);
  WriteRandom(root / "data.bin", bytes, 7);
  const std::string want = Slurp(root / "data.bin");
  const std::string z = std::getenv("ZX_BINARY") != nullptr ? std::getenv("ZX_BINARY") : ZX_BINARY;

  std::printf("%d transfers of %zu bytes a protocol and rate, %d at a time\n", transfers, bytes, parallel);
  std::printf("%-4s %8s %7s %9s %9s %8s %9s %9s\n", "", "rate", "whole", "cancelled", "canceled!", "DAMAGED", "disagree", "mean s");
  for (char letter : letters) {
    const bool batch = std::string("ABGIK").find(letter) != std::string::npos;
    const bool padded = !batch;
    for (double rate : rates) {
      Tally t;
      std::vector<Job> running;
      int next = 1;
      while (next <= transfers || !running.empty()) {
        while (next <= transfers && static_cast<int>(running.size()) < parallel) {
          Job j;
          j.letter = letter;
          j.rate = rate;
          j.seed = next++;
          j.dir = root / (std::string(1, letter) + "-" + std::to_string(rate) + "-" + std::to_string(j.seed));
          fs::create_directories(j.dir / "recv");
          fs::copy_file(root / "data.bin", j.dir / "data.bin");
          int sv[2];
          ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
          char noise[64];
          std::snprintf(noise, sizeof noise, "noise:%d:%g:fd:0,1", j.seed, rate);
          j.started = Clock::now();
          j.sender = SpawnShell(z + " --send " + letter + " data.bin", sv[0], j.dir, j.dir / "send.err");
          j.receiver = SpawnShell(z + " --com1=" + noise + " --receive " + letter + (batch ? " ." : " data.bin"), sv[1],
                                  j.dir / "recv", j.dir / "recv.err");
          ::close(sv[0]);
          ::close(sv[1]);
          running.push_back(j);
        }
        // Whichever receiver has ended is collected with its sender.
        bool collected = false;
        for (std::size_t i = 0; i < running.size() && !collected; ++i) {
          int status = 0;
          if (::waitpid(running[i].receiver, &status, WNOHANG) == running[i].receiver) {
            Job j = running[i];
            running.erase(running.begin() + static_cast<long>(i));
            const int r = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            const int s = WaitFor(j.sender, std::chrono::seconds(120));
            t.seconds += std::chrono::duration<double>(Clock::now() - j.started).count();
            const std::string got = Slurp(j.dir / "recv" / "data.bin");
            const bool same = padded ? got.size() >= want.size() && got.compare(0, want.size(), want) == 0 &&
                                           got.find_first_not_of('\x1A', want.size()) == std::string::npos
                                     : got == want;
            if (r == 0) {
              if (same) {
                ++t.whole;
              } else {
                ++t.damaged;
                std::printf("  DAMAGED: %c rate %g seed %d (%s)\n", letter, rate, j.seed, j.dir.c_str());
              }
            } else {
              ++t.cancelled;
              if (Slurp(j.dir / "recv.err").find("canceled!") != std::string::npos) ++t.canceledMessage;
            }
            const bool disagreed = (s == 0) != (r == 0);
            if (disagreed) {
              ++t.disagreed;
              std::printf("  disagree: %c rate %g seed %d, sender %d receiver %d (%s)\n", letter, rate, j.seed, s, r,
                          j.dir.c_str());
            }
            if (!disagreed && (r != 0 || same)) fs::remove_all(j.dir);
            collected = true;
          }
        }
        if (!collected) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::printf("%-4c %8g %7d %9d %9d %8d %9d %9.1f\n", letter, rate, t.whole, t.cancelled, t.canceledMessage, t.damaged,
                  t.disagreed, t.seconds / transfers);
      std::fflush(stdout);
    }
  }
  // Kept when a run needs looking at.
  bool keep = false;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory() && entry.path().filename() != "zx") keep = true;
  std::error_code ec;
  if (!keep) fs::remove_all(root, ec);
  return 0;
}
