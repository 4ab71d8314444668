#include "foundation/file_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "foundation/abort_path.h"
#include "foundation/memory_chain.h"
#include "foundation/memory_check.h"
#include "foundation/paths.h"
#include "foundation/program_dir.h"
#include "harness/screen_dump.h"
#include "foundation/reporters.h"
#include "foundation_fixture.h"
#include "pc/dos.h"

namespace zx::foundation {
namespace {

using zx::testing::HoldingProcess;
namespace dos = pc::dos;

class FileAccessTest : public zx::testing::VirtualMachineTest {};

TEST_F(FileAccessTest, AFileHeldExclusivelyIsRetriedHalfAMinuteThenReported) {
  dir_.Write("c/HOME/User/DL/busy.txt", "x\n");
  HoldingProcess holder(dir_ / "c", "C:\\HOME\\USER\\DL\\BUSY.TXT", dos::mode::kReadWrite | dos::mode::kDenyAll);
  ASSERT_TRUE(holder.ok());
  EXPECT_EQ(OpenTextForRead("C:\\HOME\\USER\\DL\\BUSY.TXT"), nullptr);
  EXPECT_EQ(Seconds(), 30.0 + 5.0);  // 30 waits of a second, then the message stays 5 seconds
  EXPECT_NE(ScreenText().find("ERROR: unable to open: C:\\HOME\\USER\\DL\\BUSY.TXT"), std::string::npos)
      << ScreenText();
  holder.Release();
  TextStream* s = OpenTextForRead("C:\\HOME\\USER\\DL\\BUSY.TXT");
  ASSERT_NE(s, nullptr);
  CloseText(s);
}

TEST_F(FileAccessTest, AMissingFileIsSilent) {
  EXPECT_EQ(OpenTextForRead("C:\\HOME\\NOTHERE.TXT"), nullptr);
  EXPECT_EQ(Seconds(), 0.0);
  EXPECT_EQ(ScreenText().find_first_not_of('\n'), std::string::npos);
}

TEST_F(FileAccessTest, TextStreamsReadLinesInTextMode) {
  dir_.Write("d/lines.txt", "first\r\nsecond\nlast\x1Aignored");
  TextStream* s = OpenTextForRead("D:\\LINES.TXT");
  ASSERT_NE(s, nullptr);
  char line[8];
  EXPECT_STREQ(ReadTextLine(s, line, sizeof line), "first\n");
  EXPECT_STREQ(ReadTextLine(s, line, sizeof line), "second\n");
  EXPECT_STREQ(ReadTextLine(s, line, sizeof line), "last");
  EXPECT_EQ(ReadTextLine(s, line, sizeof line), nullptr);
  EXPECT_EQ(CloseText(s), 0);
}

TEST_F(FileAccessTest, CreateInAMissingDirectoryIsRetriedAbout31Seconds) {
  EXPECT_EQ(CreateFile("D:\\NODIR\\NEW.TXT"), -1);
  EXPECT_EQ(Seconds(), 31.0 + 5.0);
  EXPECT_NE(ScreenText().find("ERROR: unable to create: D:\\NODIR\\NEW.TXT"), std::string::npos);
}

TEST_F(FileAccessTest, CreateWithNoFreeHandleFailsAtOnce) {
  while (FreeHandles() > 0) ASSERT_GE(dos::Open("NUL", dos::mode::kRead), 0);
  EXPECT_EQ(CreateFile("D:\\NEW.TXT"), -1);
  EXPECT_EQ(Seconds(), 5.0);  // only the message's pause
  EXPECT_EQ(CloseAllFiles(), 15);
  EXPECT_EQ(FreeHandles(), 15);
}

TEST_F(FileAccessTest, ReadBlockStopsAtTheEndOfTheFile) {
  std::string data(600, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  dir_.Write("d/six.bin", data);
  const int h = dos::Open("D:\\SIX.BIN", SharedMode(dos::mode::kRead));
  ASSERT_GE(h, 0);
  std::uint8_t buffer[900] = {};
  EXPECT_EQ(ReadBlock(h, buffer, 900), 600);
  EXPECT_EQ(std::memcmp(buffer, data.data(), 600), 0);
  EXPECT_EQ(dos::Seek(h, 0, 1), 600);
  EXPECT_EQ(CloseFile(h, "D:\\SIX.BIN"), 0);
  EXPECT_LT(CloseFile(h, "D:\\SIX.BIN"), 0);
  EXPECT_NE(ScreenText().find("ERROR: unable to close: D:\\SIX.BIN"), std::string::npos);
}

TEST_F(FileAccessTest, WriteBlockAndAnInvalidHandleGivesUpAfterTwentyRetries) {
  const int h = CreateFile("D:\\OUT.BIN");
  ASSERT_GE(h, 0);
  std::uint8_t data[1300];
  for (std::size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(WriteBlock(h, data, sizeof data), 1300);
  CloseFile(h, "D:\\OUT.BIN");
  EXPECT_EQ(std::filesystem::file_size(dir_ / "d/OUT.BIN"), 1300u);
  EXPECT_EQ(ReadBlock(17, data, 10), -dos::err::kInvalidHandle);
  EXPECT_EQ(Seconds(), 20 * 0.5);
}

TEST_F(FileAccessTest, LockRegionRetriesWhileAnotherProcessHoldsTheRecord) {
  dir_.Write("d/node.bbs", std::string(640, ' '));
  HoldingProcess holder(dir_ / "d", "C:\\NODE.BBS", dos::mode::kReadWrite | dos::mode::kDenyNone, 320, 320);
  ASSERT_TRUE(holder.ok());
  const int h = dos::Open("D:\\NODE.BBS", SharedMode(dos::mode::kReadWrite));
  ASSERT_GE(h, 0);
  LockRegion(h, 0, 320);  // free: at once
  EXPECT_EQ(Seconds(), 0.0);
  LockRegion(h, 320, 320);  // held: 10 attempts, 9 waits of a second
  EXPECT_EQ(Seconds(), 9.0);
  UnlockRegion(h, 0, 320);
  EXPECT_EQ(dos::LockRecord(h, 0, 320), 0);  // it was really unlocked
}

TEST_F(FileAccessTest, FileExistsKeepsTheTransferArea) {
  dir_.Write("d/ZX.CNF", "");
  dos::Dta mine;
  dos::SetDta(&mine);
  EXPECT_TRUE(FileExists("D:\\zx.cnf"));
  EXPECT_TRUE(FileExists("D:\\*.CNF"));
  EXPECT_FALSE(FileExists("D:\\*.DIR"));
  EXPECT_EQ(dos::GetDta(), &mine);
  EXPECT_TRUE(mine.name.empty());
}

TEST_F(FileAccessTest, ChangeDirectoryWithDrivesAndFailures) {
  ASSERT_EQ(ChangeDirectory("d:\\sub"), 1);
  EXPECT_EQ(CurrentDirectoryText(), "D:\\sub");
  ASSERT_EQ(ChangeDirectory("C:\\HOME\\USER\\DL"), 1);
  EXPECT_EQ(CurrentDirectoryText(), "C:\\HOME\\User\\DL");
  EXPECT_EQ(ChangeDirectory("D:"), 1);
  EXPECT_EQ(CurrentDirectoryText(), "D:\\");
  EXPECT_EQ(ChangeDirectory("C:\\NO\\SUCH"), 0);
  EXPECT_EQ(CurrentDirectoryText(), "D:\\");
  EXPECT_EQ(ChangeDirectory("Q:\\"), 0);
  EXPECT_EQ(CurrentDirectoryText(), "D:\\");
  EXPECT_EQ(ChangeDirectory(""), 1);
  EnterDirectory("C:\\HOME");
  EXPECT_EQ(startDir, "D:\\");
  EXPECT_EQ(ShowCurrentDirectory(), 'C');
  EXPECT_NE(ScreenText().find("   Current Directory: C:\\HOME"), std::string::npos);
}

TEST_F(FileAccessTest, PathHelpersAndAttributes) {
  programDir = "C:\\ZX";
  char path[64];
  ProgramPath(path, sizeof path, "ZX.CNF");
  EXPECT_STREQ(path, "C:\\ZX\\ZX.CNF");
  DirectoryFilePath(path, sizeof path, "C:\\ZX", "PHONE");
  EXPECT_STREQ(path, "C:\\ZX\\PHONE.DIR");
  EXPECT_EQ(AttributeChar(0x10 | 0x01), '\\');
  EXPECT_EQ(AttributeChar(0x08), 'v');
  EXPECT_EQ(AttributeChar(0x06), 's');
  EXPECT_EQ(AttributeChar(0x03), 'h');
  EXPECT_EQ(AttributeChar(0x21), 'r');
  EXPECT_EQ(AttributeChar(0x20), ' ');
  ReportCannotAccess("phone.dir");
  EXPECT_NE(ScreenText().find(" ERROR: Cannot access PHONE.DIR"), std::string::npos);
}


TEST_F(FileAccessTest, MemoryCheckWithTooLittleMemoryAbortsWithExitCode1) {
  std::uint16_t seg = 0, largest = 0;
  const std::uint16_t free = dos::LargestFree();
  ASSERT_EQ(dos::Allocate(static_cast<std::uint16_t>(free - 49 * 64 - 1), seg, largest), 0);
  ASSERT_EQ(FreeMemoryKilobytes(), 49);
  MemoryCheck(49);  // enough
  machine_.dos().SetTerminateHook(testing::DumpScreenAndExit);
  EXPECT_EXIT(MemoryCheck(50), ::testing::ExitedWithCode(1),
              "Memory left = 49  Memory limit = 50  Stack left = [0-9]+ *\n(.|\n)*"
              "Program aborted!   Out of memory!");
}

TEST_F(FileAccessTest, MemoryChainWalkFindsTheEnvironment) {
  dos::SetEnv("ZXPATH", "C:\\ZX");
  const std::uint32_t env = MemoryChainWalk(true);
  const std::uint16_t envSegment = pc::Peek16(machine_.dos().Psp(), 0x2C);
  EXPECT_EQ(env, static_cast<std::uint32_t>(envSegment) << 16);
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("MEMORY CONTROL BLOCKS"), std::string::npos);
  EXPECT_NE(screen.find("Type=Kernel"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Type=Env"), std::string::npos);
  EXPECT_NE(screen.find("Type=Prog"), std::string::npos);
  EXPECT_NE(screen.find("MCB Status=Z   Owner's PSP=0000"), std::string::npos);
  EXPECT_NE(screen.find("Mstr Env Addr: 06010000"), std::string::npos) << screen;
}

TEST_F(FileAccessTest, ABrokenMemoryChainIsListedAndEndsTheProgram) {
  std::uint16_t seg = 0, largest = 0;
  ASSERT_EQ(dos::Allocate(10, seg, largest), 0);
  pc::Poke8(static_cast<std::uint16_t>(seg - 1), 0, 'X');
  machine_.dos().SetTerminateHook(testing::DumpScreenAndExit);
  EXPECT_EXIT(ExitProgram(0), ::testing::ExitedWithCode(1), "MCB Status=X(.|\n)*Memory Allocation Error!");
}

TEST_F(FileAccessTest, ExitProgramEndsWithTheCode) {
  EXPECT_EXIT(ExitProgram(0x103), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace zx::foundation
