/*
 * Fills a real PID_FILE.BBS with a known byte, lets SetNodeStatus update one record, and compares
 * the raw bytes afterwards. LR gives the directory, LN picks the record and LD is the name stored
 * in it, so these settings are in place before the call. The tests that inspect the contents call
 * CloseNodeFile before they read the file back. A byte that still has the fill value is one the
 * update left alone.
 */
#include "core/node_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/config_record.h"
#include "host/workstation.h"
#include "pc/pc.h"
#include "serial/modem_control.h"

namespace zx::core {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class NodeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/zx-node-XXXXXX";
    dir = ::mkdtemp(pattern);
    pc::SetCurrentMachine(&station.machine());
    // The settings and the call state are globals shared by the tests. LR is set after the reset,
    // which would otherwise wipe it, and it takes the DOS form of the host directory.
    config::settings = config::ConfigRecord{};
    config::settings.LR = station.machine().dos().HostToDos(dir);
    serial::call = serial::CallState{};
  }
  void TearDown() override {
    CloseNodeFile();
    pc::SetCurrentMachine(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::string file() const { return dir + "/PID_FILE.BBS"; }

  // The station keeps using the clock, so the clock is declared first: it is built before the
  // station and destroyed after it.
  pc::VirtualClock clock;
  host::Workstation station{clock, &clock};
  std::string dir;
};

TEST_F(NodeFileTest, OnlyThisNodesRecordChanges) {
  const std::string before(5 * kNodeRecordSize, '\xAA');
  std::ofstream(file(), std::ios::binary) << before;
  config::settings.LN = 2;
  config::settings.LD = "NODE-NINE";  // nine characters, the longest LD allows
  SetNodeStatus(3, "TERMINAL MODE");
  CloseNodeFile();
  const std::string after = ReadAll(file());
  ASSERT_EQ(after.size(), before.size());
  // With records of 320 bytes, LN=2 covers offsets 640 to 959; everything before and after must be
  // unchanged.
  EXPECT_EQ(after.substr(0, 640), before.substr(0, 640));
  EXPECT_EQ(after.substr(960), before.substr(960));
  const std::string r = after.substr(640, kNodeRecordSize);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r.substr(2, 9), "NODE-NINE");
  EXPECT_EQ(r[11], '\0') << "a 9-character name has its NUL at offset 11";
  // The explicit length keeps the NUL in the expected string: 8 characters and the NUL fill
  // offsets 22 to 30.
  EXPECT_EQ(r.substr(22, 9), std::string("ZX Pulse\0", 9));
  EXPECT_EQ(r.substr(36, 14), std::string("TERMINAL MODE\0", 14));
  EXPECT_EQ(r[68], '\0');
  EXPECT_EQ(r[12], '\xAA') << "bytes the program does not own are kept";
  EXPECT_EQ(r[100], '\0');
  EXPECT_EQ(r[101], '\xAA');
  EXPECT_EQ(r[164], '\0');
}

TEST_F(NodeFileTest, AShortFileGrowsToHoldTheRecordWrittenFromAClearedBuffer) {
  std::ofstream(file(), std::ios::binary) << std::string(100, '\x55');
  config::settings.LN = 1;
  SetNodeStatus(0, "INACTIVE");
  CloseNodeFile();
  const std::string after = ReadAll(file());
  // Record 1 spans offsets 320 to 639, so the 100-byte file must grow to 640.
  ASSERT_EQ(after.size(), 2u * kNodeRecordSize);
  const std::string r = after.substr(kNodeRecordSize);
  EXPECT_EQ(r.substr(36, 9), std::string("INACTIVE\0", 9));
  // This is offset 520 of the file, past its old end, so the zero comes from the cleared buffer.
  EXPECT_EQ(r[200], '\0');
}

TEST_F(NodeFileTest, NoFileNoRecordAndNoLanPathNothing) {
  config::settings.LN = 0;
  SetNodeStatus(3, "TERMINAL MODE");
  EXPECT_FALSE(std::filesystem::exists(file())) << "the file is never created";
  std::ofstream(file(), std::ios::binary) << "";
  // The file exists now, so only the empty LR can keep the record from being written.
  config::settings.LR.clear();
  SetNodeStatus(3, "TERMINAL MODE");
  EXPECT_EQ(std::filesystem::file_size(file()), 0u);
}

TEST_F(NodeFileTest, TwoProcessesUpdatingTheirRecordsAtOnceLoseNothing) {
  std::string pattern(2 * kNodeRecordSize, '\x77');
  std::ofstream(file(), std::ios::binary) << pattern;
  pid_t children[2];
  for (int node = 0; node < 2; ++node) {
    children[node] = ::fork();
    if (children[node] == 0) {
      pc::VirtualClock childClock;
      host::Workstation childStation(childClock, &childClock);
      pc::SetCurrentMachine(&childStation.machine());
      config::settings.LN = static_cast<std::int16_t>(node);
      config::settings.LD = node == 0 ? "ALPHA" : "BETA";
      // The last pass has i = 999, which is odd, so both nodes finish with status 0 and INACTIVE.
      for (int i = 0; i < 1000; ++i) SetNodeStatus(i % 2 ? 0 : 3, i % 2 ? "INACTIVE" : "TERMINAL MODE");
      CloseNodeFile();
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string after = ReadAll(file());
  ASSERT_EQ(after.size(), pattern.size());
  for (int node = 0; node < 2; ++node) {
    const std::string r = after.substr(static_cast<std::size_t>(node) * kNodeRecordSize, kNodeRecordSize);
    EXPECT_EQ(r[0], 0) << node;  // the last update of each was INACTIVE
    // BETA and its NUL take five bytes; the sixth still has the fill value, as the rest of the
    // name field is not cleared.
    EXPECT_EQ(r.substr(2, 6), node == 0 ? std::string("ALPHA\0", 6) : std::string("BETA\0\x77", 6)) << node;
    EXPECT_EQ(r.substr(36, 9), std::string("INACTIVE\0", 9)) << node;
    EXPECT_EQ(r.substr(200, 20), std::string(20, '\x77')) << "the other programs' bytes survive, node " << node;
  }
}

}  // namespace
}  // namespace zx::core
