// Zmodem through the whole program in a real terminal, against lrzsz on loopback: the built-in modem
// dials a socat server whose `sz` starts our receive by itself (ZMRX runs `rz` on the bridged line),
// a name already in the download directory goes to DUPS, a slow sender is accounted in ZX.LOG, and
// Alt-T with Zmodem sends to a remote `rz`.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <random>

#include "e2e/tmux_session.h"
#include "interop/loopback_server.h"

namespace zx::e2e {
namespace {

namespace fs = std::filesystem;

// Runs file transfers between the program in tmux and external tools on loopback, judging them by
// the files on disk as well as by the screen. The fixture builds a scratch tree: prog holds the
// program's files and ZX.CNF, dl and up are its transfer directories, remote and remote-in belong
// to the other side. For a call, a test writes a helper with Script, starts it behind socat with
// Serve and only then types the number with Dial. Two tests put a hanging ZMRX into prog to see
// how a stuck transfer ends.
bool Have(const char* path) { return ::access(path, X_OK) == 0; }

// A file that cannot be opened reads as an empty string, with no error; Gone and WaitForPid build
// on that.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the file is flushed and closed before the function returns and a
// program started next finds it complete.
void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The same seed gives the same bytes in every run, so a failing transfer can be repeated. Only the
// low eight bits of each number are kept, which covers all byte values, control characters
// included.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// A server program as a script, so that names with blanks and ';' reach it whole.
std::string Script(const fs::path& p, const std::string& body) {
  WriteFile(p, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p.string();
}

// Polls until the file has exactly this size; a file still growing, or one that ends up longer,
// does not count. Size says nothing of content, so callers compare the bytes afterwards.
bool WaitForFile(const fs::path& p, std::size_t size, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    if (fs::exists(p, ec) && fs::file_size(p, ec) == size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class ZmodemCall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux() || !Have("/usr/bin/socat") || !Have("/usr/bin/sz") || !Have("/usr/bin/rz") ||
        !Have("/usr/bin/python3"))
      GTEST_SKIP() << "needs tmux, socat, lrzsz and python3";
    char pattern[] = "/tmp/zx-zmodem-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    for (const char* d : {"prog", "dl", "up", "remote", "remote-in"}) fs::create_directories(dir_ / d);
    // The files are copied rather than used in place because tests overwrite ZMRX in prog, which
    // must not change the ones beside the binary.
    const fs::path shipped = fs::path(ZX_BINARY).parent_path() / "share";
    for (const auto& entry : fs::directory_iterator(shipped)) fs::copy(entry.path(), dir_ / "prog" / entry.path().filename());
    // ZX.CNF takes DOS paths: /tmp/x becomes C:\tmp\x. The settings name DL, UP and PROG in
    // capitals, while the directories on disk, where the tests look for results, are lower-case.
    const std::string dos = "C:" + Dos(dir_);
    // 19200: the rate the accounting judges the throttled sender against.
    WriteFile(dir_ / "prog" / "ZX.CNF", "TP=" + dos + "\\DL\r\nUP=" + dos + "\\UP\r\nLG=TRUE\r\nLO=" + dos +
                                            "\\PROG\r\nBA=19200\r\nCK=FALSE\r\n");
  }
  void TearDown() override {
    std::error_code ec;
    // dir_ is still empty when SetUp skipped the test, and then there is nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  static std::string Dos(const fs::path& p) {
    std::string s = p.string();
    for (char& c : s) if (c == '/') c = '\\';
    return s;
  }
  // Serves one call: without socat's fork option the listener takes a single connection, so each
  // call needs a new server. With nofork the program gets the socket itself as its input and
  // output. `program` is pasted into a socat address, where commas and blanks have a meaning,
  // hence the script paths.
  std::unique_ptr<test::LoopbackServer> Serve(std::uint16_t port, const std::string& program, const fs::path& cwd) {
    auto server = std::make_unique<test::LoopbackServer>(std::vector<std::string>{
        "sh", "-c", "cd '" + cwd.string() + "' && exec socat TCP-LISTEN:" + std::to_string(port) +
                        ",bind=127.0.0.1,reuseaddr EXEC:" + program + ",nofork"});
    EXPECT_TRUE(test::WaitForListener(port));
    return server;
  }
  void Dial(TmuxSession& s, std::uint16_t port) {
    // The alarm after a transfer takes the first key that comes.
    for (int i = 0; i < 2; ++i) {
      // If the alarm swallows the "A", the modem sees a stray "T" and the second round still
      // delivers a whole "AT", so the dial command after it starts on a clean line.
      s.SendLiteral("AT");
      s.SendKeys("Enter");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    s.SendLiteral("ATDTraw:127.0.0.1:" + std::to_string(port));
    s.SendKeys("Enter");
  }

  fs::path dir_;
};

// Three calls in one run of the program, and their order counts: the first leaves one.bin in dl,
// which makes the same name a duplicate in the second.
TEST_F(ZmodemCall, AutoStartedDownloadsDuplicatesAccountingAndUpload) {
  const fs::path remote = dir_ / "remote";
  // A shell given this name unquoted would split it at the semicolons and run the middle part; it
  // has to arrive as one plain file name.
  const std::string tricky = "x;rm -rf ~;.zip";
  struct File {
    std::string name;
    std::string bytes;
  } files[] = {{"empty.dat", ""}, {"one.bin", RandomBytes(1, 1)}, {"big.bin", RandomBytes(10 << 20, 2)},
               {tricky, "only a name\n"}};
  std::string names;
  for (const File& f : files) {
    WriteFile(remote / f.name, f.bytes);
    names += " '" + f.name + "'";
  }
  // The "--" ends the options of sz, so whatever follows is taken as a file name.
  const std::string sender = Script(dir_ / "send.sh", "exec sz -q -b --" + names);
  // The second call: one.bin again, and a file sent slowly enough to be rated.
  WriteFile(remote / "slow.txt", RandomBytes(6000, 3));
  // Only the output of sz goes through the throttle; its input is still the socket, so the
  // receiver's answers reach it directly. At most 256 bytes pass every 0.08 s, about 3200 a
  // second, so the 6000 bytes of slow.txt take nearly two seconds.
  const std::string slowSender = Script(
      dir_ / "send-slow.sh",
      "sz -q -b -- one.bin slow.txt | python3 -c 'import os,sys,time\n"
      "while True:\n"
      "    b = os.read(0, 256)\n"
      "    if not b: break\n"
      "    os.write(1, b); time.sleep(0.08)'");
  const std::string receiver = Script(dir_ / "receive.sh", "cd '" + (dir_ / "remote-in").string() + "' && exec rz -q -b");

  TmuxSession s("cd " + dir_.string() + " && TERM=xterm-256color ZXPATH=" + (dir_ / "prog").string() + " " +
                ZX_BINARY);
  ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();

  {
    const std::uint16_t port = test::FreeLoopbackPort();
    auto server = Serve(port, sender, remote);
    Dial(s, port);
    ASSERT_TRUE(s.WaitFor("Zmodem RX:")) << s.Screen();
    ASSERT_TRUE(WaitForFile(dir_ / "dl" / "big.bin", 10 << 20, 60000)) << s.Screen();
    ASSERT_TRUE(s.WaitFor("Zmodem RX: ?? cps.", 20000)) << s.Screen();  // far too fast for 19200 to rate
    // big.bin is the third of four files, so its full size does not show that the last one has
    // arrived. The comparison waits for the end of the call.
    ASSERT_TRUE(s.WaitFor("OFF LINE", 20000)) << s.Screen();
    for (const File& f : files) {
      SCOPED_TRACE(f.name);
      EXPECT_TRUE(ReadFile(dir_ / "dl" / f.name) == f.bytes) << "the bytes differ";
    }
    EXPECT_FALSE(fs::exists(dir_ / "dl" / "ZX$WORK$")) << "the work directory stays";
  }
  {
    const std::uint16_t port = test::FreeLoopbackPort();
    auto server = Serve(port, slowSender, remote);
    Dial(s, port);
    ASSERT_TRUE(s.WaitFor("DUPLICATE: one.bin", 60000)) << s.Screen();
    ASSERT_TRUE(s.WaitFor("cps.\n", 30000)) << s.Screen();
    ASSERT_TRUE(s.WaitFor("OFF LINE", 30000)) << s.Screen();
    EXPECT_TRUE(ReadFile(dir_ / "dl" / "DUPS" / "one.bin") == files[1].bytes);
    EXPECT_TRUE(ReadFile(dir_ / "dl" / "slow.txt") == ReadFile(remote / "slow.txt"));
    const std::string log = ReadFile(dir_ / "prog" / "ZX.LOG");
    // The duplicate counts in the totals: 1 byte of one.bin and 6000 of slow.txt make 2 files and
    // 6001 bytes.
    EXPECT_NE(log.find("  Zmodem RX: 2 FILES  6001 BYTES"), std::string::npos) << log;
    char line[64];
    std::snprintf(line, sizeof line, "    %-12s%9d  DUP", "one.bin", 1);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The carriage return right after the size proves that the line ends there, without the DUP
    // mark that one.bin carries.
    std::snprintf(line, sizeof line, "    %-12s%9d\r", "slow.txt", 6000);
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  {
    WriteFile(dir_ / "up" / "up1.bin", RandomBytes(300000, 4));
    WriteFile(dir_ / "up" / "up2.txt", "two\n");
    const std::uint16_t port = test::FreeLoopbackPort();
    auto server = Serve(port, receiver, dir_);
    Dial(s, port);
    // On line: the elapsed field replaces OFF LINE (an old CONNECT may still be on the screen).
    ASSERT_TRUE(s.WaitFor("\xe2\x94\x82 0:00\xe2\x94\x82")) << s.Screen();
    s.SendKeys("M-t");
    ASSERT_TRUE(s.WaitFor("Select Protocol")) << s.Screen();
    s.SendKeys("z");
    ASSERT_TRUE(s.WaitFor("Zmodem selected.")) << s.Screen();
    // One entry names both files, separated by a semicolon.
    s.SendLiteral("up1.bin;up2.txt");
    s.SendKeys("Enter");
    ASSERT_TRUE(WaitForFile(dir_ / "remote-in" / "up2.txt", 4, 30000)) << s.Screen();
    ASSERT_TRUE(WaitForFile(dir_ / "remote-in" / "up1.bin", 300000, 30000)) << s.Screen();
    EXPECT_TRUE(ReadFile(dir_ / "remote-in" / "up1.bin") == ReadFile(dir_ / "up" / "up1.bin"));
    EXPECT_TRUE(ReadFile(dir_ / "remote-in" / "up2.txt") == "two\n");
    EXPECT_TRUE(s.WaitFor("Zmodem TX:")) << s.Screen();
  }
  // The exit question is left unanswered; the session's destructor ends the tmux server.
  s.SendKeys("M-x");
}

// No modem and no dialling: sz is itself the program on the line, and the test types nothing
// before the file is complete. The single quotes keep the whole option, blanks included, one shell
// word.
TEST_F(ZmodemCall, AnExecLineWhoseSzStartsTheReceive) {
  const std::string data = RandomBytes(1 << 20, 6);
  WriteFile(dir_ / "remote" / "e1.bin", data);
  TmuxSession s("cd " + dir_.string() + " && TERM=xterm-256color ZXPATH=" + (dir_ / "prog").string() + " " +
                ZX_BINARY + " '--com1=exec:sz -q -b " + (dir_ / "remote" / "e1.bin").string() + "'");
  ASSERT_TRUE(WaitForFile(dir_ / "dl" / "e1.bin", data.size(), 60000)) << s.Screen();
  ASSERT_TRUE(s.WaitFor("Zmodem RX: ?? cps.", 20000)) << s.Screen();
  EXPECT_TRUE(ReadFile(dir_ / "dl" / "e1.bin") == data);
  EXPECT_FALSE(fs::exists(dir_ / "dl" / "ZX$WORK$"));
  s.SendKeys("M-x");
}

// Unlike the Zmodem download, the receive is started by hand with Alt-R, after the call is up.
TEST_F(ZmodemCall, KermitBothWaysWithGkermitOnTheRemoteSide) {
  if (!Have("/usr/bin/gkermit")) GTEST_SKIP() << "needs gkermit";
  const fs::path remote = dir_ / "remote";
  const std::string data = RandomBytes(200000, 5);
  WriteFile(remote / "k1.bin", data);
  WriteFile(remote / "k2.txt", "kermit\n");
  const std::string sender = Script(dir_ / "ksend.sh", "exec gkermit -X -q -P -i -s k1.bin k2.txt");
  const std::string receiver =
      Script(dir_ / "kreceive.sh", "cd '" + (dir_ / "remote-in").string() + "' && exec gkermit -X -q -P -i -r");

  TmuxSession s("cd " + dir_.string() + " && TERM=xterm-256color ZXPATH=" + (dir_ / "prog").string() + " " +
                ZX_BINARY);
  ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();
  {
    const std::uint16_t port = test::FreeLoopbackPort();
    auto server = Serve(port, sender, remote);
    Dial(s, port);
    ASSERT_TRUE(s.WaitFor("\xe2\x94\x82 0:00\xe2\x94\x82")) << s.Screen();
    s.SendKeys("M-r");
    ASSERT_TRUE(s.WaitFor("Select Protocol")) << s.Screen();
    s.SendKeys("k");
    ASSERT_TRUE(s.WaitFor("Kermit selected.")) << s.Screen();
    s.SendKeys("Enter");  // a batch row asks no name
    // k2.txt is sent last, so it gets the long wait; once it has its 7 bytes, k1.bin should
    // already be there.
    ASSERT_TRUE(WaitForFile(dir_ / "dl" / "k2.txt", 7, 60000)) << s.Screen();
    ASSERT_TRUE(WaitForFile(dir_ / "dl" / "k1.bin", data.size(), 30000)) << s.Screen();
    EXPECT_TRUE(ReadFile(dir_ / "dl" / "k1.bin") == data);
    EXPECT_TRUE(ReadFile(dir_ / "dl" / "k2.txt") == "kermit\n");
    ASSERT_TRUE(s.WaitFor("Kermit RX:")) << s.Screen();
    // The first call must be over before the next is dialled, or the wait for the 0:00 field below
    // could be met by the old one.
    ASSERT_TRUE(s.WaitFor("OFF LINE", 30000)) << s.Screen();
  }
  {
    WriteFile(dir_ / "up" / "ku.bin", data);
    const std::uint16_t port = test::FreeLoopbackPort();
    auto server = Serve(port, receiver, dir_);
    Dial(s, port);
    ASSERT_TRUE(s.WaitFor("\xe2\x94\x82 0:00\xe2\x94\x82")) << s.Screen();
    s.SendKeys("M-t");
    ASSERT_TRUE(s.WaitFor("Select Protocol")) << s.Screen();
    s.SendKeys("k");
    ASSERT_TRUE(s.WaitFor("Kermit selected.")) << s.Screen();
    s.SendLiteral("ku.bin");
    s.SendKeys("Enter");
    ASSERT_TRUE(WaitForFile(dir_ / "remote-in" / "ku.bin", data.size(), 60000)) << s.Screen();
    EXPECT_TRUE(ReadFile(dir_ / "remote-in" / "ku.bin") == data);
  }
  s.SendKeys("M-x");
}

// ZMRX that writes what it has so far, then hangs: its process group has a child of its own.
constexpr const char* kHangingReceiver =
    "printf 'so far' > partial.txt\n"
    "echo $$ > \"$ZXPATH/hang.pid\"\n"
    "sleep 1000\n"
    "echo never > never.txt\n";

// True once the process has ended, whether or not its parent has collected it; a pid without a
// /proc entry counts as gone.
bool Gone(pid_t pid) {
  // Ended (perhaps waiting for its parent, which we ended too): not running and not sleeping.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The line reads like "1234 (sh) S 1 ...", with the state two places after the bracket that
  // closes the name. The search runs from the end because a name may contain a bracket itself.
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
}

// Waits up to 15 s for some content, not just for the file: the shell creates it empty before echo
// writes the number. After a timeout the empty text turns into 0, which callers must reject.
pid_t WaitForPid(const fs::path& p) {
  std::error_code ec;
  for (int i = 0; i < 150 && (!fs::exists(p, ec) || fs::file_size(p, ec) == 0); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return static_cast<pid_t>(std::atol(ReadFile(p).c_str()));
}

// Both rounds run over the same call, so the second also shows that the first cancel left the line
// and the program usable.
TEST_F(ZmodemCall, AHangingProtocolProgramEndsOnEscAndTheCallGoesOn) {
  // The remote echoes: after the cancel, what is typed comes back over the same call.
  const std::uint16_t port = test::FreeLoopbackPort();
  auto server = Serve(port, Script(dir_ / "echo.sh", "exec cat"), dir_);
  TmuxSession s("cd " + dir_.string() + " && TERM=xterm-256color ZXPATH=" + (dir_ / "prog").string() + " " +
                ZX_BINARY);
  ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();
  Dial(s, port);
  ASSERT_TRUE(s.WaitFor("\xe2\x94\x82 0:00\xe2\x94\x82")) << s.Screen();
  // One that ends on SIGTERM, and one that ignores it (its sleep too) and is killed after the grace.
  for (const char* ignoreTerm : {"", "trap '' TERM\n"}) {
    SCOPED_TRACE(ignoreTerm);
    std::error_code ec;
    // A pid file left from the first round would be read at once and give the old, ended process;
    // an old partial.txt would pass the later check without a new one being written.
    fs::remove(dir_ / "prog" / "hang.pid", ec);
    fs::remove(dir_ / "dl" / "partial.txt", ec);
    Script(dir_ / "prog" / "ZMRX", std::string(ignoreTerm) + kHangingReceiver);
    s.SendKeys("M-r");
    ASSERT_TRUE(s.WaitFor("Select Protocol")) << s.Screen();
    s.SendKeys("z");
    ASSERT_TRUE(s.WaitFor("Zmodem selected.")) << s.Screen();
    s.SendKeys("Enter");
    const pid_t pid = WaitForPid(dir_ / "prog" / "hang.pid");
    ASSERT_GT(pid, 0) << s.Screen();
    // The script must still be alive after a pause, otherwise its end could not be put down to the
    // Esc that follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Gone(pid));
    s.SendKeys("Escape");
    ASSERT_TRUE(s.WaitFor("Zmodem RX: Cancelled.", 10000)) << s.Screen();
    EXPECT_TRUE(Gone(pid));
    EXPECT_EQ(ReadFile(dir_ / "dl" / "partial.txt"), "so far");
    // Had only the sleep been ended, the shell would have gone on to write never.txt; its absence
    // shows that the script stopped as well.
    EXPECT_FALSE(fs::exists(dir_ / "dl" / "never.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "dl" / "ZX$WORK$")) << "the work directory stays";
    // Still on line, and the terminal takes keys again.
    const std::string mark = std::string("still-here-") + (ignoreTerm[0] != '\0' ? "2" : "1");
    // The mark differs per round, so the echo of the first cannot satisfy the wait in the second.
    s.SendLiteral(mark);
    ASSERT_TRUE(s.WaitFor(mark)) << s.Screen();
    EXPECT_EQ(s.Screen().find("OFF LINE"), std::string::npos) << s.Screen();
    s.SendKeys("Enter");
  }
  s.SendKeys("M-x");
}

TEST_F(ZmodemCall, AHangingProtocolProgramEndsWhenTheCarrierDrops) {
  Script(dir_ / "prog" / "ZMRX", kHangingReceiver);
  // The remote hangs up once the protocol program runs.
  const fs::path pidFile = dir_ / "prog" / "hang.pid";
  const std::uint16_t port = test::FreeLoopbackPort();
  // The script waits until hang.pid has content, then half a second more, and exits. That closes
  // the connection while ZMRX is surely in its sleep, not before it has started.
  auto server = Serve(port, Script(dir_ / "hangup.sh", "while [ ! -s '" + pidFile.string() +
                                                           "' ]; do sleep 0.1; done; sleep 0.5"), dir_);
  TmuxSession s("cd " + dir_.string() + " && TERM=xterm-256color ZXPATH=" + (dir_ / "prog").string() + " " +
                ZX_BINARY);
  ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();
  Dial(s, port);
  ASSERT_TRUE(s.WaitFor("\xe2\x94\x82 0:00\xe2\x94\x82")) << s.Screen();
  s.SendKeys("M-r");
  ASSERT_TRUE(s.WaitFor("Select Protocol")) << s.Screen();
  s.SendKeys("z");
  ASSERT_TRUE(s.WaitFor("Zmodem selected.")) << s.Screen();
  s.SendKeys("Enter");
  const pid_t pid = WaitForPid(pidFile);
  ASSERT_GT(pid, 0) << s.Screen();
  ASSERT_TRUE(s.WaitFor("Carrier Loss", 15000)) << s.Screen();
  EXPECT_TRUE(Gone(pid));
  // What had been received before the carrier dropped is kept in dl, just as after a cancel with
  // Esc.
  EXPECT_EQ(ReadFile(dir_ / "dl" / "partial.txt"), "so far");
  EXPECT_FALSE(fs::exists(dir_ / "dl" / "ZX$WORK$")) << "the work directory stays";
  s.SendKeys("Space");  // ends the alarm
  ASSERT_TRUE(s.WaitFor("OFF LINE", 10000)) << s.Screen();
  // The program goes on: the dialog opens again.
  s.SendKeys("M-r");
  EXPECT_TRUE(s.WaitFor("Select Protocol")) << s.Screen();
  // Closes the dialog first, so that Alt-X goes to the terminal.
  s.SendKeys("Escape");
  s.SendKeys("M-x");
}

}  // namespace
}  // namespace zx::e2e
