/*
 * Exercises the DOS kernel against real host files. The fixture mounts two scratch directories as
 * C: and D:, and the tests then call the kernel as a DOS program would, checking both its results
 * and what happened on the host. Calls return zero, a handle or a count on success and a negated
 * DOS error on failure, with further detail kept in the extended error. Sharing and record locks
 * are also tested against a second process with its own kernel, and the memory tests look straight
 * into the emulated RAM.
 */
#include "pc/dos/dos_kernel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "harness/small_tmpfs.h"
#include "pc/dos_test_support.h"

namespace zx::pc::dos {
namespace {

using zx::testing::HoldingProcess;
using zx::testing::ScratchDir;

// The span only points into the string. A temporary made from a literal lives until the end of the
// full expression, so use the result directly in a call and don't store it.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class DosKernelTest : public ::testing::Test {
 protected:
  // The kernel works in this 1 MiB of memory and with this clock rather than in copies, so both
  // are declared before it: members are built in declaration order and destroyed in reverse.
  DosKernelTest() : memory_(1 << 20), dos_(clock_, memory_) {
    dir_.MakeDir("home/User/DL");
    dir_.MakeDir("d/sub");
    dir_.Write("home/User/DL/file.txt", "hello");
    // Lies beside the mounted directories, not in them, so it is the target for paths that try to
    // climb out with "..".
    dir_.Write("outside.txt", "secret");
    dos_.Mount('C', dir_.path() + "/home");
    dos_.Mount('D', dir_.path() + "/d");
  }
  std::string ReadAll(int h) {
    std::string out;
    std::uint8_t buf[64];
    // Stops at zero or at a negative error alike, so a failed read looks like the end of the file
    // and shows up only as missing text.
    for (long n; (n = dos_.Read(h, buf)) > 0;) out.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    return out;
  }

  ScratchDir dir_;
  VirtualClock clock_;
  std::vector<std::uint8_t> memory_;
  DosKernel dos_;
};

TEST_F(DosKernelTest, UpperCasePathsResolveAgainstTheHostWhateverItsCase) {
  const int h = dos_.Open("C:\\USER\\DL\\FILE.TXT", mode::kRead | mode::kDenyNone);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ReadAll(h), "hello");
  EXPECT_EQ(dos_.Close(h), 0);
  ASSERT_EQ(dos_.ChangeDirectory("c:/user/dl"), 0);
  std::string cwd;
  // Drive numbers count from A as 1, so 3 is C:. The answer has no drive letter or leading
  // backslash, and uses the host's spelling rather than the one given to ChangeDirectory.
  ASSERT_EQ(dos_.GetCurrentDirectory(3, cwd), 0);
  EXPECT_EQ(cwd, "User\\DL");
  EXPECT_GE(dos_.Open("FILE.TXT", mode::kRead), 0);  // relative to the current directory
  EXPECT_EQ(dos_.HostToDos(dir_.path() + "/home/User"), "C:\\User");
}

TEST_F(DosKernelTest, BadPathsGetDosErrorsAndNeverLeaveTheMount) {
  // The error depends on where the path fails. A bad or missing last part is a missing file
  // (USER\A<B), while a bad earlier part is a missing path (US|ER\X). Climbing above the root is
  // refused, not clamped to the root, and a part of 300 characters counts as a bad path.
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {"C:\\" + std::string(300, 'A'), err::kPathNotFound},
      {"C:\\USER\\A<B", err::kFileNotFound},
      {"C:\\US|ER\\X", err::kPathNotFound},
      {"C:\\..\\outside.txt", err::kPathNotFound},
      {"C:\\USER\\..\\..\\outside.txt", err::kPathNotFound},
      {"D:..\\outside.txt", err::kPathNotFound},
      {"Q:\\X", err::kInvalidDrive},
      {"C:\\NOPE\\FILE.TXT", err::kPathNotFound},
      {"C:\\USER\\NOPE.TXT", err::kFileNotFound},
      {"C:\\USER\\DL\\FILE.TXT\\X", err::kPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_.Open(c.path, mode::kRead), -c.error) << c.path;
    EXPECT_EQ(dos_.ExtendedError().code, c.error) << c.path;
  }
  EXPECT_EQ(dos_.Create("C:\\..\\escaped.txt", 0), -err::kPathNotFound);
  EXPECT_EQ(dos_.ChangeDirectory("C:\\.."), -err::kPathNotFound);
  // The return code alone would not show a file created outside the mount before the refusal, so
  // the host is checked too.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "escaped.txt"));
}

TEST_F(DosKernelTest, ReadWriteSeekAndTruncateByEmptyWrite) {
  const int h = dos_.Create("D:\\SUB\\NEW.DAT", 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_.Write(h, Bytes("0123456789")), 10);
  EXPECT_EQ(dos_.Seek(h, 4, 0), 4);
  // A write of no bytes cuts the file at the current position, here 4 of 10, so the seek to the
  // end below gives 4 and "0123" remains.
  EXPECT_EQ(dos_.Write(h, {}), 0);  // truncates here
  EXPECT_EQ(dos_.Seek(h, 0, 2), 4);
  EXPECT_EQ(dos_.Seek(h, -1, 0), -err::kSeekError);
  // 7 is no valid origin, which is a different error from a position before the start of the file.
  EXPECT_EQ(dos_.Seek(h, 0, 7), -err::kInvalidFunction);
  EXPECT_EQ(dos_.Close(h), 0);
  EXPECT_EQ(dos_.Close(h), -err::kInvalidHandle);
  const int r = dos_.Open("D:\\SUB\\new.dat", mode::kRead);
  EXPECT_EQ(ReadAll(r), "0123");
  EXPECT_EQ(dos_.Write(r, Bytes("x")), -err::kAccessDenied);
}

TEST_F(DosKernelTest, SharingModesConflictWithinOneProcess) {
  const int a = dos_.Open("C:\\USER\\DL\\FILE.TXT", mode::kRead | mode::kDenyWrite);
  ASSERT_GE(a, 0);
  EXPECT_GE(dos_.Open("C:\\USER\\DL\\FILE.TXT", mode::kRead | mode::kDenyNone), 0);
  // Write access conflicts with the first handle's deny-write mode, whereas the reader above fits
  // beside it. The call returns plain access denied, and only the extended error names the sharing
  // violation.
  EXPECT_EQ(dos_.Open("C:\\USER\\DL\\FILE.TXT", mode::kReadWrite | mode::kDenyNone), -err::kAccessDenied);
  EXPECT_EQ(dos_.ExtendedError().code, err::kSharingViolation);
  EXPECT_EQ(dos_.ExtendedError().action, SuggestedAction::kDelayRetry);
  EXPECT_EQ(dos_.Create("C:\\USER\\DL\\FILE.TXT", 0), -err::kAccessDenied);
  dos_.Close(a);
}

TEST_F(DosKernelTest, AnotherProcessHoldingTheFileExclusivelyIsASharingViolation) {
  const std::string path = "C:\\USER\\DL\\FILE.TXT";
  {
    // The constructor waits until the child reports that its open succeeded or failed, so the file
    // is already held when ok() is read. Leaving this block ends the child and waits for it, which
    // makes the open below free of a race.
    HoldingProcess holder(dir_.path() + "/home", path, mode::kReadWrite | mode::kDenyAll);
    ASSERT_TRUE(holder.ok());
    EXPECT_EQ(dos_.Open(path, mode::kRead | mode::kDenyNone), -err::kAccessDenied);
    EXPECT_EQ(dos_.ExtendedError().code, err::kSharingViolation);
    EXPECT_EQ(dos_.Delete(path), -err::kAccessDenied);
    EXPECT_EQ(dos_.Create(path, 0), -err::kAccessDenied);
    // Create must detect the conflict before it empties the file. Five bytes is the length of
    // "hello".
    EXPECT_TRUE(std::filesystem::file_size(dir_ / "home/User/DL/file.txt") == 5);  // not truncated
  }
  const int h = dos_.Open(path, mode::kRead | mode::kDenyNone);
  EXPECT_GE(h, 0);
}

TEST_F(DosKernelTest, RecordLocksOfAnotherProcessRefuseLocksAndAccess) {
  const std::string path = "C:\\USER\\DL\\FILE.TXT";
  // The child locks two bytes from offset 1, that is bytes 1 and 2 of the five.
  HoldingProcess holder(dir_.path() + "/home", path, mode::kReadWrite | mode::kDenyNone, 1, 2);
  ASSERT_TRUE(holder.ok());
  const int h = dos_.Open(path, mode::kReadWrite | mode::kDenyNone);
  ASSERT_GE(h, 0);
  // Asks for bytes 2 to 11, which meets the child's lock at byte 2.
  EXPECT_EQ(dos_.LockRecord(h, 2, 10), -err::kLockViolation);
  EXPECT_EQ(dos_.ExtendedError().action, SuggestedAction::kDelayRetry);
  std::uint8_t buf[5];
  // Reading from 0 crosses the locked bytes, and the whole read fails instead of returning the one
  // free byte before them.
  EXPECT_EQ(dos_.Read(h, buf), -err::kLockViolation);
  EXPECT_EQ(dos_.LockRecord(h, 3, 2), 0);  // beside the held range
  EXPECT_EQ(dos_.LockRecord(h, 4, 1), -err::kLockViolation);  // overlaps our own
  EXPECT_EQ(dos_.UnlockRecord(h, 3, 1), -err::kLockViolation);  // must match exactly
  EXPECT_EQ(dos_.UnlockRecord(h, 3, 2), 0);
  holder.Release();
  // Covers the whole file, so it needs both the child's lock and our own on bytes 3 and 4 gone
  // first.
  EXPECT_EQ(dos_.LockRecord(h, 0, 5), 0);
}

TEST_F(DosKernelTest, FindFirstAndNextWithWildcardsAndAttributes) {
  dir_.Write("d/sub/b.dir", "");
  dir_.Write("d/sub/A.DIR", "");
  dir_.Write("d/sub/.hidden.dir", "");
  dir_.Write("d/sub/notes.txt", "");
  dir_.MakeDir("d/sub/inner.dir");
  auto names = [&](const char* pattern, std::uint8_t attributes) {
    std::vector<std::string> out;
    // FindNext continues from the last FindFirst and refills the same transfer area, so the name
    // is copied out before the next step. Any error ends the list, not only the end of the
    // matches.
    for (int rc = dos_.FindFirst(pattern, attributes); rc == 0; rc = dos_.FindNext())
      out.push_back(dos_.GetDta()->name);
    return out;
  };
  EXPECT_EQ(names("D:\\SUB\\*.DIR", 0), (std::vector<std::string>{"A.DIR", "b.dir"}));
  // Attributes widen the search: plain files still match, and hidden files and directories join
  // them. The order is part of the expectation and isn't the order of creation.
  EXPECT_EQ(names("D:\\SUB\\*.DIR", attr::kHidden | attr::kDirectory),
            (std::vector<std::string>{".hidden.dir", "A.DIR", "b.dir", "inner.dir"}));
  EXPECT_EQ(names("D:\\SUB\\*.*", attr::kDirectory).front(), ".");
  EXPECT_EQ(names("D:\\*.*", attr::kDirectory), (std::vector<std::string>{"sub"}));  // no dots in a root
  EXPECT_EQ(dos_.FindFirst("D:\\SUB\\*.XYZ", 0), -err::kNoMoreFiles);
  EXPECT_EQ(dos_.FindFirst("D:\\NONE\\*.*", 0), -err::kPathNotFound);
  ASSERT_EQ(dos_.FindFirst("D:\\SUB\\NOTES.TXT", 0), 0);
  // The archive bit is reported although the search didn't ask for it.
  EXPECT_EQ(dos_.GetDta()->attribute & attr::kArchive, attr::kArchive);
}

TEST_F(DosKernelTest, TwentyEntryHandleTable) {
  std::vector<int> handles;
  // Five of the twenty entries are taken from the start, leaving 15 handles, 5 to 19.
  for (int i = 0; i < 15; ++i) handles.push_back(dos_.Open("C:\\USER\\DL\\FILE.TXT", mode::kRead | mode::kDenyNone));
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), 19);
  EXPECT_EQ(dos_.Open("C:\\USER\\DL\\FILE.TXT", mode::kRead), -err::kTooManyOpenFiles);
  EXPECT_EQ(dos_.Create("C:\\X.TXT", 0), -err::kTooManyOpenFiles);
  // A free handle must be found before the host file is made, or the failed Create would leave an
  // empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home/X.TXT"));
  EXPECT_EQ(dos_.HandleEntry(0), 0);
  dos_.Close(7);
  EXPECT_EQ(dos_.HandleEntry(7), DosKernel::kUnusedHandle);
  // With the table full but for entry 7, the device has to take that one. It uses a handle like a
  // file and accepts the bytes written.
  EXPECT_EQ(dos_.Open("NUL", mode::kWrite), 7);
  EXPECT_EQ(dos_.Write(7, Bytes("gone")), 4);
}

TEST_F(DosKernelTest, DirectoriesDeleteAndRename) {
  EXPECT_EQ(dos_.MakeDirectory("D:\\NEWDIR"), 0);
  // Differs from the existing directory only in case, so it counts as the same name.
  EXPECT_EQ(dos_.MakeDirectory("D:\\newdir"), -err::kAccessDenied);
  EXPECT_EQ(dos_.MakeDirectory("D:\\NO\\DEEPER"), -err::kPathNotFound);
  EXPECT_EQ(dos_.Rename("C:\\USER\\DL\\FILE.TXT", "D:\\FILE.TXT"), -err::kNotSameDevice);
  EXPECT_EQ(dos_.Rename("C:\\USER\\DL\\FILE.TXT", "C:\\USER\\RENAMED.TXT"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "home/User/RENAMED.TXT"));
  EXPECT_EQ(dos_.Delete("C:\\USER\\DL\\FILE.TXT"), -err::kFileNotFound);
  EXPECT_EQ(dos_.Delete("C:\\USER\\RENAMED.TXT"), 0);
  ASSERT_EQ(dos_.ChangeDirectory("D:\\NEWDIR"), 0);
  EXPECT_EQ(dos_.RemoveDirectory("D:\\NEWDIR"), -err::kCurrentDirectory);
  // A directory can't be removed while it is current, so the test moves away first.
  ASSERT_EQ(dos_.ChangeDirectory("D:\\"), 0);
  EXPECT_EQ(dos_.RemoveDirectory("D:\\SUB\\..\\NEWDIR"), 0);
  EXPECT_EQ(dos_.RemoveDirectory("D:\\SUB\\..\\NEWDIR"), -err::kPathNotFound);
  DiskFree space;
  EXPECT_EQ(dos_.FreeSpace(4, space), 0);
  EXPECT_GT(space.totalBytes, 0u);
  EXPECT_EQ(dos_.FreeSpace(17, space), -err::kInvalidDrive);
}

TEST_F(DosKernelTest, MemoryArenaKeepsARealLookingChain) {
  std::uint16_t largest0 = dos_.LargestFree();
  std::uint16_t a = 0, b = 0, largest = 0;
  ASSERT_EQ(dos_.Allocate(100, a, largest), 0);
  ASSERT_EQ(dos_.Allocate(200, b, largest), 0);
  // Sizes are in 16-byte paragraphs, and a one-paragraph header sits before each block: 100 + 1
  // puts b at a + 101. The two blocks together cost 100 + 1 + 200 + 1 = 302.
  EXPECT_EQ(b, a + 101);
  EXPECT_EQ(memory_[(a - 1) * 16], 'M');
  EXPECT_EQ(dos_.LargestFree(), largest0 - 302);
  // A failed request reports the largest free size and must leave a unchanged, since a is freed
  // next.
  EXPECT_EQ(dos_.Allocate(0xF000, a, largest), -err::kInsufficientMemory);
  EXPECT_EQ(largest, largest0 - 302);
  EXPECT_EQ(dos_.Free(a), 0);
  EXPECT_EQ(dos_.Free(a), -err::kInvalidBlock);
  EXPECT_EQ(dos_.Free(b), 0);
  EXPECT_EQ(dos_.LargestFree(), largest0);  // merged back into one block
  // The environment lives in its block, as strings.
  EXPECT_EQ(dos_.SetEnv("prompt", "Exit to ZX PULSE$_$p$g"), 0);
  EXPECT_EQ(dos_.GetEnv("PROMPT").value_or(""), "Exit to ZX PULSE$_$p$g");
  EXPECT_EQ(dos_.GetEnv("COMSPEC").value_or(""), "C:\\COMMAND.COM");
  EXPECT_EQ(dos_.SetEnv("BIG", std::string(2000, 'x')), -err::kInsufficientMemory);
  // The word at offset 0x2C of the PSP holds the environment's segment, low byte first. A segment
  // times 16 is its index in memory.
  const std::uint16_t env = memory_[dos_.Psp() * 16 + 0x2C] | memory_[dos_.Psp() * 16 + 0x2D] << 8;
  // Reading stops at the first NUL, so this is just the first string of the block.
  const std::string text(reinterpret_cast<const char*>(&memory_[env * 16]));
  EXPECT_EQ(text, "COMSPEC=C:\\COMMAND.COM");
}

TEST_F(DosKernelTest, ExecRunsTheShellOrAProgramWithArguments) {
  // With C: on the host's root, C:\BIN\SH reaches /bin/sh.
  dos_.Mount('C', "/");
  // Zero means the program ran. Its exit status comes from ReturnCode.
  EXPECT_EQ(dos_.Exec("C:\\COMMAND.COM", "/C exit 3"), 0);
  EXPECT_EQ(dos_.ReturnCode(), 3);
  // The shell takes the second "sh" as $0 and "a b" as $1, so the test fails if the argument is
  // split at its space.
  EXPECT_EQ(dos_.ExecArgv("sh", {"-c", "test \"$1\" = 'a b'", "sh", "a b"}), 0);
  EXPECT_EQ(dos_.ReturnCode(), 0);
  EXPECT_EQ(dos_.ExecArgv("C:\\BIN\\SH", {"-c", "exit 4"}), 0);
  EXPECT_EQ(dos_.ReturnCode(), 4);
  EXPECT_EQ(dos_.ExecArgv("no-such-program-here", {}), -err::kFileNotFound);
  EXPECT_EQ(dos_.Exec("C:\\NO\\SUCH.EXE", ""), -err::kPathNotFound);
}

TEST_F(DosKernelTest, OnlyPlainFilesOpen) {
  // Under a file's name: a directory, a FIFO (which would block a reader for ever) and devices.
  dir_.MakeDir("d/ZX.CNF");
  ASSERT_EQ(::mkfifo((dir_ / "d/FIFO.CNF").c_str(), 0666), 0);
  dos_.Mount('E', "/dev");
  for (const char* path : {"D:\\ZX.CNF", "D:\\FIFO.CNF", "E:\\FULL", "E:\\ZERO"}) {
    for (int access : {mode::kRead, mode::kWrite, mode::kReadWrite}) {
      EXPECT_EQ(dos_.Open(path, access | mode::kDenyNone), -err::kAccessDenied) << path << " " << access;
      EXPECT_EQ(dos_.ExtendedError().code, err::kAccessDenied) << path;
    }
    EXPECT_EQ(dos_.Create(path, 0), -err::kAccessDenied) << path;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "d/FIFO.CNF"));
  // The handles of the refusals were all given back.
  int free = 0;
  // The 16 refusals above outnumber the 15 free entries, so a handle lost on each would also have
  // shown up as a wrong error code.
  for (int h = 0; h < kHandles; ++h) free += dos_.HandleEntry(h) == kUnusedHandle;
  EXPECT_EQ(free, kHandles - kStandardEntries);
}

TEST_F(DosKernelTest, AFullDiskIsAShortWrite) {
  zx::testing::SmallTmpfs disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  dos_.Mount('F', disk.path());
  disk.Fill();
  const int h = dos_.Create("F:\\NEW.TXT", 0);
  ASSERT_GE(h, 0);
  // A full disk gives a count of zero, not a negative error, so a caller must compare the count
  // with what it asked for.
  EXPECT_EQ(dos_.Write(h, Bytes(std::string(5000, 'x'))), 0);
  EXPECT_EQ(dos_.Close(h), 0);
}

}  // namespace
}  // namespace zx::pc::dos
