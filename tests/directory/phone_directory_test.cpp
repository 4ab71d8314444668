// The .DIR file: its layout, the page buffer, opening, creating, refusing and repairing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "directory/directory_fixture.h"
#include "directory/page_reader_check.h"
#include "screen/keyboard.h"

namespace zx::directory {
namespace {

using testing::Bytes;
using testing::DirectoryTest;
using testing::EntryBytes;
using testing::FullEntry;
using testing::Header;

// Drives the directory file from both sides: tests write raw bytes, open the directory, move pages
// through the shared dirPage buffer, then compare the bytes on disk. The layout under test is a
// 128-byte header followed by pages of 16 entries of 256 bytes. Opening comes before any page is
// read or written, and tests that write pages close the directory before checking the file.
// LoadCallTarget works on whatever dirPage holds, so one test fills the buffer by hand. Helper
// functions of the fixture supply headers, entries, typed keys and the screen text.
DirEntry Named(const char* name) {
  DirEntry e;
  PrepareNewEntry(e);
  SetText(e.name, name);
  return e;
}

TEST_F(DirectoryTest, ANewDirectoryIsAHeaderOfZerosWithTheSignatureAndNoPages) {
  ASSERT_EQ(OpenPhoneDirectory(false), 1);
  EXPECT_EQ(DirPageCount(), 0);
  // Reading page 0 of a directory with no pages must still leave the buffer defined, with all
  // slots free.
  ReadDirPage(0);
  for (const DirEntry& e : dirPage) EXPECT_FALSE(InUse(e));
  ClosePhoneDirectory();
  const Bytes file = ReadFile();
  ASSERT_EQ(file.size(), 128u);
  EXPECT_EQ(file, Header());
  EXPECT_EQ(file.substr(2, 15), std::string("ZX PULSE 15.10\0", 15));
}

// Each number gets distinct bytes, so a swapped field or byte order shows at once: 0x0102 must lie
// at offset 76 as 02 01.
TEST_F(DirectoryTest, EntryFieldsLieAtTheirOffsetsLittleEndian) {
  DirEntry e = Named("Alpha");
  SetCalls(e, 0x0102);
  SetConnectMinutes(e, 0x03040506);
  SetUploadBytes(e, 0x0708090A);
  SetDownloadBytes(e, 0x0B0C0D0E);
  // A negative value shows that baud is a signed 32-bit field, stored as FE FF FF FF.
  SetBaud(e, -2);
  SetText(e.phone, "555-1234");
  SetText(e.lastDate, "12-22-26");
  SetText(e.lastTime, "12:00");
  e.parity = 2;
  e.vtMode = 'T';
  SetText(e.comment2, "second");
  SetText(e.pcpCity, "CAOAK");
  SetText(e.dialingScript, "DIAL.SCR");
  const Bytes b = EntryBytes(e);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0x20);
  EXPECT_EQ(b.substr(2, 6), std::string("Alpha\0", 6));
  EXPECT_EQ(b.substr(76, 14), Bytes("\x02\x01\x06\x05\x04\x03\x0A\x09\x08\x07\x0E\x0D\x0C\x0B", 14));
  EXPECT_EQ(b.substr(90, 8), "555-1234");
  EXPECT_EQ(b.substr(115, 8), "12-22-26");
  EXPECT_EQ(b.substr(124, 5), "12:00");
  EXPECT_EQ(b.substr(130, 4), Bytes("\xFE\xFF\xFF\xFF", 4));
  // Only the parity was set above. The 8, the 1 and the 0x1B are new-entry defaults: data bits,
  // stop bits and no protocol.
  EXPECT_EQ(b[134], 2);
  EXPECT_EQ(b[135], 8);
  EXPECT_EQ(b[136], 1);
  EXPECT_EQ(static_cast<unsigned char>(b[137]), 0x1B);
  EXPECT_EQ(b[151], 'T');
  EXPECT_EQ(b.substr(188, 6), "second");
  EXPECT_EQ(b.substr(232, 5), "CAOAK");
  EXPECT_EQ(b.substr(240, 8), "DIAL.SCR");
}

// Sixteen entries fill page 0, so entry 17 is slot 0 of page 1 and the other 15 slots lie past the
// end of the file.
TEST_F(DirectoryTest, SeventeenEntriesMakeTwoPagesAndWritingPageOneFillsIt) {
  Bytes file = Header();
  for (int i = 1; i <= 17; ++i) file += EntryBytes(Named(("Entry " + std::to_string(i)).c_str()));
  WriteFile(file);
  ASSERT_EQ(OpenPhoneDirectory(false), 1);
  EXPECT_EQ(DirPageCount(), 2);
  ReadDirPage(1);
  EXPECT_TRUE(InUse(dirPage[0]));
  EXPECT_STREQ(dirPage[0].name, "Entry 17");
  for (int i = 1; i < kSlots; ++i) {
    EXPECT_FALSE(InUse(dirPage[i])) << i;
    EXPECT_EQ(dirPage[i].freeFlag, 1);
  }
  // The write covers the whole page, so the file grows from 17 to 32 slots, and the added ones
  // must be marked free on disk.
  EXPECT_TRUE(WriteDirPage(1));
  ClosePhoneDirectory();
  const Bytes after = ReadFile();
  EXPECT_EQ(after.size(), 128u + 8192u);
  EXPECT_EQ(after.substr(0, 128 + 17 * 256), file);
  for (int slot = 17; slot < 32; ++slot) EXPECT_EQ(after[128 + slot * 256], 1) << "free flag of slot " << slot;
  EXPECT_EQ(DirPageOffset(0), 128u);
  EXPECT_EQ(DirPageOffset(2), 128u + 8192u);
}

// A partial page counts as a page: 16 entries and 1 byte are 4097 bytes, which gives 2, and 100
// bytes alone give 1.
TEST_F(DirectoryTest, PageCountFollowsTheLengthRoundedUp) {
  struct Case {
    std::size_t entries, extraBytes;
    int pages;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {16, 0, 1}, {16, 1, 2}, {32, 0, 2}, {33, 0, 3}, {0, 100, 1}};
  for (const Case& c : cases) {
    WriteFile(Header() + Bytes(c.entries * 256 + c.extraBytes, '\0'));
    ASSERT_EQ(OpenPhoneDirectory(false), 1);
    EXPECT_EQ(DirPageCount(), c.pages) << c.entries << " entries + " << c.extraBytes;
    ClosePhoneDirectory();
  }
}

TEST_F(DirectoryTest, TheTerminatorRuleCutsFullFieldsButNotTheDialingScript) {
  DirEntry e = FullEntry(7);
  // No NUL anywhere in the texts: every field full to its last byte.
  auto* raw = reinterpret_cast<std::uint8_t*>(&e);
  // These offsets are the last byte of each text field. Reading must put a NUL there, so the name,
  // which starts at 2, is cut to 30 characters.
  for (int at : {32, 44, 75, 114, 123, 129, 150, 186, 230, 239}) raw[at] = 'X';
  WriteFile(Header() + EntryBytes(e));
  ASSERT_EQ(OpenPhoneDirectory(false), 1);
  ReadDirPage(0);
  const DirEntry& got = dirPage[0];
  EXPECT_EQ(std::strlen(got.name), 30u);
  EXPECT_EQ(std::strlen(got.hours), 11u);
  EXPECT_EQ(std::strlen(got.password), 30u);
  EXPECT_EQ(std::strlen(got.phone), 24u);
  EXPECT_EQ(std::strlen(got.lastDate), 8u);
  EXPECT_EQ(std::strlen(got.lastTime), 5u);
  EXPECT_EQ(std::strlen(got.logonScript), 12u);
  EXPECT_EQ(std::strlen(got.comment1), 32u);
  EXPECT_EQ(std::strlen(got.comment2), 42u);
  EXPECT_EQ(std::strlen(got.pcpCity), 7u);
  // A full dialing script has no NUL within its 13 bytes, so strlen here would run past the field.
  // LoadCallTarget makes the terminated copy.
  EXPECT_EQ(std::memcmp(got.dialingScript, e.dialingScript, 13), 0);
  LoadCallTarget(0);
  EXPECT_EQ(std::strlen(callTarget.dialingScript), 13u);
  EXPECT_EQ(std::memcmp(callTarget.dialingScript, e.dialingScript, 13), 0);
}

TEST_F(DirectoryTest, AGeneratedFullDirectoryLoadsAndSavesBackByteIdentical) {
  Bytes file = Header();
  std::mt19937 rng(1234);
  // Bytes 2 to 16 hold the signature and must stay intact, or the file would be refused.
  for (int i = 2; i < kHeaderSize; ++i)
    if (i >= 17) file[static_cast<std::size_t>(i)] = static_cast<char>(rng());  // reserved bytes carried over
  file[0] = '\x5A';
  for (int i = 0; i < 3 * kSlots; ++i) {
    DirEntry e = FullEntry(static_cast<std::uint32_t>(i + 1));
    // Reading forces the terminators to NUL, so they must be in place beforehand for the saved
    // file to match byte for byte.
    ApplyTerminators(e);
    // The flags written here run from 4 to 46, so the exact nonzero value has to survive, not just
    // the fact that the slot is free.
    if (i % 7 == 3) e.freeFlag = static_cast<std::uint8_t>(1 + i);  // free slots keep their bytes too
    file += EntryBytes(e);
  }
  WriteFile(file);
  ASSERT_EQ(OpenPhoneDirectory(false), 1);
  ASSERT_EQ(DirPageCount(), 3);
  for (int p = 0; p < 3; ++p) {
    ReadDirPage(p);
    // Stop before writing if the read failed, since the buffer would not hold the page that is
    // about to be saved.
    ASSERT_FALSE(dir.pageReadFailed);
    ASSERT_TRUE(WriteDirPage(p));
  }
  ClosePhoneDirectory();
  EXPECT_EQ(ReadFile(), file);
}

TEST_F(DirectoryTest, SlotsPastTheEndAndThePartOfAnEntryCutByItReadAsZeroOrFree) {
  // Fills the buffer with nonzero bytes first, so anything left over from this read would show up
  // in the second one.
  WriteFile(Header() + Bytes(3 * 256, '\x41'));
  ASSERT_EQ(OpenPhoneDirectory(false), 1);
  ReadDirPage(0);
  DirEntry stale = dirPage[2];
  ClosePhoneDirectory();
  // Entry 2 is cut after 100 bytes: the rest reads as zeros, not as what the buffer held.
  DirEntry second = Named("Second");
  // Byte 100 falls inside the phone field, which starts at 90. The name is therefore complete,
  // while bytes 100 to 255 must come back as zeros.
  WriteFile(Header() + EntryBytes(Named("First")) + EntryBytes(second).substr(0, 100));
  ASSERT_EQ(OpenPhoneDirectory(false), 1);
  ReadDirPage(0);
  EXPECT_STREQ(dirPage[0].name, "First");
  EXPECT_TRUE(InUse(dirPage[1]));
  EXPECT_STREQ(dirPage[1].name, "Second");
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&dirPage[1]);
  for (int i = 100; i < kEntrySize; ++i) ASSERT_EQ(raw[i], 0) << i;
  for (int i = 2; i < kSlots; ++i) EXPECT_EQ(dirPage[i].freeFlag, 1);
  (void)stale;
}

TEST_F(DirectoryTest, AWrongSignatureIsRefusedAndTheFileLeftAlone) {
  Bytes file = Header() + EntryBytes(Named("Kept"));
  // Same length and only one digit different, so the whole signature has to be compared. Unlike a
  // short file, this one is refused without an offer to replace it.
  std::memcpy(file.data() + 2, "ZX PULSE 15.00", 14);
  WriteFile(file);
  EXPECT_EQ(OpenPhoneDirectory(true), 0);
  EXPECT_FALSE(dir.dirOpen);
  EXPECT_NE(ScreenText().find("is not in ZX PULSE 15.10 format."), std::string::npos);
  EXPECT_NE(ScreenText().find("Use the 'ZX_UTIL.COM' program"), std::string::npos);
  EXPECT_EQ(ReadFile(), file);
}

TEST_F(DirectoryTest, ADamagedHeaderIsReplacedOnlyWithTheUsersYes) {
  const Bytes shortFile = Bytes("\0\0ZX PULSE", 10);
  WriteFile(shortFile);
  // The key is queued before the open, because the question is asked and answered inside that
  // call. The file has 10 bytes, fewer than the 128 of a header.
  Type("n");
  EXPECT_EQ(OpenPhoneDirectory(true), 0);
  EXPECT_NE(ScreenText().find("Replace it with an empty directory?"), std::string::npos);
  EXPECT_EQ(ReadFile(), shortFile);

  Type("y");
  EXPECT_EQ(OpenPhoneDirectory(true), 1);
  ClosePhoneDirectory();
  EXPECT_EQ(ReadFile(), Header());
}

TEST_F(DirectoryTest, AMissingDirectoryIsCreatedWithItsNotice) {
  // Confirms that the fixture starts without a file, so the open really takes the creating path.
  ASSERT_FALSE(Exists());
  EXPECT_EQ(OpenPhoneDirectory(true), 1);
  EXPECT_NE(ScreenText().find("Creating Phone Directory"), std::string::npos);
  ClosePhoneDirectory();
  EXPECT_EQ(ReadFile(), Header());
}

TEST_F(DirectoryTest, FindFreeSlotTakesTheFirstFreeSlotOrStartsTheNextPage) {
  Bytes file = Header();
  for (int i = 0; i < 16; ++i) file += EntryBytes(Named("Used"));
  file[128 + 5 * 256] = 1;  // entry 6 deleted
  WriteFile(file);
  ASSERT_EQ(OpenPhoneDirectory(false), 1);
  int page = -1, slot0 = -1;
  ASSERT_TRUE(FindFreeSlot(page, slot0));
  EXPECT_EQ(page, 0);
  EXPECT_EQ(slot0, 5);
  // Set before the next search, because a freshly prepared entry takes its baud from this setting.
  config::settings.BA = 2400;
  // The search leaves the page it found in dirPage. Using up slot 5 and saving page 0 makes that
  // page full, so the next search has to start page 1.
  dirPage[5].freeFlag = 0;
  WriteDirPage(0);
  ASSERT_TRUE(FindFreeSlot(page, slot0));
  EXPECT_EQ(page, 1);
  EXPECT_EQ(slot0, 0);
  const DirEntry& fresh = dirPage[0];
  EXPECT_TRUE(InUse(fresh));
  EXPECT_EQ(fresh.mark, kUnmarked);
  EXPECT_EQ(fresh.protocol, kNoProtocol);
  EXPECT_EQ(Baud(fresh), 2400);
  EXPECT_EQ(fresh.dataBits, 8);
  EXPECT_EQ(fresh.stopBits, 1);
  EXPECT_EQ(fresh.parity, 0);
  EXPECT_EQ(fresh.name[0], '\0');
  WriteDirPage(1);
  ClosePhoneDirectory();
  // Two full pages: 128 + 2 * 4096 = 8320 bytes.
  EXPECT_EQ(ReadFile().size(), 128u + 8192u);
}

// Date and time are joined by a blank, the leading blank of a one-digit month is dropped, and an
// entry never called gives an empty text. Baud is held between 300 and 19200, so 100 becomes 300
// and 38400 becomes 19200. The protocol letter is raised to upper case.
TEST_F(DirectoryTest, LoadCallTargetCopiesTheEntryWithItsRules) {
  struct Case {
    const char *date, *time;
    std::int32_t baud;
    const char* called;
    std::int32_t limited;
  } cases[] = {
      {" 1-05-26", "09:30", 100, "1-05-26 09:30", 300},
      {"12-22-26", "12:00", 2400, "12-22-26 12:00", 2400},
      {"", "", 19200, "", 19200},
      {"", "", 38400, "", 19200},
  };
  for (const Case& c : cases) {
    dirPage[0] = Named("Board");
    SetText(dirPage[0].lastDate, c.date);
    SetText(dirPage[0].lastTime, c.time);
    SetBaud(dirPage[0], c.baud);
    dirPage[0].protocol = 'z';
    dirPage[0].mark = kMarked;
    LoadCallTarget(0);
    EXPECT_STREQ(callTarget.lastCalled, c.called) << c.date;
    EXPECT_EQ(callTarget.baud, c.limited) << c.baud;
    EXPECT_EQ(callTarget.protocol, 'Z');
    EXPECT_TRUE(callTarget.marked);
    EXPECT_STREQ(callTarget.name, "Board");
  }
}

TEST_F(DirectoryTest, RandomAndTruncatedFilesAreReadWithoutHarm) {
  // A fixed seed makes each run produce the same files, so a failing round can be repeated.
  std::mt19937 rng(20261224);
  for (int round = 0; round < 300; ++round) {
    // About a third of the files stay below 160 bytes, close to the 128-byte header limit; the
    // rest reach a little past three pages.
    const std::size_t size = rng() % 3 == 0 ? rng() % 160 : rng() % (128 + 3 * 4096 + 300);
    Bytes file(size, '\0');
    for (char& c : file) c = static_cast<char>(rng());
    // Random bytes would practically never match the signature, so about half the files get it;
    // without that the page reading would hardly be exercised.
    if (size >= 17 && rng() % 2 == 0) std::memcpy(file.data() + 2, kSignature, sizeof kSignature);
    WriteFile(file);
    // A file shorter than its header raises the replace question, and the "n" keeps it unchanged
    // for the comparison below.
    if (size < 128) Type("n");
    const std::string broken = CheckPageReader(file);
    ASSERT_EQ(broken, "") << "round " << round << ", " << size << " bytes";
    // Terminators and free flags are applied to the buffer only; reading must never carry them
    // back to disk.
    ASSERT_EQ(ReadFile(), file) << "reading changed the file, round " << round;
    while (screen::KeyPending()) screen::ReadKeyCode();
  }
}

}  // namespace
}  // namespace zx::directory
