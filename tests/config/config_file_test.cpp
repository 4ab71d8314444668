// LoadConfig and SaveConfig against an in-memory file layer.
#include <string>

#include <gtest/gtest.h>

#include "config/config_defaults.h"
#include "config/config_file.h"
#include "config/config_text.h"
#include "config_test_support.h"

namespace zx::config {
namespace {

using testing::FakeConfigFiles;
using testing::FirstRunLines;
using testing::JoinCrLf;

class ConfigFile : public ::testing::Test {
 protected:
  // The settings, the derived values and the file name are shared by the whole program, so each
  // test has to start them afresh or it would see what the one before left.
  void SetUp() override {
    InitDefaults(settings, DefaultPaths{"C:\\ZX\\", "", false, false});
    derived = DerivedSettings{};
    configFileName = "ZX.CNF";
  }
  FakeConfigFiles files;
};

TEST_F(ConfigFile, FirstRunCreatesTheFileFromTheDefaults) {
  LoadConfig("ZX.CNF", files);
  ASSERT_EQ(files.writes, std::vector<std::string>{"ZX.CNF"});
  const std::string& text = files.files["ZX.CNF"];
  // Searching backwards from position 0 can match only at the start, so this checks how the file
  // begins.
  EXPECT_EQ(text.rfind("CM=1\r\nST=1\r\nDA=8\r\nPA=0\r\nSR=FALSE\r\nBA=1200\r\nLB=300\r\nMB=19200\r\nCS=FALSE\r\n"
                       "RS=FALSE\r\nCL=16\r\n",
                       0),
            0u);
  const std::string last = "RC=18,18,CONNECT 19200/ARQ\r\n";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  EXPECT_EQ(text, JoinCrLf(FirstRunLines()));
}

TEST_F(ConfigFile, LoadReadsTheNamedFileAndSaveWritesItBack) {
  files.files["BBS.CNF"] = "CM=2\r\nVT=vt52\r\nEQ=answer\r\n";
  LoadConfig("BBS.CNF", files);
  // Only a missing file is created on loading; one that was read is not written back.
  EXPECT_TRUE(files.writes.empty());
  EXPECT_EQ(configFileName, "BBS.CNF");
  EXPECT_EQ(settings.CM, 2);
  EXPECT_EQ(settings.VT, "VT52");
  // Loading also brings the derived values up to date, so VT=vt52 gives mode 2 without a separate
  // call.
  EXPECT_EQ(derived.emulationMode, 2);

  settings.EQ = "changed";
  EXPECT_EQ(SaveConfig(files), 0);
  // SaveConfig takes no name: it writes to the one LoadConfig stored.
  EXPECT_EQ(files.writes, std::vector<std::string>{"BBS.CNF"});
  EXPECT_NE(files.files["BBS.CNF"].find("\r\nEQ=changed\r\n"), std::string::npos);
  EXPECT_EQ(files.files["BBS.CNF"], FormatConfigText(settings));
}

TEST_F(ConfigFile, LoadOverlaysOnlyTheKeysTheFileHolds) {
  // Differs from the default ATDT, so a load that first reset the record would be noticed.
  settings.PR = "ATDP";
  files.files["ZX.CNF"] = "CM=3\r\n";
  LoadConfig("ZX.CNF", files);
  EXPECT_EQ(settings.CM, 3);
  EXPECT_EQ(settings.PR, "ATDP");
}

TEST_F(ConfigFile, AFileThatExistsButCannotBeReadIsNotOverwritten) {
  files.files["ZX.CNF"] = "CM=4\r\n";
  // The fake now answers Failed instead of Missing. Treating the two alike would replace the
  // user's file with defaults.
  files.unreadable.insert("ZX.CNF");
  LoadConfig("ZX.CNF", files);
  EXPECT_TRUE(files.writes.empty());
  EXPECT_EQ(files.files["ZX.CNF"], "CM=4\r\n");
  EXPECT_EQ(settings.CM, 1);
}

TEST_F(ConfigFile, FailedSaveReportsFailureAndKeepsTheRecord) {
  files.writesFail = true;
  settings.CM = 2;
  const ConfigRecord before = settings;
  // A failed save returns 1, a good one 0.
  EXPECT_EQ(SaveConfig(files), 1);
  EXPECT_EQ(settings, before);
  LoadConfig("ZX.CNF", files);  // missing, and the creation fails: still no crash, defaults kept
  EXPECT_EQ(settings, before);
}

TEST_F(ConfigFile, LongConfigurationNamesAreKeptWhole) {
  // A script may name a configuration of 13 characters, so the file name with ".CNF" is longer still.
  LoadConfig("ABCDEFGHIJKLM.CNF", files);
  // All 17 characters survive, well past the 8.3 form of a DOS name.
  EXPECT_EQ(configFileName, "ABCDEFGHIJKLM.CNF");
  EXPECT_EQ(files.writes, std::vector<std::string>{"ABCDEFGHIJKLM.CNF"});
}

TEST_F(ConfigFile, LoadAppliesWhatTheFileSays) {
  files.files["ZX.CNF"] = "CM=2\r\n";
  LoadConfig("ZX.CNF", files);
  EXPECT_EQ(settings.CM, 2);
}

}  // namespace
}  // namespace zx::config
