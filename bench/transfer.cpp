// The internal protocols' speed. Part one: 10 MB with our Xmodem-1K and Ymodem batch against lrzsz's
// (sx -k to rx -c, sb to rb) on the same kind of socketpair in the same run: total time, the fixed wait
// (the time of a 1-byte file) and the steady rate (10 MB over total minus the fixed wait). Part two:
// each internal protocol between two copies, the sender dialing the receiver through the built-in
// modem with pacing at 115200 (11520 bytes/s the line's capacity): its efficiency over the whole run
// and its steady efficiency (the difference to a 16 KB run, so fixed waits drop out). Run on demand:
//   ./bench/transfer [megabytes] [paced-kilobytes]   (paced 16 or less: one run a protocol, no steady figure)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interop/loopback_server.h"
#include "transfer_runner.h"

namespace {

using namespace zx::bench;

bool Have(const char* path) { return ::access(path, X_OK) == 0; }

struct Row {
  const char* name;
  std::string send, receive;  // commands; "%s" is the file
};

std::string Fill(std::string text, const std::string& file) {
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, file);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 10;
  const long pacedKb = argc > 2 ? std::atol(argv[2]) : 256;
  char pattern[] = "/tmp/zx-bench-xfer-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const fs::path sendDir = dir / "send", recvDir = dir / "recv", zx = dir / "zx";
  fs::create_directories(sendDir);
  fs::create_directories(recvDir);
  fs::create_directories(zx);
  ::setenv("ZXPATH", zx.c_str(), 1);
  WriteRandom(sendDir / "big.bin", static_cast<std::size_t>(megabytes) << 20, 1);
  WriteRandom(sendDir / "one.bin", 1, 2);
  const std::string z = ZX_BINARY;

  if (Have("/usr/bin/sx") && Have("/usr/bin/rb")) {
    const std::vector<Row> rows = {
        {"lrzsz Xmodem-1K  sx -k -> rx -c", "sx -k %s", "rx -c %s"},
        {"ours  Xmodem-1K  F -> F", z + " --send F %s", z + " --receive F %s"},
        {"lrzsz Ymodem     sb -> rb", "sb %s", "rb"},
        {"ours  Ymodem     G -> G", z + " --send G %s", z + " --receive G ."},
        {"mixed Xmodem-1K  F -> rx -c", z + " --send F %s", "rx -c %s"},
        {"mixed Ymodem     G -> rb", z + " --send G %s", "rb"},
    };
    std::printf("%ld MB on a socketpair\n%-34s %9s %9s %9s %12s\n", megabytes, "", "total s", "fixed s", "MB/s", "steady MB/s");
    for (const Row& row : rows) {
      fs::remove_all(recvDir);
      fs::create_directories(recvDir);
      const PairResult small = RunPair(Fill(row.send, "one.bin"), Fill(row.receive, "one.bin"), sendDir, recvDir, std::chrono::seconds(120));
      fs::remove_all(recvDir);
      fs::create_directories(recvDir);
      const PairResult big = RunPair(Fill(row.send, "big.bin"), Fill(row.receive, "big.bin"), sendDir, recvDir, std::chrono::seconds(900));
      const bool ok = big.sender == 0 && big.receiver == 0 &&
                      Slurp(recvDir / "big.bin").compare(0, static_cast<std::size_t>(megabytes) << 20, Slurp(sendDir / "big.bin")) == 0;
      const double mb = static_cast<double>(megabytes);
      std::printf("%-34s %9.2f %9.2f %9.2f %12.2f %s\n", row.name, big.seconds, small.seconds, mb / big.seconds,
                  mb / std::max(0.01, big.seconds - small.seconds), ok ? "" : "FAILED");
      std::fflush(stdout);
    }
  } else {
    std::printf("lrzsz not installed: part one skipped\n");
  }

  if (Have("/usr/bin/socat")) {
    WriteRandom(sendDir / "paced.bin", static_cast<std::size_t>(pacedKb) << 10, 3);
    WriteRandom(sendDir / "small.bin", 16u << 10, 4);
    const bool difference = pacedKb > 16;
    std::printf("\n%ld KB%s through the built-in modem paced at 115200 (11520 bytes/s)\n%-10s %9s %9s %11s %11s\n",
                pacedKb, difference ? " and 16 KB" : "", "protocol", "big s", "16 KB s", "efficiency", "steady eff.");
    // One transfer through the modem; its time, or a negative one when the file did not arrive whole.
    auto paced = [&](const char* letter, const char* file) {
      fs::remove_all(recvDir);
      fs::create_directories(recvDir);
      const bool batch = std::string("ABGIK").find(letter) != std::string::npos;
      const std::uint16_t port = zx::test::FreeLoopbackPort();
      zx::test::LoopbackServer server({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                                       "SYSTEM:cd " + recvDir.string() + " && exec " + z + " --receive " + letter +
                                           (batch ? " ." : std::string(" ") + file) + " 2>/dev/null,nofork"});
      zx::test::WaitForListener(port);
      const auto t0 = Clock::now();
      const pid_t pid = SpawnShell(z + " --com1=modem --modem-init S90=1S37=9 --dial raw:127.0.0.1:" + std::to_string(port) +
                                       " --send " + letter + " " + file + " </dev/null >/dev/null",
                                   -1, sendDir);
      const int code = WaitFor(pid, std::chrono::seconds(900));
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      ::usleep(300000);
      const std::string got = Slurp(recvDir / file);
      const std::string want = Slurp(sendDir / file);
      const bool ok = code == 0 && got.size() >= want.size() && got.compare(0, want.size(), want) == 0;
      return ok ? seconds : -seconds;
    };
    // With 16 KB or less as the big file there is no difference to take: one run each, no steady figure.
    for (const char* letter : {"D", "F", "G", "A", "B", "E", "I", "K"}) {
      const double big = paced(letter, "paced.bin");
      const double small = difference ? paced(letter, "small.bin") : big;
      const double bytes = static_cast<double>(pacedKb) * 1024;
      const double efficiency = bytes / std::abs(big) / 11520.0;
      const bool failed = big < 0 || small < 0;
      if (difference) {
        const double steady = (bytes - 16384.0) / std::max(0.01, std::abs(big) - std::abs(small)) / 11520.0;
        std::printf("%-10s %9.2f %9.2f %10.1f%% %10.1f%% %s\n", letter, std::abs(big), std::abs(small), 100 * efficiency,
                    100 * steady, failed ? "FAILED" : "");
      } else {
        std::printf("%-10s %9.2f %9s %10.1f%% %11s %s\n", letter, std::abs(big), "-", 100 * efficiency, "-",
                    failed ? "FAILED" : "");
      }
      std::fflush(stdout);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
