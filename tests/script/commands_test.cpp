// Script commands and functions in the whole program against a scripted remote side.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/program_state.h"
#include "config/config_record.h"
#include "directory/phone_directory.h"
#include "emulation/emulator.h"
#include "pc/line_device.h"
#include "script/script_fixture.h"
#include "serial/uart_driver.h"

namespace zx::script::testing {
namespace {

// Each test runs a script in the whole program and plays the remote side itself. The script goes
// to a file with Write, Begin starts it, Receive supplies the host's bytes, and RunFor or Finish
// moves the simulated clock so that limits can expire. Results are read back from Sent, the
// screen, the line settings or files. Sent returns just what went out since its previous call, so
// reading it in the middle of a test also clears the way for the next check. Run does the whole
// sequence for scripts that need no input on the way.
TEST(WaitCommand, TheLimitIsTimeWithoutAnyReceivedCharacter) {
  ScriptProgram p;
  p.Start();
  p.Write("T.SCR", "WAIT 10 FOR login\nSEND fail=%FAIL\n");
  p.Begin("T");
  // 30 seconds in all, never 10 without a character.
  for (int i = 0; i < 6; ++i) {
    p.h().RunFor(5 * pc::kSecond);
    p.Receive("x");
  }
  EXPECT_TRUE(p.Running()) << p.h().Screen();
  p.Receive("Login:");
  ASSERT_TRUE(p.Finish());
  EXPECT_EQ(p.Sent(), "fail=0") << "a lower-case match counts";
}

TEST(WaitCommand, SilenceEndsItWithTheTimeoutMessageAndFail) {
  ScriptProgram p;
  p.Start();
  p.Write("T.SCR", "WAIT 10 FOR login\nSEND fail=%FAIL\n");
  p.Begin("T");
  // The limit is bracketed: at 9 seconds the WAIT must still be running, and the 3 more allowed
  // below take it past 10.
  p.h().RunFor(9 * pc::kSecond);
  EXPECT_TRUE(p.Running());
  ASSERT_TRUE(p.Finish(3 * pc::kSecond));
  EXPECT_EQ(p.Sent(), "fail=1");
  // The pattern was written in lower case, yet the message shows it in capitals, the form in which
  // it is compared without regard to case.
  EXPECT_TRUE(p.h().ScreenContains("ERROR: Timeout WAITing for \"LOGIN\"")) << p.h().Screen();
}

TEST(WaitCommand, WithoutANumberItWaitsFortySeconds) {
  ScriptProgram p;
  p.Start();
  p.Write("T.SCR", "WAIT prompt\nSEND %FAIL\n");
  p.Begin("T");
  // 39 seconds is just short of the default limit, and the 2 allowed below reach 41, so a default
  // of 38 or 42 would fail here.
  p.h().RunFor(39 * pc::kSecond);
  EXPECT_TRUE(p.Running());
  ASSERT_TRUE(p.Finish(2 * pc::kSecond));
  EXPECT_EQ(p.Sent(), "1");
}

TEST(WaitCommand, ReceivedTextIsShownUnlessScreenIsOff) {
  ScriptProgram p;
  p.Start();
  p.Write("T.SCR", "WAIT 5 FOR one\nSCREEN OFF\nWAIT 5 FOR two\n");
  p.Begin("T");
  // Everything arrives in one piece. The first WAIT has to stop reading right after "one" and
  // leave the rest for the second, or "hidden" would be shown before SCREEN OFF is carried out.
  p.Receive("shown one hidden two");
  ASSERT_TRUE(p.Finish());
  EXPECT_TRUE(p.h().ScreenContains("shown one")) << p.h().Screen();
  EXPECT_FALSE(p.h().ScreenContains("hidden")) << p.h().Screen();
}

TEST(WhenCommand, AnswersEveryTimeDuringWaitAndNeverOutsideIt) {
  ScriptProgram p;
  p.Start();
  // The "|" in the reply goes out as a carriage return, which is why the checks expect "y\r". Two
  // WAITs follow so that the pattern can be tried across the change from one to the next.
  p.Write("T.SCR", "WHEN \"more?\" THEN \"y|\"\nWAIT 20 FOR done\nWAIT 20 FOR end\n");
  p.Begin("T");
  p.Receive("page 1 More?");
  EXPECT_EQ(p.Sent(), "y\r");
  p.Receive("page 2 more?");
  EXPECT_EQ(p.Sent(), "y\r");
  // This ends the first WAIT, so the next "more?" is met by the second one with the same WHEN
  // still in force.
  p.Receive("done");
  p.Receive("more?");
  EXPECT_EQ(p.Sent(), "y\r") << "a later WAIT of the same run answers too";
  p.Receive("end");
  ASSERT_TRUE(p.Finish());
  p.Receive("more?");
  p.h().RunFor(2 * pc::kSecond);
  EXPECT_EQ(p.Sent(), "") << "no answer once no WAIT runs";
}

TEST(WhenCommand, ASeventhPatternReplacesTheFirstSlotAndAnEighthTheSecond) {
  ScriptProgram p;
  p.Start();
  std::string script;
  // There are six slots. p1 to p6 fill them, p7 then overwrites the slot of p1 and p8 that of p2,
  // so p1 and p2 no longer get a reply.
  for (int i = 1; i <= 8; ++i) script += "WHEN p" + std::to_string(i) + " r" + std::to_string(i) + "\n";
  script += "WAIT 20 FOR stop\n";
  p.Write("T.SCR", script);
  p.Begin("T");
  std::string answers;
  for (int i = 1; i <= 8; ++i) {
    p.Receive(" p" + std::to_string(i));
    // The brackets keep an empty answer visible, and taking Sent in each round ties every reply to
    // the pattern that caused it.
    answers += "[" + p.Sent() + "]";
  }
  EXPECT_EQ(answers, "[][][r3][r4][r5][r6][r7][r8]");
  p.Receive("stop");
  ASSERT_TRUE(p.Finish());
}

TEST(WhenCommand, AnEmptyReplyFreesTheSlot) {
  ScriptProgram p;
  p.Start();
  // The second WHEN names the same pattern with an empty reply, which removes the first one
  // instead of adding a pattern that answers with nothing.
  p.Write("T.SCR", "WHEN ask yes\nWHEN ask \"\"\nWAIT 5 FOR stop\n");
  p.Begin("T");
  p.Receive("ask");
  EXPECT_EQ(p.Sent(), "");
  p.Receive("stop");
  ASSERT_TRUE(p.Finish());
}

TEST(GetlnCommand, ReadsOneLineWithoutLeadingBlanks) {
  ScriptProgram p;
  p.Start();
  p.Write("T.SCR", "GETLN V2\nSEND %2\n");
  p.Begin("T");
  // The empty line and the blanks in front are skipped, and the line ends at the carriage return
  // after "world", so "rest" is not part of the value. SEND joins its tokens without blanks, so an
  // unquoted value would have gone out as "helloworld".
  p.Receive("\r\n   hello world\r\nrest");
  ASSERT_TRUE(p.Finish());
  EXPECT_EQ(p.Sent(), "hello world") << "the stored value is quoted, so it is one token";
}

TEST(GetlnCommand, StopsAfterTwentySeconds) {
  ScriptProgram p;
  p.Start();
  // Without a variable name GETLN stores into %0. The blanks around %0 only separate tokens and
  // are not sent.
  p.Write("T.SCR", "GETLN\nSEND [ %0 ]\n");
  p.Begin("T");
  p.Receive("part");
  // The limit of 20 seconds falls between this point and the end of the 2 seconds below. What had
  // arrived by then is kept as the value.
  p.h().RunFor(19 * pc::kSecond);
  EXPECT_TRUE(p.Running());
  ASSERT_TRUE(p.Finish(2 * pc::kSecond));
  EXPECT_EQ(p.Sent(), "[part]");
}

// With bit 7 stripped, WAIT and GETLN see the received bytes as the terminal shows them.
TEST(StripSetting, WaitMatchesAndGetlnStoresWhatTheTerminalShows) {
  const std::string high = "\xEC\xEF\xE7\xE9\xEE:";  // "login:" with bit 7 set
  struct Case {
    const char* config;
    const char* sent;
  } cases[] = {
      {"SR=TRUE\r\n", "fail=0[Hi there]"},
      {"SR=FALSE\r\n", "fail=1[\xC8\xE9 there]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ScriptProgram p({}, c.config);
    p.Start();
    p.Write("T.SCR", "WAIT 5 FOR login:\nSEND fail=%FAIL \"[\"\nGETLN V1\nSEND %1 ]\n");
    p.Begin("T");
    p.Receive(high);
    // Six seconds outlast the WAIT of 5. Without stripping it has failed by now, with stripping it
    // matched at once, and in both cases GETLN is the command that reads the next line, well
    // within its 20 seconds.
    p.h().RunFor(6 * pc::kSecond);
    // 0xC8 and 0xE9 are "H" and "i" with bit 7 set: 0xC8 less 0x80 is 0x48. The stored value shows
    // whether GETLN removed the bit.
    p.Receive("\xC8\xE9 there\r\n");
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.Sent(), c.sent);
  }
}

// The attribute byte of colours fg on bg.
std::uint8_t Attribute(int fg, int bg) { return static_cast<std::uint8_t>((bg << 4) | fg); }

TEST(EmulateCommand, SetsTheEmulationAsTheSettingWouldAndAppliesTheDisplayAgain) {
  // The type is taken in either case, with or without the "VT". ON and Televideo choose VT100, and
  // an empty type chooses ANSI.
  struct Case {
    const char* type;
    std::uint8_t mode;
  } cases[] = {{"VT52", emulation::kVt52}, {"52", emulation::kVt52},     {"ON", emulation::kVt100},
               {"vt100", emulation::kVt100}, {"100", emulation::kVt100}, {"Televideo", emulation::kVt100},
               {"ANSI", emulation::kAnsi},   {"", emulation::kAnsi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The starting mode is VT100, so the VT52 and ANSI rows show a real change, while the VT100
    // rows check that the colours are applied again even when the mode stays the same.
    ScriptProgram p({}, "VT=VT100\r\nFG=14\r\nBG=1\r\n");
    p.Start();
    // A colour of the script's own is replaced by the on-line colours again.
    p.Run(std::string("SETCOLOR 4 2\nEMULATE \"") + c.type + "\"\nWRITE \"@mark@\"\n");
    EXPECT_EQ(emulation::Mode(), c.mode);
    EXPECT_EQ(config::derived.emulationMode, c.mode) << "what the terminal goes back to after the setup menus";
    const std::string screen = p.h().Screen();
    const std::size_t at = screen.find("@mark@");
    ASSERT_NE(at, std::string::npos) << screen;
    // A screen row takes 81 characters in the text, 80 columns and a line end, and the cells count
    // from 1. Offset 166 is 2 * 81 + 4, which gives row 3, column 5.
    const int row = static_cast<int>(at / 81) + 1, column = static_cast<int>(at % 81) + 1;
    // The high byte of a cell is its attribute. Colour 14 on 1 gives (1 << 4) | 14, or 0x1E.
    EXPECT_EQ(p.h().Cell(column, row) >> 8, Attribute(14, 1)) << p.h().Screen();
    const std::string status = p.h().Row(25);
    // The status line must name a VT mode exactly when the mode is not ANSI, so both a missing and
    // a leftover name fail.
    EXPECT_EQ(status.find("VT") != std::string::npos || status.find("52") != std::string::npos, c.mode != emulation::kAnsi)
        << status;
  }
}

TEST(ExchCommand, AnotherConfigurationTakesEffectAtOnce) {
  // Speed, data bits, parity, stop bits, colours and stripping all differ from OTHER.CNF, so a
  // setting that is not taken over shows up in the checks below.
  ScriptProgram p({}, "BA=2400\r\nDA=8\r\nPA=0\r\nST=1\r\nFG=7\r\nBG=0\r\nSR=FALSE\r\n");
  p.Write("OTHER.CNF", "BA=9600\r\nDA=7\r\nPA=1\r\nST=2\r\nVT=VT52\r\nFG=14\r\nBG=1\r\nSR=TRUE\r\n");
  p.Start();
  p.Write("T.SCR", "WRITE \"@old@\"\nEXCH CONFIG other.cnf\nWRITE \"@new@\"\nWAIT 5 FOR ok\nSEND fail=%FAIL\n");
  p.Begin("T");
  p.Receive("\xEF\xEB");  // "ok" with bit 7 set: the new configuration strips it
  ASSERT_TRUE(p.Finish());
  EXPECT_EQ(p.Sent(), "fail=0");
  const pc::LineSettings& line = p.h().line().settings;
  EXPECT_EQ(line.bitsPerSecond, 9600u);
  EXPECT_EQ(line.dataBits, 7);
  EXPECT_EQ(line.parity, pc::Parity::kEven);
  EXPECT_EQ(line.stopBits, 2);
  EXPECT_EQ(emulation::Mode(), emulation::kVt52);
  const std::string screen = p.h().Screen();
  // "@old@" was written before the change. Finding it in the new colours shows that text already
  // on the screen is recoloured, not just what follows.
  for (const char* mark : {"@old@", "@new@"}) {
    const std::size_t at = screen.find(mark);
    ASSERT_NE(at, std::string::npos) << screen;
    const int row = static_cast<int>(at / 81) + 1, column = static_cast<int>(at % 81) + 1;
    EXPECT_EQ(p.h().Cell(column, row) >> 8, Attribute(14, 1)) << mark << " is in the new on-line colours";
  }
}

TEST(ExchCommand, AMissingConfigurationCancelsTheScript) {
  ScriptProgram p({}, "VT=VT100\r\n");
  p.Start();
  p.Run("EXCH CONFIG nosuch\nSEND after\n");
  // The SEND after the failed EXCH must not run, and the emulation of the first configuration
  // stays in force.
  EXPECT_EQ(p.Sent(), "");
  EXPECT_TRUE(p.h().ScreenContains("NOSUCH.CNF")) << p.h().Screen();
  EXPECT_EQ(emulation::Mode(), emulation::kVt100);
}

TEST(DialCommand, BusySkipsToEndAndSetsBusy) {
  ScriptProgram p;
  p.Start();
  p.Write("T.SCR", "DIAL 5551234\nSEND inside\nEND\nSEND after %BUSY %FAIL\n");
  p.Begin("T");
  ASSERT_TRUE(p.WaitSent("ATDT5551234\r"));
  p.h().RunFor(2 * pc::kSecond);
  // The dial command is taken out here, so the last check sees nothing but what the script sends
  // after the result.
  p.Sent();
  p.Receive("\r\nBUSY\r\n");
  ASSERT_TRUE(p.Finish());
  // The lines between DIAL and END are passed over. A busy line sets both %BUSY and %FAIL, and the
  // tokens are joined to "after11".
  EXPECT_EQ(p.Sent(), "after11");
  EXPECT_TRUE(p.h().ScreenContains("Cannot make connection with 5551234")) << p.h().Screen();
}

TEST(DialCommand, AConnectionRunsTheLinesUpToEnd) {
  ScriptProgram p;
  p.Start();
  p.Write("T.SCR", "NAME \"Test BBS\"\nDIAL 5551234\nSEND inside %FAIL\nEND\nSEND after\n");
  p.Begin("T");
  ASSERT_TRUE(p.WaitSent("ATDT5551234\r"));
  p.h().RunFor(2 * pc::kSecond);
  p.Sent();
  // Carrier comes up before the result text, so the line already looks connected when CONNECT is
  // read.
  p.h().line().status.dcd = true;
  p.Receive("\r\nCONNECT 2400\r\n");
  ASSERT_TRUE(p.Finish());
  EXPECT_EQ(p.Sent(), "inside0after");
  // With NAME set the message gives the name. The busy test sets none, and there the number
  // appears in its place.
  EXPECT_TRUE(p.h().ScreenContains("CONNECT with Test BBS")) << p.h().Screen();
}

TEST(AutobaudCommand, SilenceSendsFifteenCarriageReturnsThenSkipsToEnd) {
  ScriptProgram p;
  p.Start();
  EXPECT_EQ(p.Run("AUTOBAUD\nSEND in\nEND\nSEND after\n"), std::string(15, '\r') + "after");
  EXPECT_TRUE(p.h().ScreenContains("No response from host.")) << p.h().Screen();
}

TEST(AutobaudCommand, AnAnswerEndsTheWakeUp) {
  ScriptProgram p;
  p.Start();
  p.Write("T.SCR", "AUTOBAUD x\nSEND in\nEND\n");
  p.Begin("T");
  // Two blanks prove that the wake-up is under way before the host answers. With the argument
  // given, blanks go out instead of carriage returns.
  ASSERT_TRUE(p.WaitSent("  "));
  p.Receive("?");
  ASSERT_TRUE(p.Finish());
  const std::string sent = p.Sent();
  EXPECT_NE(sent.find("in"), std::string::npos) << sent;
  // A full run of 15 blanks plus "in" would be 17 characters, so anything shorter means that the
  // answer cut the run short.
  EXPECT_LT(sent.size(), 15u + 2u) << "blanks stop once the host answers";
}

TEST(TransferCommands, AReceiveFromASilentLineFailsAndASendOfNoFileIsNoFailure) {
  ScriptProgram p;
  p.Start();
  const std::string sent = p.Run("BATCH-YMDM RECV\nSEND %FAIL\nXMIT FILE.ZIP\nSEND %FAIL\n");
  // Without this stop a shorter string would make size() - 2 wrap around, and substr would throw
  // instead of reporting a failed test.
  ASSERT_GE(sent.size(), 2u) << sent;
  // The last two characters are the two %FAIL values: 1 for the receive that got nothing, 0 for
  // the XMIT. What comes before them was sent by the receiver itself.
  EXPECT_EQ(sent.substr(sent.size() - 2), "10") << sent;
  EXPECT_EQ(sent[0], 'C') << "the Ymodem receiver asks for CRC blocks first";
}

TEST(FetchCommand, EntryZeroAndPastTheEndFailAndClearTheName) {
  ScriptProgram p;
  p.Start();
  // NAME is set before each FETCH, so an empty name can come from the FETCH alone. An empty value
  // is put in as two quotes, hence [""].
  EXPECT_EQ(p.Run("NAME before\nFETCH 0\nSEND %FAIL [%NAME]\nNAME before\nFETCH 99\nSEND %FAIL [%NAME]\n"),
            "1[\"\"]1[\"\"]");
}

TEST(Functions, ComputeTheirValues) {
  struct Row {
    const char* statement;
    const char* value;
  };
  // Numbers come back six characters wide with leading zeros, and a minus sign takes one of the
  // six places. Arithmetic wraps at 16 bits: 300 * 300 is 90000, and less 65536 that leaves 24464.
  // Division drops the fraction towards zero, and dividing by 0 gives 0. COPY from beyond the end
  // returns the whole text, STR and PAD do not cut a text that is already too long, and a negative
  // PAD width fills on the left. An unknown function leaves its own name as the value.
  const Row rows[] = {
      {"POS ab xxxabyy", "000004"},
      {"POS AB xxxabyy", "000004"},
      {"POS zz xxxabyy", "000000"},
      {"VAL 42abc", "000042"},
      {"VAL -5", "-00005"},
      {"STR 42 5", "   42"},
      {"STR 12345 2", "12345"},
      {"RIGHT abcdef 2", "ef"},
      {"RIGHT abc 10", "abc"},
      {"COPY abcdef 2 3", "bcd"},
      {"COPY abcdef 9 3", "abcdef"},
      {"COPY abcdef 2 0", ""},
      {"ADD 2 3", "000005"},
      {"ADD 32767 1", "-32768"},
      {"SUB 2 7", "-00005"},
      {"MUL 300 300", "024464"},
      {"DIV 7 2", "000003"},
      {"DIV -7 2", "-00003"},
      {"DIV 7 0", "000000"},
      {"TRIM \"  ab c  \"", "ab c"},
      {"CONCAT ab cd ef", "abcdef"},
      {"LEN hello", "000005"},
      {"TDIFF 10:30 9:45", "000045"},
      {"TDIFF \" 9:45\" 10:30", "-00045"},
      {"TDIFF 23:59 00:00", "001439"},
      {"UPPER aBc", "ABC"},
      {"LOWER aBc", "abc"},
      {"PAD abc -6 .", "...abc"},
      {"PAD abc 6 .", "abc..."},
      {"PAD abc 2", "abc"},
      {"FROBNICATE x", "FROBNICATE"},
  };
  std::string script, expected;
  for (const Row& row : rows) {
    // Each row becomes two script lines. "LEN hello" is assigned to V1 and sent as "[000005]" with
    // a carriage return, and the brackets make leading blanks and empty values visible.
    script += std::string("V1 ") + row.statement + "\nSENDLN \"[\" %1 \"]\"\n";
    expected += std::string("[") + row.value + "]\r";
  }
  ScriptProgram p;
  p.Start();
  const std::string sent = p.Run(script);
  // Compared line by line, so a failure names its row.
  std::size_t a = 0, b = 0;
  for (const Row& row : rows) {
    const std::size_t ea = expected.find('\r', a), sb = sent.find('\r', b);
    EXPECT_EQ(sent.substr(b, sb == std::string::npos ? std::string::npos : sb - b), expected.substr(a, ea - a))
        << row.statement;
    // If the output ends early there is no next line. Going on would set b to npos + 1, which is
    // 0, and compare the later rows with the start of the output again.
    if (sb == std::string::npos) break;
    a = ea + 1;
    b = sb + 1;
  }
}

TEST(HostileInput, ALineFromTheHostInAShellCommandIsNeverShellSyntax) {
  ScriptProgram p;
  p.Start();
  // The script's own CD makes the program directory current, which is where Read and Exists look
  // for the files.
  const std::string dir = p.h().machine().dos().HostToDos(p.h().programDir());
  p.Write("T.SCR", "CD " + dir + "\nGETLN V1\nSHELL echo %1 > out.txt\nSEND done\n");
  p.Begin("T");
  // The line tries a command separator, both forms of command substitution, a pipe and a variable
  // name. All of it must reach echo as plain text, while the redirection, which the script wrote
  // itself, still works.
  p.Receive("hi; touch pwned $(touch pwned2) `touch pwned3` | touch pwned4 %2\r\n");
  ASSERT_TRUE(p.h().RunUntil([&] { return !p.Running(); }, 20 * pc::kSecond, 10 * pc::kMillisecond, 10000))
      << p.h().Screen();
  EXPECT_EQ(p.Sent(), "done");
  EXPECT_EQ(p.Read("out.txt"), "hi; touch pwned $(touch pwned2) `touch pwned3` | touch pwned4 %2\n");
  for (const char* name : {"pwned", "pwned2", "pwned3", "pwned4"}) EXPECT_FALSE(p.Exists(name)) << name;
}

TEST(HostileInput, AHostValueIsNotScannedForVariables) {
  ScriptProgram p;
  p.Start();
  // V5 has a value, so a second pass over the received text would send "give secret please".
  p.Write("T.SCR", "V5 = secret\nGETLN V1\nSEND %1\n");
  p.Begin("T");
  p.Receive("give %5 please\r");
  ASSERT_TRUE(p.Finish());
  EXPECT_EQ(p.Sent(), "give %5 please") << "%5 is left as the host wrote it";
}

TEST(HostileInput, AScriptTextValueIsStillExpandedForShell) {
  ScriptProgram p;
  p.Start();
  const std::string dir = p.h().machine().dos().HostToDos(p.h().programDir());
  // %2 has to become a command and its argument. Quoting it as one word, as is done for a line
  // from GETLN, would leave no command of that name to run.
  p.Write("T.SCR", "CD " + dir + "\nV1 = made\nSHELL touch %1\nV2 = \"touch made2\"\nSHELL %2\nSEND done\n");
  p.Begin("T");
  ASSERT_TRUE(p.h().RunUntil([&] { return p.Exists("made") && p.Exists("made2"); }, 20 * pc::kSecond,
                             10 * pc::kMillisecond, 10000));
  EXPECT_TRUE(p.Finish());
}

TEST(BadInput, RandomBytesLongLinesAndDeepRecursionNeitherCrashNorHang) {
  ScriptProgram p;
  p.Start();
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(20);
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes.push_back(static_cast<char>(random() % 256));
  p.Write("R.SCR", bytes);
  p.Begin("R");
  for (int i = 0; i < 40 && !p.h().RunUntil([&] { return !p.Running(); }, 10 * pc::kSecond); ++i) {
    // A random script may ask a question or wait: keys end it.
    p.h().Type("n\x1b");
  }
  EXPECT_FALSE(p.Running()) << p.h().Screen();

  // Read as lines of 379 characters: the first sends its token cut to 82, the next is no command.
  EXPECT_EQ(p.Run("SEND " + std::string(10000, 'x') + "\nSEND no\n"), std::string(82, 'x'));
  EXPECT_TRUE(p.h().ScreenContains("ERROR: Unknown command, " + std::string(40, 'X'))) << p.h().Screen();

  // The script calls itself, and the nesting goes on until no file handle is left for another
  // level. That must end in a message, not in a crash.
  p.Write("DEEP.SCR", "CALL deep\n");
  p.Begin("deep");
  ASSERT_TRUE(p.h().RunUntil([&] { return p.h().ScreenContains("left to execute another script."); },
                             30 * pc::kSecond))
      << p.h().Screen();
  EXPECT_TRUE(p.h().ScreenContains("Not enough File Handles")) << p.h().Screen();
}

TEST(BadInput, EscEndsAGotoLoopAndAWaitOnAFloodingLine) {
  ScriptProgram p;
  p.Start();
  p.Write("LOOP.SCR", ":a\nGOTO a\n");
  p.Begin("loop");
  // The loop contains no command that waits. That the clock gets through these 100 milliseconds
  // shows that control returns between statements, which Esc needs as well.
  p.h().RunFor(100 * pc::kMillisecond);
  EXPECT_TRUE(p.Running());
  p.h().Type("\x1b");
  ASSERT_TRUE(p.Finish(5 * pc::kSecond));

  p.Write("FLOOD.SCR", "WAIT 30 FOR never\n");
  p.Begin("flood");
  for (int i = 0; i < 20; ++i) p.Receive(std::string(4000, 'z'));
  EXPECT_TRUE(p.Running());
  p.h().Type("\x1b");
  // More text follows the key at once, so Esc has to be noticed while received characters are
  // still queued.
  p.Receive(std::string(4000, 'z'));
  ASSERT_TRUE(p.Finish(5 * pc::kSecond)) << p.h().Screen();
}

TEST(OtherCommands, LogWritesTheTokensAndEchoShowsTheStatements) {
  ScriptProgram p;
  // The log directory is known only once the program object exists, so the configuration is
  // written as a file here, before Start, and not passed to the constructor.
  p.Write("ZX.CNF", "LG=TRUE\r\nLO=" + p.h().machine().dos().HostToDos(p.h().programDir()) + "\r\n");
  p.Start();
  p.Run("ECHO ON\nLOG called the board\n");
  EXPECT_TRUE(p.h().ScreenContains("ECHO: LOG called the board")) << p.h().Screen();
  EXPECT_NE(p.Read("ZX.LOG").find("  ; called the board"), std::string::npos) << p.Read("ZX.LOG");
}

TEST(OtherCommands, WriteShowsTextAndMkwinOpensAWindow) {
  ScriptProgram p;
  p.Start();
  // The WAIT keeps the script alive while the screen is read, since its windows go away when it
  // ends.
  p.Write("T.SCR", "MKWIN 10 5 50 10 \"Script Window\"\nWRITE hello \"there you\"\nWAIT 5 FOR x\n");
  p.Begin("T");
  p.h().RunFor(pc::kSecond);
  EXPECT_TRUE(p.h().ScreenContains("Script Window")) << p.h().Screen();
  EXPECT_TRUE(p.h().ScreenContains("hellothere you")) << p.h().Screen();
  ASSERT_TRUE(p.Finish());
  EXPECT_FALSE(p.h().ScreenContains("Script Window")) << "the windows close when the script ends";
}

TEST(OtherCommands, ExitEndsEveryScriptAndTheProgram) {
  ScriptProgram p;
  p.Start();
  p.Write("INNER.SCR", "EXIT\nSEND no\n");
  p.Write("T.SCR", "CALL inner\nSEND no\n");
  p.Begin("T");
  ASSERT_TRUE(p.h().RunUntil([&] { return p.h().finished(); }, 20 * pc::kSecond));
  // Neither SEND may run: EXIT ends the inner script at once and does not return to the caller.
  EXPECT_EQ(p.Sent().find("no"), std::string::npos);
}

}  // namespace
}  // namespace zx::script::testing
