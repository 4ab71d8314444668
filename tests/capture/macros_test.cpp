/*
 * Feeds macro texts and macro files to the player and checks the keys that come out. PlayMacro
 * starts a text, NextMacroKey hands out one key per call and MacroPending tells whether more may
 * follow; Played runs that loop and turns the keys into readable text. Other tests fill the 48
 * function-key slots directly or from ZX.KEY, or type a file name and call StartPlayback to play a
 * .MAC file. The keys of such a file are fetched with NextMacroKey or, mixed with real typing,
 * through screen::GetKey.
 */
#include "capture/macros.h"

#include <gtest/gtest.h>

#include <random>

#include "capture_fixture.h"

namespace zx::capture {
namespace {

using testing::CaptureFixture;

// The keys a macro text plays, written as text: a character as itself, an extended key as <code>.
std::string Played(int limit = 400) {
  // The limit matters for a macro that waits at {?}: it stays pending and yields empty keys, so
  // only the 400 calls end the loop.
  std::string out;
  for (int i = 0; i < limit && MacroPending(); ++i) {
    screen::KeyBuffer key;
    NextMacroKey(key);
    if (key.extended()) {
      // The e marks an extended key introduced by 224 rather than 0, so the bytes E0 50 show as
      // <80e> and 00 48 as <72>.
      out += "<" + std::to_string(key.code()) + (key.character() == 224 ? "e" : "") + ">";
    } else if (!key.empty()) {
      out += static_cast<char>(key.character());
    }
  }
  return out;
}

class MacroTest : public CaptureFixture {};

struct TextCase {
  const char* name;
  const char* text;
  const char* played;
};

// GoogleTest finds this by its name and prints the case name in its messages instead of the raw
// struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class MacroTextTest : public MacroTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(MacroTextTest, Plays) {
  // The escapes draw on this state: %b gives the rate 2400, %C the port 2, %N1 and %n2 the two
  // names. The empty password is what makes "%P|" a bare Enter.
  NoteDialedEntry("Sunrise BBS", "Ann Arbor", "");
  serial::port.portRate = 2400;
  serial::portSettings.comPort = 2;
  PlayMacro(0, 0, GetParam().text);
  EXPECT_EQ(Played(), GetParam().played);
}

// A decimal code may be followed directly by text: "%13%37x%065" is 13 for Enter, 37 for the
// percent sign, a plain x, then 65 for A. The case names become part of the test names, so they
// must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Macros, MacroTextTest,
    ::testing::Values(
        TextCase{"BarIsEnter", "ATDT5551212|", "ATDT5551212\r"},
        TextCase{"CommentEndsTheText", "login;note", "login"},
        TextCase{"NoPasswordIsJustEnter", "%P|", "\r"},
        TextCase{"DecimalCodes", "%13%37x%065", "\r%xA"},
        TextCase{"SpeedPortAndNames", "%b/%C:%N1,%n2.", "2400/2:Sunrise BBS,Ann Arbor."},
        TextCase{"UnknownEscapePlaysThePercent", "%x%N3%", "%x%N3%"},
        TextCase{"AltKey", "{@X}", "<45>"},
        TextCase{"AltKeysOfTheNotation", "{@a}{@0}{@1}{@-}{@=}{@.}{@/}{@;}{@<}{@>}",
                 "<30><129><120><130><131><153><155><156><154><152>"},
        TextCase{"FunctionKeys", "{F1}{F10}{F12}{$F1}{^F10}{@F11}{$f12}", "<59><68><168><84><103><173><170>"},
        TextCase{"NamedKeys", "{up}{DOWN}{BS}{ESC}{TAB}{BTAB}{^END}{^PRT}{NUL}{^DOWN}{^HOME}{DEL}",
                 "<72><80>\b\x1b\t<15><117><114><255><164><119><83>"},
        TextCase{"UnknownNamePlaysNothing", "a{XYZ}b", "ab"},
        TextCase{"NameLongerThanSixIsLiteral", "{TOOLONG}", "{TOOLONG}"},
        TextCase{"UnclosedBraceIsLiteral", "x{UP", "x{UP"},
        TextCase{"EmptyBracesAreLiteral", "{}", "{}"},
        TextCase{"TildePausesAndPlaysNothing", "a~b", "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MacroTest, ThePasswordOfTheDialedEntry) {
  NoteDialedEntry("Sunrise BBS", "", "swordfish");
  PlayMacro(0, 0, "%P|");
  EXPECT_EQ(Played(), "swordfish\r");
}

TEST_F(MacroTest, InsertedTextsStopAtTheBufferSize) {
  // The two inserts alone would make 400 characters. Playing stops at 255, which leaves 55 after
  // the 200 of the name.
  NoteDialedEntry(std::string(200, 'n'), "", std::string(200, 'p'));
  PlayMacro(0, 0, "%N1%P!");
  const std::string played = Played();
  EXPECT_EQ(played.size(), 255u);
  EXPECT_EQ(played.substr(0, 200), std::string(200, 'n'));
}

TEST_F(MacroTest, PausesFollowTheSettings) {
  config::settings.TL = 700;
  config::settings.MD = 50;
  PlayMacro(0, 0, "a~b");
  // The start is taken after PlayMacro, so only the time spent handing out keys counts: 700 for
  // the tilde plus twice 50 for a and b, 800 ms in all.
  const pc::Micros start = clock_.Now();
  EXPECT_EQ(Played(), "ab");
  EXPECT_EQ(clock_.Now() - start, (700 + 2 * 50) * pc::kMillisecond) << "MD after each key, TL for the tilde";
}

TEST_F(MacroTest, SlotsOfTheFourSets) {
  // F1 to F10 use the key number less one plus the offset of the set, so 10 with 30 gives 39. F11
  // and F12 follow from 40 in pairs, one pair per set: 12 with 10 is 40 + 2 + 1 = 43.
  EXPECT_EQ(SlotOf(1, 0), 0);
  EXPECT_EQ(SlotOf(10, 30), 39);
  EXPECT_EQ(SlotOf(11, 0), 40);
  EXPECT_EQ(SlotOf(12, 10), 43);
  EXPECT_EQ(SlotOf(11, 30), 46);
  EXPECT_EQ(SlotOf(12, 30), 47);
  // None of these codes leads to index 1, the slot of plain F2, so it is still empty for the last
  // check.
  for (int code : {59, 84, 104, 113, 167, 170, 174}) {
    const int macro = screen::FunctionKeyMacro(static_cast<std::uint8_t>(code));
    SetMacroSlot(macro, "k" + std::to_string(code));
    ASSERT_TRUE(StartFunctionKeyMacro(macro));
    EXPECT_EQ(Played(), "k" + std::to_string(code));
  }
  EXPECT_FALSE(StartFunctionKeyMacro(1)) << "an empty slot plays nothing";
}

TEST_F(MacroTest, AKeyFileOfSixtyLinesFillsTheFortyEightSlots) {
  std::string file;
  for (int i = 1; i <= 60; ++i) file += "L" + std::to_string(i) + "\r\n";
  Write("ZX.KEY", file);
  LoadMacroFile();
  EXPECT_EQ(MacroSlot(0), "L1");
  EXPECT_EQ(MacroSlot(47), "L48");
  for (int slot = 0; slot < kMacroSlots; ++slot) EXPECT_NE(MacroSlot(slot), "L49");
}

TEST_F(MacroTest, KeyFileLinesAreCutAndAMissingFileIsCreated) {
  LoadMacroFile();
  // A missing file is written as 48 empty lines, one for each slot.
  EXPECT_EQ(Read("ZX.KEY"), [] {
    std::string empty;
    for (int i = 0; i < 48; ++i) empty += "\r\n";
    return empty;
  }());
  // The 300 characters are read as 251 and then 49, so the long line takes two slots, the empty
  // line lands in slot 2 and "third" in slot 3.
  Write("ZX.KEY", std::string(300, 'x') + "\r\n\r\nthird\r\n");
  LoadMacroFile();
  EXPECT_EQ(MacroSlot(0), std::string(kSlotLoaded, 'x'));
  EXPECT_EQ(MacroSlot(1), std::string(300 - 251, 'x')) << "a line past 251 characters goes on as the next";
  EXPECT_EQ(MacroSlot(2), "");
  EXPECT_EQ(MacroSlot(3), "third");
}

TEST_F(MacroTest, SavingWritesTheFortyEightLinesOnlyAfterAChange) {
  LoadMacroFile();
  // The file is changed behind the loader's back, so any write by SaveMacroFile would show.
  Write("ZX.KEY", "untouched");
  SaveMacroFile();
  EXPECT_EQ(Read("ZX.KEY"), "untouched");
  SetMacroSlot(2, "ATDT5551212|");
  SaveMacroFile();
  const std::string saved = Read("ZX.KEY");
  EXPECT_TRUE(saved.starts_with("\r\n\r\nATDT5551212|\r\n")) << saved;
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 48);
}

TEST_F(MacroTest, BinaryJunkFilesLoadAndPlayWithinBounds) {
  // The fixed seed gives the same junk on every run, so a failure can be repeated.
  std::mt19937 random(18);
  std::string junk;
  for (int i = 0; i < 20000; ++i) junk += static_cast<char>(random());
  Write("ZX.KEY", junk);
  LoadMacroFile();
  for (int slot = 0; slot < kMacroSlots; ++slot) {
    EXPECT_LE(MacroSlot(slot).size(), static_cast<std::size_t>(kSlotLoaded));
    PlayMacro(slot, -1, "");
    Played();
    // Played makes at most 400 calls, so this also shows that a slot's text runs out within that
    // many.
    EXPECT_FALSE(MacroPending());
  }
  Write("JUNK.MAC", junk);
  // The name has to be in the keyboard queue before StartPlayback, which reads it from there; the
  // extension .MAC may be left off.
  Type("JUNK\r");
  StartPlayback();
  ASSERT_TRUE(KeyMacroFilePlaying());
  int keys = 0;
  for (int i = 0; i < 100000 && KeyMacroFilePlaying(); ++i) {
    screen::KeyBuffer key;
    NextMacroKey(key);
    keys += !key.empty();
  }
  EXPECT_FALSE(KeyMacroFilePlaying()) << "the file ends the playback";
  EXPECT_GT(keys, 1000);
}

TEST_F(MacroTest, AKeyboardMacroFilePlaysItsKeysAndExtendedCodes) {
  // The lengths are given because the first piece holds a NUL, at which a plain C string would
  // end: 2 letters, 4 and 3 characters of codes, then 2 bytes for the extended key make 11.
  Write("LOGON.MAC", std::string("ab%124%37\0\x48", 11) + "c~" + std::string("\xe0\x50", 2));
  Type("logon\r");
  StartPlayback();
  EXPECT_EQ(Played(), "ab|%<72>c<80e>");
  EXPECT_FALSE(KeyMacroFilePlaying());
}

TEST_F(MacroTest, AnExtendedKeyAtTheEndOfARefillKeepsItsScanCode) {
  // The pauses play nothing, so one call of the player runs through all of them to the prefix.
  config::settings.TL = 0;
  // One letter and 126 tildes put the NUL prefix at byte 128 and its scan code at byte 129, so
  // reading in pieces of 128 bytes parts the two.
  Write("EDGE.MAC", "a" + std::string(126, '~') + std::string("\0\x48", 2) + "b");
  Type("EDGE\r");
  StartPlayback();
  EXPECT_EQ(Played(), "a<72>b");
}

TEST_F(MacroTest, EscStopsAKeyboardMacroFileAndIsNotDelivered) {
  // Long enough that the playback is still running when the Esc arrives.
  Write("LONG.MAC", std::string(500, 'k'));
  Type("LONG.MAC\r");
  StartPlayback();
  screen::KeyBuffer key;
  screen::GetKey(key);
  EXPECT_EQ(key.character(), 'k');
  Type("\x1b");
  for (int i = 0; i < 8; ++i) pc::ServicePoint();
  screen::GetKey(key);
  EXPECT_TRUE(key.empty()) << "neither the Esc nor the file's next key";
  EXPECT_FALSE(KeyMacroFilePlaying());
  EXPECT_FALSE(screen::KeyPending());
  screen::GetKey(key);
  EXPECT_TRUE(key.empty());
}

TEST_F(MacroTest, AKeyTypedDuringAPlaybackComesBetweenTheFilesKeys) {
  Write("ABC.MAC", "abc" + std::string(300, 'z'));  // longer than the player reads ahead
  Type("ABC\r");
  StartPlayback();
  std::string got;
  screen::KeyBuffer key;
  screen::GetKey(key);
  got += static_cast<char>(key.character());
  Type("x");
  // Gives the typed x time to arrive before the next key is asked for; it then goes ahead of b.
  for (int i = 0; i < 8; ++i) pc::ServicePoint();
  for (int i = 0; i < 3; ++i) {
    screen::GetKey(key);
    got += static_cast<char>(key.character());
  }
  EXPECT_EQ(got, "axbc") << "no key of the file is lost";
}

TEST_F(MacroTest, AMacroFileThatCannotBeOpenedIsReported) {
  Type("NOSUCH\r ");
  StartPlayback();
  EXPECT_FALSE(KeyMacroFilePlaying());
  bool told = false;
  for (int row = 1; row <= 25; ++row) told = told || ScreenRow(row).find("Cannot access") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(MacroTest, QuestionMarkWaitsForTheNextLine) {
  // The wait ends only with Enter: x leaves the macro held, 13 releases the b, and 27 drops what
  // is left.
  PlayMacro(0, 0, "a{?}b");
  EXPECT_EQ(Played(), "a");
  EXPECT_TRUE(MacroPending());
  screen::KeyBuffer typed;
  typed.SetChar('x');
  RecordKey(typed);
  EXPECT_EQ(Played(), "");
  typed.SetChar(13);
  RecordKey(typed);
  EXPECT_EQ(Played(), "b");
  PlayMacro(0, 0, "a{?}b");
  Played();
  typed.SetChar(27);
  RecordKey(typed);
  EXPECT_FALSE(MacroPending()) << "Esc abandons the macro";
}

TEST_F(MacroTest, TheAnswerBackGoesStraightToTheLine) {
  serial::PortOpen();
  NoteDialedEntry("", "", "pw");
  PlayAnswerBack("id %P|{UP}");
  // The bytes must have left the port before it is closed, hence the drain and the short delay.
  serial::DrainTx();
  pc::Delay(10 * pc::kMillisecond);
  serial::PortClose();
  // The bar is sent as a carriage return, while {UP} has no character to send and leaves no trace.
  EXPECT_EQ(line_.TakeSent(), "id pw\r");
  EXPECT_FALSE(MacroPending()) << "a macro the user plays is not disturbed";
}

}  // namespace
}  // namespace zx::capture
