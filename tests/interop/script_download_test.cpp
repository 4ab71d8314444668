// A script downloads with Ymodem from lrzsz `sb`, in real time: the whole program (headless) runs a
// script named on its command line that dials a loopback board through the built-in modem and CALLs
// the shipped YMDOWN.SCR, which waits for the board's prompt, asks for the download and receives.
// The files must arrive byte for byte, and the script reports %FAIL back to the board.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "interop/loopback_server.h"

namespace zx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Have(const char* path) { return ::access(path, X_OK) == 0; }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

std::string Dos(const fs::path& p) {
  std::string s = "C:" + p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The board: a prompt, the download command read up to the carriage return a terminal sends, the
// sender, then the answer of the caller's script ("result=..."), kept in result.txt.
constexpr const char* kBoard = R"(#!/bin/sh
readcr() {
  line=''
  while :; do
    c=$(dd bs=1 count=1 2>/dev/null | od -An -c | tr -d ' ')
    if [ "$c" = '\r' ] || [ -z "$c" ]; then break; fi
    line="$line$c"
  done
}
printf 'Test Board\r\nYour command: '
readcr
if [ "$line" != D ]; then printf '\r\nUnknown command [%s]\r\n' "$line"; exit 1; fi
printf '\r\nPlease start your Ymodem receive now.\r\n'
SENDER
printf '\r\nsb said %s\r\n' "$?"
# The question again every two seconds (a receiver that was cancelled drops what comes meanwhile); what
# it still sends after a failed transfer may come before the answer.
( while :; do sleep 2; printf 'Your answer: '; done ) &
asker=$!
while readcr; do
  case "$line" in *result=*) break ;; esac
  [ -z "$c" ] && break
done
kill $asker
printf 'result=%s\n' "${line##*result=}" > ../result.txt
printf 'bye\r\n'
sleep 5
)";

class ScriptDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("/usr/bin/sb") || !Have("/usr/bin/socat")) GTEST_SKIP() << "needs lrzsz and socat";
    char pattern[] = "/tmp/zx-scrdl-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    for (const char* d : {"prog", "dl", "board"}) fs::create_directories(dir_ / d);
    // The program directory as shipped (YMDOWN.SCR among its files), with a download directory set.
    const fs::path shipped = fs::path(ZX_BINARY).parent_path() / "share";
    for (const auto& entry : fs::directory_iterator(shipped)) fs::copy(entry.path(), dir_ / "prog" / entry.path().filename());
    WriteFile(dir_ / "prog" / "ZX.CNF", "TP=" + Dos(dir_ / "dl") + "\r\nBA=115200\r\nMB=115200\r\n");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Runs the program with the board's sender command; its exit code (-1 when it had to be killed).
  int Call(const std::string& sender) {
    std::string board = kBoard;
    board.replace(board.find("SENDER"), 6, sender);
    WriteFile(dir_ / "board.sh", board);
    ::chmod((dir_ / "board.sh").c_str(), 0755);
    const std::uint16_t port = FreeLoopbackPort();
    LoopbackServer server({"sh", "-c", "cd '" + (dir_ / "board").string() + "' && exec socat TCP-LISTEN:" +
                                           std::to_string(port) + ",bind=127.0.0.1,reuseaddr EXEC:" +
                                           (dir_ / "board.sh").string() + ",nofork"});
    EXPECT_TRUE(WaitForListener(port));
    // FAIL is read before the next WAIT sets it again; the board is answered once its sender is done.
    WriteFile(dir_ / "prog" / "T.SCR", "DIAL raw:127.0.0.1:" + std::to_string(port) +
                                           "\r\nCALL YMDOWN\r\nV5 = %FAIL\r\nWAIT 60 FOR \"answer:\"\r\n"
                                           "SENDLN \"result=\" %5\r\nWAIT 20 FOR bye\r\nEND\r\nEXIT\r\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
      ::setenv("ZXPATH", (dir_ / "prog").c_str(), 1);
      ::execl(ZX_BINARY, "zxpulse", "--ui=headless", "--com1=modem", "T", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + 150s;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::this_thread::sleep_for(50ms);
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }

  std::string Result() {
    std::string text = ReadFile(dir_ / "result.txt");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  fs::path dir_;
};

TEST_F(ScriptDownload, TheShippedScriptReceivesEveryFileWholeAndFailReadsZero) {
  unsigned seed = 1;
  for (std::size_t size : {0, 1, 127, 128, 129, 1024, 1025, 70000})
    WriteFile(dir_ / "board" / ("f" + std::to_string(size) + ".bin"), RandomBytes(size, seed++));
  struct Case {
    const char* sb;  // 1K blocks, or 128-byte blocks
    std::vector<std::size_t> sizes;
  } cases[] = {{"sb -k", {0, 1, 127, 128, 129, 1024, 1025, 70000}}, {"sb", {0, 127, 129, 70000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sb);
    for (const auto& entry : fs::directory_iterator(dir_ / "dl")) fs::remove(entry.path());
    fs::remove(dir_ / "result.txt");
    std::string names;
    for (std::size_t size : c.sizes) names += " f" + std::to_string(size) + ".bin";
    ASSERT_EQ(Call(c.sb + names), 0);
    EXPECT_EQ(Result(), "result=0");
    for (std::size_t size : c.sizes) {
      const std::string name = "f" + std::to_string(size) + ".bin";
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(dir_ / "dl" / name));
      EXPECT_TRUE(ReadFile(dir_ / "dl" / name) == ReadFile(dir_ / "board" / name)) << "the bytes differ";
    }
  }
}

TEST_F(ScriptDownload, ASenderThatGivesUpSetsFail) {
  constexpr std::size_t kSize = 64u << 20;
  WriteFile(dir_ / "board" / "big.bin", RandomBytes(kSize, 7));
  // The sender is stopped a few seconds into the file (the receiver asks for the data a second after
  // the header; the whole file takes much longer) and cancels the transfer as it goes. (An
  // asynchronous command of sh reads /dev/null unless told otherwise.)
  ASSERT_EQ(Call("exec 3<&0; sb -k big.bin <&3 & pid=$!; sleep 3; kill $pid; wait $pid"), 0);
  EXPECT_EQ(Result(), "result=1");
  ASSERT_TRUE(fs::exists(dir_ / "dl" / "big.bin")) << "the transfer had begun";
  EXPECT_LT(fs::file_size(dir_ / "dl" / "big.bin"), kSize);
}

// A sender that dies without a word (no cancel) leaves the receiver counting errors on what the board
// says next; with no one at a keyboard the transfer gives up instead of asking whether to go on.
TEST_F(ScriptDownload, ASenderThatVanishesSetsFail) {
  constexpr std::size_t kSize = 64u << 20;
  WriteFile(dir_ / "board" / "big.bin", RandomBytes(kSize, 7));
  ASSERT_EQ(Call("exec 3<&0; sb -k big.bin <&3 & pid=$!; sleep 3; kill -KILL $pid; wait $pid"), 0);
  EXPECT_EQ(Result(), "result=1");
  EXPECT_LT(fs::file_size(dir_ / "dl" / "big.bin"), kSize);
}

}  // namespace
}  // namespace zx::test
