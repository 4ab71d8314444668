/*
 * Runs the DOS-style file, directory and memory helpers on a virtual machine whose drives C: and
 * D: are host directories under dir_. A test prepares files on the host side, calls a helper with
 * a DOS path, then checks the result, the screen text and Seconds(), the clock that the helpers'
 * waits advance. Exact times therefore tell a retried failure from an immediate one, since a
 * reported error adds 5 seconds of its own. The clock runs on within a test, so later checks
 * compare differences or totals. Helpers that end the program run in a child process through
 * EXPECT_EXIT.
 */
#include "foundation/file_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <cstring>

#include "foundation/abort_path.h"
#include "foundation/memory_chain.h"
#include "foundation/memory_check.h"
#include "foundation/paths.h"
#include "foundation/program_dir.h"
#include "harness/screen_dump.h"
#include "harness/small_tmpfs.h"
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
  // A second process opens the file and denies all sharing, which makes the open below a sharing
  // conflict and not a missing file. The paths differ in case from the host names, as DOS lookup
  // ignores case.
  HoldingProcess holder(dir_ / "c", "C:\\HOME\\USER\\DL\\BUSY.TXT", dos::mode::kReadWrite | dos::mode::kDenyAll);
  ASSERT_TRUE(holder.ok());
  EXPECT_EQ(OpenTextForRead("C:\\HOME\\USER\\DL\\BUSY.TXT"), nullptr);
  EXPECT_EQ(Seconds(), 30.0 + 5.0);  // 30 waits of a second, then the message stays 5 seconds
  EXPECT_NE(ScreenText().find("ERROR: unable to open: C:\\HOME\\USER\\DL\\BUSY.TXT"), std::string::npos)
      << ScreenText();
  // The same path opens once the holder lets go, so the sharing conflict alone caused the failure
  // above.
  holder.Release();
  TextStream* s = OpenTextForRead("C:\\HOME\\USER\\DL\\BUSY.TXT");
  ASSERT_NE(s, nullptr);
  CloseText(s);
}

TEST_F(FileAccessTest, AMissingFileIsSilent) {
  EXPECT_EQ(OpenTextForRead("C:\\HOME\\NOTHERE.TXT"), nullptr);
  EXPECT_EQ(Seconds(), 0.0);
  // The screen text may hold line ends but no other character: a missing file gives no message,
  // unlike one that is held.
  EXPECT_EQ(ScreenText().find_first_not_of('\n'), std::string::npos);
}

TEST_F(FileAccessTest, TextStreamsReadLinesInTextMode) {
  dir_.Write("d/lines.txt", "first\r\nsecond\nlast\x1Aignored");
  TextStream* s = OpenTextForRead("D:\\LINES.TXT");
  ASSERT_NE(s, nullptr);
  // Just large enough for the longest line: "second\n" is 7 characters and the terminating zero
  // makes 8.
  char line[8];
  EXPECT_STREQ(ReadTextLine(s, line, sizeof line), "first\n");
  EXPECT_STREQ(ReadTextLine(s, line, sizeof line), "second\n");
  // Text mode ends the file at the 0x1A byte, so "ignored" is never returned and the next read
  // gives null. CR LF has already become a single "\n" in the first line.
  EXPECT_STREQ(ReadTextLine(s, line, sizeof line), "last");
  EXPECT_EQ(ReadTextLine(s, line, sizeof line), nullptr);
  EXPECT_EQ(CloseText(s), 0);
}

TEST_F(FileAccessTest, CreateInAMissingDirectoryFailsAtOnce) {
  // Only a sharing conflict is worth waiting for.
  EXPECT_EQ(CreateFile("D:\\NODIR\\NEW.TXT"), -1);
  EXPECT_EQ(Seconds(), 5.0);  // only the message's pause
  EXPECT_NE(ScreenText().find("ERROR: unable to create: D:\\NODIR\\NEW.TXT"), std::string::npos);
}

TEST_F(FileAccessTest, WhatIsNotAFileIsReportedAtOnce) {
  // A directory or a FIFO under the name: no half minute of retries, and no read that never returns.
  dir_.MakeDir("d/ZX.CNF");
  // Opening a FIFO for reading normally blocks until a writer comes, so the helper must find out
  // what the name is before it reads.
  ASSERT_EQ(::mkfifo((dir_ / "d/ZX.WIN").c_str(), 0666), 0);
  for (const char* path : {"D:\\ZX.CNF", "D:\\ZX.WIN"}) {
    const double before = Seconds();
    EXPECT_EQ(OpenTextForRead(path), nullptr) << path;
    EXPECT_EQ(Seconds() - before, 5.0) << path;  // the message's pause alone
    EXPECT_NE(ScreenText().find(std::string("ERROR: unable to open: ") + path), std::string::npos) << ScreenText();
    const double beforeCreate = Seconds();
    EXPECT_EQ(CreateFile(path), -1) << path;
    EXPECT_EQ(Seconds() - beforeCreate, 5.0) << path;
  }
}

std::string HostFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<none>";
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  std::fclose(f);
  return out;
}

const std::uint8_t* Data(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST_F(FileAccessTest, AWholeFileReplacesTheOldOneOnlyWhenWritten) {
  dir_.Write("d/ZX.CNF", "old settings\r\n");
  const std::string text(3000, 'n');
  EXPECT_EQ(WriteWholeFile("D:\\ZX.CNF", Data(text), static_cast<long>(text.size())), 0);
  EXPECT_EQ(HostFile(dir_ / "d/ZX.CNF"), text);
  // No ZX.$$$ working file may stay beside the target, after a success here or after the failures
  // in the next tests.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "d/ZX.$$$"));
  // A new file, and an empty one.
  EXPECT_EQ(WriteWholeFile("D:\\SUB\\NEW.DAT", Data(text), 10), 0);
  EXPECT_EQ(HostFile(dir_ / "d/sub/NEW.DAT"), text.substr(0, 10));
  EXPECT_EQ(WriteWholeFile("D:\\SUB\\NEW.DAT", Data(text), 0), 0);
  EXPECT_EQ(HostFile(dir_ / "d/sub/NEW.DAT"), "");
  EXPECT_EQ(Seconds(), 0.0);
}

TEST_F(FileAccessTest, AFailedWholeWriteKeepsTheOldFileAndSaysSo) {
  // A directory where the file should be: the new text is written, but cannot take its place.
  dir_.MakeDir("d/ZX.KEY");
  const std::string text = "new text";
  EXPECT_EQ(WriteWholeFile("D:\\ZX.KEY", Data(text), static_cast<long>(text.size())), -1);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "d/ZX.KEY"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "d/ZX.$$$"));
  EXPECT_NE(ScreenText().find("ERROR: unable to write: D:\\ZX.KEY"), std::string::npos) << ScreenText();
}

TEST_F(FileAccessTest, AFullDiskKeepsTheOldFile) {
  zx::testing::SmallTmpfs disk;
  // Mounting the small file system can fail on the host, so the test is then skipped with the
  // reason instead of failing.
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  machine_.dos().Mount('F', disk.path());
  const std::string old = "old settings\r\n";
  {
    std::FILE* f = std::fopen((disk.path() + "/ZX.CNF").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(old.c_str(), f);
    std::fclose(f);
  }
  // The old file is written and closed before the disk is filled, so its own bytes are already
  // stored. The 8000 new ones then find no room, and the old text must survive because it is not
  // overwritten first.
  disk.Fill();
  const std::string text(8000, 's');
  EXPECT_EQ(WriteWholeFile("F:\\ZX.CNF", Data(text), static_cast<long>(text.size())), -1);
  EXPECT_EQ(HostFile(disk.path() + "/ZX.CNF"), old);
  EXPECT_FALSE(std::filesystem::exists(disk.path() + "/ZX.$$$"));
  EXPECT_NE(ScreenText().find("ERROR: unable to write: F:\\ZX.CNF"), std::string::npos) << ScreenText();
}

TEST_F(FileAccessTest, CreateWithNoFreeHandleFailsAtOnce) {
  while (FreeHandles() > 0) ASSERT_GE(dos::Open("NUL", dos::mode::kRead), 0);
  EXPECT_EQ(CreateFile("D:\\NEW.TXT"), -1);
  EXPECT_EQ(Seconds(), 5.0);  // only the message's pause
  // The handles opened above were not kept, so this call gives them back. The count of 15 also
  // shows that the failed create did not use one up.
  EXPECT_EQ(CloseAllFiles(), 15);
  EXPECT_EQ(FreeHandles(), 15);
}

TEST_F(FileAccessTest, ReadBlockStopsAtTheEndOfTheFile) {
  std::string data(600, '\0');
  // The values repeat only after 256 bytes, as 7 is odd, so a block read from a wrong offset would
  // not compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  dir_.Write("d/six.bin", data);
  const int h = dos::Open("D:\\SIX.BIN", SharedMode(dos::mode::kRead));
  ASSERT_GE(h, 0);
  std::uint8_t buffer[900] = {};
  // Asking for more than the file holds is no error: the short count comes back.
  EXPECT_EQ(ReadBlock(h, buffer, 900), 600);
  EXPECT_EQ(std::memcmp(buffer, data.data(), 600), 0);
  // Origin 1 with distance 0 moves nothing and returns the current position, here right behind the
  // last byte.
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
  // Handle 17 was never opened. The error comes back as a negated DOS code, so a caller can tell
  // it from a byte count.
  EXPECT_EQ(ReadBlock(17, data, 10), -dos::err::kInvalidHandle);
  EXPECT_EQ(Seconds(), 20 * 0.5);
}

TEST_F(FileAccessTest, LockRegionRetriesWhileAnotherProcessHoldsTheRecord) {
  dir_.Write("d/node.bbs", std::string(640, ' '));
  // The holder sees the same host directory as its drive C:. It locks bytes 320 to 639, the second
  // record, and denies nothing, so the open below works and only the lock can conflict.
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
  // A DOS file search writes its result to the current transfer area. The helper must use one of
  // its own and put the caller's back, or a search the caller has under way would be lost; the
  // empty name shows that this one was not touched.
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
  // A bare drive goes to the root, although the current directory on D: was \sub before.
  EXPECT_EQ(ChangeDirectory("D:"), 1);
  EXPECT_EQ(CurrentDirectoryText(), "D:\\");
  // A failed change must leave both drive and directory as they were, also when the path names
  // another drive.
  EXPECT_EQ(ChangeDirectory("C:\\NO\\SUCH"), 0);
  EXPECT_EQ(CurrentDirectoryText(), "D:\\");
  EXPECT_EQ(ChangeDirectory("Q:\\"), 0);
  EXPECT_EQ(CurrentDirectoryText(), "D:\\");
  EXPECT_EQ(ChangeDirectory(""), 1);
  EnterDirectory("C:\\HOME");
  // EnterDirectory keeps the directory it leaves, here the root of D:, in startDir.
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
  // One letter stands for several bits, so the order counts: directory goes before read-only,
  // system before hidden (0x06), hidden before read-only (0x03). The archive bit shows nothing, so
  // 0x21 gives "r" and 0x20 a blank.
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
  // Sizes are in paragraphs of 16 bytes, 64 to a kilobyte. Taking all but 49 * 64 + 1 leaves 49
  // KB, the extra one being the control block of the remaining free block.
  ASSERT_EQ(dos::Allocate(static_cast<std::uint16_t>(free - 49 * 64 - 1), seg, largest), 0);
  ASSERT_EQ(FreeMemoryKilobytes(), 49);
  MemoryCheck(49);  // enough
  // The hook puts the screen out when the program ends, so that EXPECT_EXIT can match the messages
  // shown there.
  machine_.dos().SetTerminateHook(testing::DumpScreenAndExit);
  EXPECT_EXIT(MemoryCheck(50), ::testing::ExitedWithCode(1),
              "Memory left = 49  Memory limit = 50  Stack left = [0-9]+ *\n(.|\n)*"
              "Program aborted!   Out of memory!");
}

TEST_F(FileAccessTest, MemoryChainWalkFindsTheEnvironment) {
  dos::SetEnv("ZXPATH", "C:\\ZX");
  const std::uint32_t env = MemoryChainWalk(true);
  // The word at offset 2Ch of the PSP is the segment of the program's environment. The walk
  // returns it as a far address, segment in the high word and offset 0.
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
  // A memory control block lies one paragraph before the memory it describes, and its first byte
  // must be "M" or "Z". Any other value breaks the chain there.
  pc::Poke8(static_cast<std::uint16_t>(seg - 1), 0, 'X');
  machine_.dos().SetTerminateHook(testing::DumpScreenAndExit);
  // Code 0 is asked for, but the damaged chain turns it into 1.
  EXPECT_EXIT(ExitProgram(0), ::testing::ExitedWithCode(1), "MCB Status=X(.|\n)*Memory Allocation Error!");
}

TEST_F(FileAccessTest, ExitProgramEndsWithTheCode) {
  // A DOS exit code is one byte, so 0x103 ends as 3.
  EXPECT_EXIT(ExitProgram(0x103), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace zx::foundation
