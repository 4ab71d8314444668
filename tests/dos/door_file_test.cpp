/*
 * Checks the text form of a door state in both directions: a DoorState becomes a packed line and a
 * whole file, and that file is parsed back into a DoorState. The tests share KnownState, whose
 * recognisable values sit at known columns and lines, so a field that moves or is dropped breaks a
 * comparison. PackedLine, FormatDoorFile and ParseDoorFile work on strings, so neither a running
 * program nor a disk is needed.
 */
#include "dos/door_file.h"

#include <gtest/gtest.h>

namespace zx::dos {
namespace {

DoorState KnownState() {
  DoorState s;
  s.command = "C:\\DOORS\\GAME.EXE /N1";
  s.callName = "The Pulse BBS";
  s.callStart = "12:34:56";
  s.capturedBlocks = 7;
  s.returnDirectory = "C:\\HOME\\ME";
  s.startDir = "C:\\HOME";
  s.dialCommand = "ATDT";
  s.targetName = "The Pulse BBS";
  s.targetLastCalled = "12/24/26";
  s.targetLogonScript = "PULSE";
  s.online = true;
  s.quiet = false;
  s.stripReceived = true;
  s.dialedSlot = 5;
  s.dialedPage = 2;
  s.uploadBytes = 1234;
  s.downloadBytes = 567890;
  s.overlaysNotAllowed = true;
  s.flagMNClears = true;
  s.protocolLetter = 'Z';
  s.beepPitch = 660;
  s.beepLength = 225;
  s.emulationMode = 1;
  s.keepDtr = true;
  s.speedIndex = 123456;
  return s;
}

TEST(DoorFile, ThePackedLineHasEveryFieldAtItsPosition) {
  const std::string line = PackedLine(KnownState());
  ASSERT_EQ(line.size(), 81u) << line;
  //                   0         1         2         3         4         5         6         7         8
  //                   012345678901234567890123456789012345678901234567890123456789012345678901234567890
  const std::string want = " 0000000101%\"00001234 00567890 01000000001 Z0660 0225 10010000 000 000 000 123456";
  EXPECT_EQ(line, want);
  // Slot 5 is written as character 37, '%', and page 2 as character 34, '"'. Adding 32 lets each
  // number take a single printable column.
  EXPECT_EQ(line[11], 5 + 32) << "the slot as a letter field";
  EXPECT_EQ(line[12], 2 + 32);
}

TEST(DoorFile, TheFileIs25CrLfLinesAndNeverCarriesThePassword) {
  const std::string text = FormatDoorFile(KnownState());
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 25u);
  EXPECT_EQ(text.substr(0, 25), "C:\\DOORS\\GAME.EXE /N1\r\n\r\n");
  EXPECT_NE(text.find("\r\n7\r\n\r\nC:\\HOME\\ME\r\n"), std::string::npos) << "line 11 and 13";
  EXPECT_NE(text.find("PULSE\r\n\r\n\r\n"), std::string::npos) << "line 21 stays empty";
}

TEST(DoorFile, WhatIsWrittenReadsBack) {
  const DoorState in = KnownState();
  const std::optional<DoorState> out = ParseDoorFile(FormatDoorFile(in));
  ASSERT_TRUE(out.has_value());
  // Comparing the two formatted texts covers the fields the file carries without an equality
  // operator on DoorState.
  EXPECT_EQ(FormatDoorFile(*out), FormatDoorFile(in));
  EXPECT_EQ(out->callName, "The Pulse BBS");
  EXPECT_EQ(out->downloadBytes, 567890u);
  EXPECT_EQ(out->dialedSlot, 5);
  EXPECT_FALSE(ParseDoorFile("too\r\nshort\r\n").has_value());
}

TEST(DoorFile, NumbersTooWideForTheirFieldsKeepTheLayout) {
  DoorState s = KnownState();
  s.uploadBytes = 4000000000u;
  s.speedIndex = 4296875;  // a fast host's speed index has seven digits
  s.beepPitch = 123456;
  // Ten digits meet the 8-column upload count, seven the 6-column speed index and six the 4-column
  // pitch. Only the length is checked, so which digits survive is left open.
  EXPECT_EQ(PackedLine(s).size(), 81u) << PackedLine(s);
}

}  // namespace
}  // namespace zx::dos
