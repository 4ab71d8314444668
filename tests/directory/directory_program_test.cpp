// The directory, the dialer and the sort as a user drives them: keys into the whole program in virtual
// time, a scripted modem or the built-in one against local servers, the .DIR file read back.
#include <gtest/gtest.h>

#include <cstring>

#include "directory/program_fixture.h"
#include "host/tcp_test_peer.h"
#include "serial/modem_control.h"

namespace zx::directory {
namespace {

using testing::Board;
using testing::DirectoryProgram;
using testing::Free;

// The last call of the modem's result text to the line, after the program has discarded the echo of
// its command (the purge that follows every modem command).
void Answer(DirectoryProgram& p, const std::string& result) {
  p->RunFor(1500 * pc::kMillisecond);
  p->line().Give("\r\n" + result + "\r\n");
}

const std::string kScriptedConfig = "PO=|\r\nMI=\r\n";

// Uses the plain harness, since DirectoryProgram is given entries and this test needs a program
// directory without a .DIR file.
TEST(DirectoryProgram, TheDirectoryOpensAtTheFirstKeyOfAFreshProgramDirectory) {
  zx::testing::HarnessOptions options;
  options.directoryAtStart = true;
  zx::testing::ProgramHarness program(options);
  program.Start();
  ASSERT_TRUE(program.RunUntil([&] { return program.ScreenContains("Phone Dir:"); }));
  EXPECT_NE(program.Row(1).find("Phone Dir: ZX"), std::string::npos);
  EXPECT_NE(program.Screen().find("BBS Description"), std::string::npos);
  EXPECT_NE(program.Screen().find("[E]xch Ph Dir"), std::string::npos);
  // A page has 16 slots, on screen rows 4 to 19; the numbers are shown even though the new
  // directory has no entries.
  EXPECT_EQ(program.Row(4).substr(1, 3), "  1");
  EXPECT_EQ(program.Row(19).substr(1, 3), " 16");
  std::ifstream in(program.programDir() + "/ZX.DIR", std::ios::binary);
  // A new directory file is a header and nothing more.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), testing::Header());
  program.Type("\x1b");
  EXPECT_TRUE(program.RunUntil([&] { return !program.ScreenContains("Phone Dir:"); }));
  EXPECT_TRUE(program.ScreenContains("OFF LINE"));
}

TEST(DirectoryProgram, CableModeStartsWithoutTheDirectory) {
  zx::testing::HarnessOptions options;
  options.directoryAtStart = true;
  // `directoryAtStart` stays set, so it is the /C argument that keeps the directory closed.
  options.args = {"/C"};
  zx::testing::ProgramHarness program(options);
  program.Start();
  // A fixed run is used because the check is that something does not appear, which gives no
  // condition to wait for.
  program.RunFor(5 * pc::kSecond);
  EXPECT_TRUE(program.ScreenContains("CABLE MODE"));
  EXPECT_FALSE(program.ScreenContains("Phone Dir:"));
  program.PressAlt('d');
  EXPECT_TRUE(program.RunUntil([&] { return program.ScreenContains("Phone Dir:"); }));
  program.Type("\x1b");
  EXPECT_TRUE(program.RunUntil([&] { return !program.ScreenContains("Phone Dir:"); }));
}

// Follows one call through both of its bookings. The connection writes the call count, date and
// time; the hang-up adds minutes and bytes and takes the mark off.
TEST(DirectoryProgram, EnterDialsALocalServerAndTheCallIsRecordedThenHangUpAddsItsTotals) {
  test::TcpTestPeer peer;
  DirectoryProgram p({Board("Local Server", peer.address(), true)}, "", "modem");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitFor("Call Progress"));
  // The accept is tried inside the condition with a wait of 0, so that the program goes on running
  // between tries.
  ASSERT_TRUE(p->RunUntil([&] { return peer.accepted() || peer.Accept(0); }));
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Call Progress"); }, 30 * pc::kSecond)) << p->Screen();
  EXPECT_TRUE(serial::call.online);
  EXPECT_NE(p->Row(25).find("Local Server"), std::string::npos);
  DirEntry e = p.Entry(1);
  EXPECT_EQ(Calls(e), 1);
  // The date and time come from the virtual clock, so they can be compared exactly.
  EXPECT_STREQ(e.lastDate, "12-22-26");
  EXPECT_STREQ(e.lastTime, "12:00");
  // After a plain dial the mark outlives the connection; it goes at hang-up.
  EXPECT_EQ(e.mark, kMarked);

  peer.Send("Welcome\r\n");
  ASSERT_TRUE(p.WaitFor("Welcome"));
  // Three minutes of virtual time on line, which must come back as 3 connect minutes.
  p->RunFor(3 * 60 * pc::kSecond);
  // The totals a transfer would have added to the call.
  serial::call.uploadBytes = 3000;
  serial::call.downloadBytes = 70000;
  p->PressAlt('q');
  ASSERT_TRUE(p->RunUntil([&] { return !serial::call.online; }, 20 * pc::kSecond));
  // `e` is a copy of what the file held at connection, so the entry has to be read again after the
  // hang-up.
  e = p.Entry(1);
  EXPECT_EQ(ConnectMinutes(e), 3u);
  EXPECT_EQ(UploadBytes(e), 3000u);
  EXPECT_EQ(DownloadBytes(e), 70000u);
  EXPECT_EQ(e.mark, kUnmarked);
  // Still 1: the hang-up adds totals but does not count the call a second time.
  EXPECT_EQ(Calls(e), 1);
}

// Once a call from the directory is booked, a later call made some other way adds nothing to it.
TEST(DirectoryProgram, ALaterCallNotFromTheDirectoryIsNotBookedOnTheEntry) {
  DirectoryProgram p({Board("Booked", "5550188")}, kScriptedConfig + "HU=\r\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitSent("ATDT5550188\r"));
  Answer(p, "CONNECT 2400");
  // Carrier is raised after the result line, as a modem does. From here the test ends and starts
  // calls with this signal alone.
  p->line().status.dcd = true;
  ASSERT_TRUE(p->RunUntil([&] { return serial::call.online && !p->ScreenContains("Phone Dir:"); }));
  p->RunFor(2 * 60 * pc::kSecond);
  p->line().status.dcd = false;  // the remote hangs up
  ASSERT_TRUE(p->RunUntil([&] { return !serial::call.online; }));
  EXPECT_EQ(ConnectMinutes(p.Entry(1)), 2u);
  // A call the user dials by hand in terminal mode.
  p->line().status.dcd = true;
  ASSERT_TRUE(p->RunUntil([&] { return serial::call.online; }));
  // Five minutes, unlike the first call's two, so a wrong booking would show as 7.
  p->RunFor(5 * 60 * pc::kSecond);
  p->line().status.dcd = false;
  ASSERT_TRUE(p->RunUntil([&] { return !serial::call.online; }));
  EXPECT_EQ(ConnectMinutes(p.Entry(1)), 2u);
  EXPECT_EQ(Calls(p.Entry(1)), 1);
}

// A redial of a number typed in Manual Dial books nothing on the entry dialed before it.
TEST(DirectoryProgram, RedialOfAManualNumberIsNotBookedOnTheEntryDialedBefore) {
  // With AR=FALSE a BUSY ends the attempt and returns to the directory, where M can be typed,
  // instead of starting the redial countdown.
  DirectoryProgram p({Board("Earlier", "5550199")}, kScriptedConfig + "AR=FALSE\r\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitSent("ATDT5550199\r"));
  Answer(p, "BUSY");
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Call Progress"); }));
  p->Type("m");
  ASSERT_TRUE(p.WaitFor("Enter Phone Number:"));
  p->Type("5550200\r");
  ASSERT_TRUE(p.WaitFor("Change Parameters"));
  // Esc leaves the line parameters as they are, and the dial goes on.
  p.Esc();
  ASSERT_TRUE(p.WaitSent("ATDT5550200\r"));
  Answer(p, "NO CARRIER");
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Call Progress"); }));
  p.Esc();
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
  // The manual number has been dialed once already. Without this clear, the wait below would match
  // that old command and not the redial.
  p.sent().clear();
  p->PressAlt('g');
  ASSERT_TRUE(p.WaitSent("ATDT5550200\r"));
  Answer(p, "CONNECT 2400");
  ASSERT_TRUE(p->RunUntil([&] { return serial::call.online; }));
  // The redial connects, yet the entry dialed earlier must not get the call: the entry to book has
  // to be forgotten when a number is typed by hand.
  EXPECT_EQ(Calls(p.Entry(1)), 0);
}

TEST(DirectoryProgram, ARefusedPortIsBusyAndTheRedialCountdownRuns) {
  // A port with no listener, so the connection is refused at once and the built-in modem reports
  // BUSY.
  const std::uint16_t closed = test::TcpTestPeer::ClosedPort();
  DirectoryProgram p({Board("Refusing", "127.0.0.1:" + std::to_string(closed))},
                     "MI=AT X4|\r\nAR=TRUE\r\nRT=90\r\nCT=60\r\n", "modem");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitFor("BUSY")) << p->Screen();
  ASSERT_TRUE(p.WaitFor("Redial Every 90 Seconds")) << p->Screen();
  EXPECT_TRUE(p.WaitFor("Dialing String .... ATDT127.0.0.1:" + std::to_string(closed)));
  ASSERT_TRUE(p.WaitFor("Countdown: 90 seconds.")) << p->Screen();
  // Taken when 90 is already on the screen, which is why the check below asks for 88 seconds and
  // not the full 90.
  const pc::Micros countdownFrom = p->clock().Now();
  ASSERT_TRUE(p.WaitFor("Countdown: 89 seconds.", 3 * pc::kSecond));
  // Each BUSY starts the countdown over; the second attempt follows it.
  ASSERT_TRUE(p->RunUntil([&] { return p->Row(13).find(" 2 ") != std::string::npos || p->ScreenContains("Dial Count ........ 2"); },
                          120 * pc::kSecond));
  EXPECT_GE(p->clock().Now() - countdownFrom, 88 * pc::kSecond);
  p.Esc();
  ASSERT_TRUE(p.WaitFor("Disconnecting."));
  EXPECT_TRUE(p.WaitFor("Phone Dir:", 30 * pc::kSecond));  // no connection: the directory again
  EXPECT_EQ(Calls(p.Entry(1)), 0);
}

// The attempt has two parts: 57 seconds of silence before the countdown appears, then the
// countdown of 90, and 57 + 90 = 147 seconds from one dial to the next.
TEST(DirectoryProgram, ARedialAttemptWithoutAnswerLasts147Seconds) {
  DirectoryProgram p({Board("Silent", "5550100")}, kScriptedConfig + "RT=90\r\nCT=60\r\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitSent("ATDT5550100\r"));
  Answer(p, "BUSY");
  ASSERT_TRUE(p.WaitFor("Redial Every 90 Seconds"));
  // The same number is dialed three times in this test. Clearing the sent text before each wait
  // makes the wait match the new dial and not an earlier one.
  p.sent().clear();
  ASSERT_TRUE(p.WaitSent("ATDT5550100\r"));
  const pc::Micros first = p->clock().Now();
  p.sent().clear();
  // The countdown showing 90 again marks the end of the silent part, since this attempt gets no
  // answer.
  ASSERT_TRUE(p.WaitFor("Countdown: 90 seconds.", 70 * pc::kSecond));
  const double waited = static_cast<double>(p->clock().Now() - first) / pc::kSecond;
  EXPECT_NEAR(waited, 57, 1.5);
  ASSERT_TRUE(p.WaitSent("ATDT5550100\r", 120 * pc::kSecond));
  const double attempt = static_cast<double>(p->clock().Now() - first) / pc::kSecond;
  EXPECT_NEAR(attempt, 147, 2);
  // BUSY: the countdown starts over at 90 after a pause.
  Answer(p, "BUSY");
  ASSERT_TRUE(p.WaitFor("BUSY"));
  ASSERT_TRUE(p.WaitFor("Countdown: 90 seconds.", 8 * pc::kSecond));
  p.Esc();
  EXPECT_TRUE(p.WaitSent("A\r"));
}

// The entry carries settings of three kinds: line speed, terminal mode and duplex, and a logon
// script. Each is checked at the point where it takes effect.
TEST(DirectoryProgram, AConnectionLeavesTheLogonScriptPendingAndAppliesTheEntrysSettings) {
  DirEntry e = Board("Scripted", "5550133");
  SetText(e.logonScript, "LOGON.SCR");
  e.vtMode = 'V';
  e.halfDuplex = 'T';
  SetBaud(e, 9600);
  DirectoryProgram p({e}, kScriptedConfig);
  // Scripts are written before Start into the program directory, and entries name them without a
  // path.
  std::ofstream(p->programDir() + "/LOGON.SCR", std::ios::binary) << "SENDLN logon-ran\nWAIT 5 FOR never\n";
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitSent("ATDT5550133\r"));
  // Checked as soon as the dial is out: the entry's speed must be on the line before the modem is
  // spoken to, not only after the connection.
  EXPECT_EQ(p->line().settings.bitsPerSecond, 9600u);
  Answer(p, "CONNECT 9600");
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
  // The Execute Script command runs it at the next key read.
  EXPECT_TRUE(p.WaitSent("logon-ran\r"));
  // The request is used up when the script starts, so it cannot run a second time; the name itself
  // stays in `callTarget`.
  EXPECT_FALSE(core::pendingLogonScript);
  EXPECT_STREQ(callTarget.logonScript, "LOGON.SCR");
  EXPECT_NE(p->Row(25).find("52"), std::string::npos);   // VT52
  EXPECT_NE(p->Row(25).find("HDX"), std::string::npos);  // half duplex
  // That message belongs to the redial and circular dialing windows. A first dial that connects
  // goes to terminal mode without it.
  EXPECT_FALSE(p->ScreenContains("CONNECT with"));
}

// An entry with a dialing script is not dialed by the program, even when it has a number. The
// directory closes, the script runs, and without a connection the directory opens again and no
// call is counted.
TEST(DirectoryProgram, AnEntryWithADialingScriptLeavesTheDialToItAndTheDirectoryComesBack) {
  DirEntry e = Board("By Script", "5550144");
  SetText(e.dialingScript, "DIAL.SCR");
  DirectoryProgram p({e}, kScriptedConfig);
  std::ofstream(p->programDir() + "/DIAL.SCR", std::ios::binary) << "; reports no connection\n";
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
  // Read while the directory is closed, between the choice of the entry and the return.
  EXPECT_STREQ(callTarget.dialingScript, "DIAL.SCR");
  // The script reported no connection: the directory opens again at the next key read.
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  EXPECT_EQ(p.sent().find("ATDT"), std::string::npos);
  EXPECT_EQ(Calls(p.Entry(1)), 0);
}

// The wait is the larger of CT and 40 seconds: CT=30 gives 40, CT=60 gives 60. No answer is given,
// so the time until the window closes is the wait itself.
TEST(DirectoryProgram, ADirectoryDialWaitsAtLeast40Seconds) {
  struct Case {
    int ct;
    double seconds;
  } cases[] = {{30, 40}, {60, 60}};
  for (const Case& c : cases) {
    // A new program for each case, because CT is read from the configuration the program starts
    // with.
    DirectoryProgram p({Board("Quiet", "5550155")}, kScriptedConfig + "CT=" + std::to_string(c.ct) + "\r\n");
    p->Start();
    ASSERT_TRUE(p.WaitFor("Phone Dir:"));
    p.Enter();
    ASSERT_TRUE(p.WaitSent("ATDT5550155\r"));
    const pc::Micros dialed = p->clock().Now();
    // The limit must lie above the longest case, or the 60-second wait would fail here and not at
    // the comparison.
    ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Call Progress"); }, 90 * pc::kSecond));
    EXPECT_NEAR(static_cast<double>(p->clock().Now() - dialed) / pc::kSecond, c.seconds, 1.5) << "CT " << c.ct;
  }
}

// With no number there is nothing to dial, so Enter counts as a connection at once: the call is
// recorded and the logon script runs, with no modem command sent.
TEST(DirectoryProgram, AnEntryWithoutANumberIsRecordedAsCalledWithoutTheModem) {
  DirEntry e = Board("Direct", "");
  SetText(e.logonScript, "LOGON.SCR");
  DirectoryProgram p({e}, kScriptedConfig);
  std::ofstream(p->programDir() + "/LOGON.SCR", std::ios::binary) << "SENDLN logon-ran\n";
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  // Leaves only what Enter causes in the sent text, so the search for AT cannot hit something sent
  // at start.
  p.sent().clear();
  p.Enter();
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
  EXPECT_EQ(p.sent().find("AT"), std::string::npos);
  EXPECT_EQ(Calls(p.Entry(1)), 1);
  EXPECT_TRUE(p.WaitSent("logon-ran\r")) << "the logon script runs";
}

// The typed number is not tied to an entry. The window names Manual Dial as the destination, and
// the highlighted entry's count stays as it was.
TEST(DirectoryProgram, ManualDialDialsATypedNumberAfterTheLineParameters) {
  DirectoryProgram p({Board("One", "1")}, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p->Type("m");
  ASSERT_TRUE(p.WaitFor("Enter Phone Number:"));
  p->Type("5550166\r");
  ASSERT_TRUE(p.WaitFor("Change Parameters"));
  p.Esc();
  ASSERT_TRUE(p.WaitFor("Call Progress"));
  EXPECT_TRUE(p->ScreenContains("Destination ...... Manual Dial"));
  ASSERT_TRUE(p.WaitSent("ATDT5550166\r"));
  Answer(p, "NO CARRIER");
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Call Progress"); }));
  EXPECT_EQ(Calls(p.Entry(1)), 0);
}

TEST(DirectoryProgram, ChangeEditsAnEntryAndMayClearItsTotals) {
  DirEntry e = Board("Old Name", "5550177");
  SetCalls(e, 7);
  SetConnectMinutes(e, 99);
  SetUploadBytes(e, 5000);
  DirectoryProgram p({Board("First", "1"), e}, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p->Type("c");
  // The prompt offers the highlighted entry's number; the typed 2 replaces it and moves the
  // highlight there.
  ASSERT_TRUE(p.WaitFor("Enter the # to change: 1"));
  p->Type("2\r");
  ASSERT_TRUE(p->RunUntil([&] { return dir.currentSlot == 2; }));
  // Three fields on the line: a new name, then two empty answers that keep the hours and the phone
  // number.
  p->Type("New Name\r\r\r");
  ASSERT_TRUE(p.WaitFor("Misc Fields, #2"));
  // One Enter for each of the 11 fields of the window; an empty answer keeps the field.
  for (int i = 0; i < 11; ++i) p->Type("\r");
  ASSERT_TRUE(p.WaitFor("Comments"));
  p->Type("\r\r");
  ASSERT_TRUE(p.WaitFor("Clear Totals?"));
  p->Type("y");
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Clear Totals?"); }));
  const DirEntry after = p.Entry(2);
  EXPECT_STREQ(after.name, "New Name");
  EXPECT_STREQ(after.phone, "5550177");
  // Answering Y sets the counters to 0 (7 calls, 99 minutes and 5000 bytes before) while the
  // edited and kept texts stay.
  EXPECT_EQ(Calls(after), 0);
  EXPECT_EQ(ConnectMinutes(after), 0u);
  EXPECT_EQ(UploadBytes(after), 0u);
}

TEST(DirectoryProgram, ChangeDateEditsTheLastCallInViewOne) {
  DirEntry e = Board("Dated", "1");
  SetText(e.lastDate, " 1-02-26");
  SetText(e.lastTime, "09:15");
  DirectoryProgram p({e}, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p->Type("r");
  ASSERT_TRUE(p.WaitFor("Enter the # to change:"));
  // An empty answer takes the offered number, here entry 1.
  p->Type("\r");
  // The command changes to the view that shows the last call, as the fields are edited in place
  // there.
  ASSERT_TRUE(p.WaitFor("No. Elapse"));
  p->Type("12-25-26\r23:59\r");
  // The time is typed last, so once it is in the file the date can be checked too.
  ASSERT_TRUE(p->RunUntil([&] { return std::strcmp(p.Entry(1).lastTime, "23:59") == 0; }));
  EXPECT_STREQ(p.Entry(1).lastDate, "12-25-26");
}

// With 16 entries to a page, 40 entries fill pages 0 to 2, and entry number = page * 16 + slot.
// PgDn from slot 2 of page 0 lands on 18, and End on page 2 keeps slot 2, which is entry 34. Each
// `shown` text is an entry on the page reached, not always the highlighted one.
TEST(DirectoryProgram, PagesMoveWithPgDnPgUpEndAndHome) {
  std::vector<DirEntry> entries;
  for (int i = 1; i <= 40; ++i) entries.push_back(Board("Board " + std::to_string(i), std::to_string(i)));
  DirectoryProgram p(entries, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  struct Step {
    std::uint8_t scan;
    int page, slot;
    const char* shown;
  } steps[] = {
      {pc::scan::kDown, 0, 2, " 1 "}, {pc::scan::kPgDn, 1, 2, " 18 Board 18"}, {pc::scan::kEnd, 2, 2, " 40 Board 40"},
      {pc::scan::kPgDn, 2, 2, " 40 Board 40"}, {pc::scan::kPgUp, 1, 2, " 17 Board 17"},
      {pc::scan::kHome, 0, 1, "  1 Board 1 "},
  };
  for (const Step& s : steps) {
    p.Key(s.scan);
    // A fixed run and not a wait for change, because PgDn on the last page has to leave everything
    // as it is.
    p->RunFor(pc::kSecond);
    EXPECT_EQ(dir.currentPage, s.page) << s.shown;
    EXPECT_EQ(dir.currentSlot, s.slot) << s.shown;
    EXPECT_TRUE(p->ScreenContains(s.shown)) << s.shown;
  }
  // Up on the very first entry stays there and does not wrap to the end.
  p.Key(pc::scan::kUp);
  EXPECT_EQ(dir.currentPage, 0);
  EXPECT_EQ(dir.currentSlot, 1);
}

// The first dial is BUSY, so the call connects from the redial window. It must be booked on the
// entry just as a first dial would be, and the window waits for a key before it closes.
TEST(DirectoryProgram, ARedialThatConnectsRecordsTheCallInTheEntryAndTellsTheUser) {
  DirectoryProgram p({Board("Busy Board", "5550211")}, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitSent("ATDT5550211\r"));
  Answer(p, "BUSY");
  ASSERT_TRUE(p.WaitFor("Redial Every 90 Seconds"));
  // The redial sends the same text as the first dial, so the old one has to go before the wait.
  p.sent().clear();
  ASSERT_TRUE(p.WaitSent("ATDT5550211\r"));
  Answer(p, "CONNECT 2400");
  ASSERT_TRUE(p.WaitFor("CONNECT with Busy Board"));
  EXPECT_TRUE(p->ScreenContains("Press Any Key..."));
  p->Type(" ");
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Redial Every"); }));
  EXPECT_TRUE(serial::call.online);
  EXPECT_EQ(Calls(p.Entry(1)), 1);
  EXPECT_STREQ(p.Entry(1).lastTime, "12:00");
  EXPECT_FALSE(p->ScreenContains("Phone Dir:"));  // connected: terminal mode, not the directory
}

// BUSY starts redialing; NO ANSWER does not. The attempt ends and the directory stays open behind
// the closed window.
TEST(DirectoryProgram, NoAnswerEndsTheAttemptAndTheDirectoryStays) {
  DirectoryProgram p({Board("Nobody", "5550111")}, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitFor("Call Progress"));
  ASSERT_TRUE(p.WaitSent("ATDT5550111\r"));
  Answer(p, "NO ANSWER");
  ASSERT_TRUE(p.WaitFor("NO ANSWER"));
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Call Progress"); }));
  EXPECT_TRUE(p->ScreenContains("Phone Dir:"));
  EXPECT_FALSE(p->ScreenContains("Redial Every"));
  EXPECT_EQ(Calls(p.Entry(1)), 0);
}

TEST(DirectoryProgram, EscInCallProgressSendsAAndCarriageReturn) {
  DirectoryProgram p({Board("Slow", "5550122")}, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitSent("ATDT5550122\r"));
  // Esc is pressed only once the program is waiting for the result, so it meets a dial in
  // progress.
  ASSERT_TRUE(p.WaitFor("Waiting for CONNECT."));
  p.sent().clear();
  p.Esc();
  ASSERT_TRUE(p.WaitSent("A\r"));
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Call Progress"); }));
  EXPECT_TRUE(p->ScreenContains("Phone Dir:"));
  EXPECT_EQ(Calls(p.Entry(1)), 0);
}

// A digit typed in the directory opens Auto Dial and is already the first character of the entry
// number. Indicator characters around the number stand for configured texts: "-" for the one set
// with PF, "&" for the one set with P&.
TEST(DirectoryProgram, AutoDialTakesTheTypedKeyAndItsIndicators) {
  std::vector<DirEntry> entries;
  for (int i = 1; i <= 8; ++i) entries.push_back(Board("Board " + std::to_string(i), "555000" + std::to_string(i)));
  DirectoryProgram p(entries, kScriptedConfig + "PF=*70,\r\nP&=@9\r\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p->Type("7");
  ASSERT_TRUE(p.WaitFor("Auto Dial"));
  EXPECT_TRUE(p->ScreenContains("-  .... *70,"));
  EXPECT_TRUE(p->ScreenContains("&  .... @9"));
  EXPECT_TRUE(p->ScreenContains("Entry Number: 7"));
  // Home and Ins put the "-" in front of the 7, End puts the "&" after it, so the field reads
  // "-7&". Each indicator is then replaced by its text and the 7 by its phone number: "*70," +
  // "5550007" + "@9".
  p.Key(pc::scan::kHome);
  p.Key(pc::scan::kIns);
  p->Type("-");
  p.Key(pc::scan::kEnd);
  p->Type("&\r");
  ASSERT_TRUE(p.WaitSent("ATDT*70,5550007@9\r"));
  Answer(p, "CONNECT 2400");
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
  EXPECT_EQ(Calls(p.Entry(7)), 1);
  // The neighbour is checked as well, to catch a booking that is off by one.
  EXPECT_EQ(Calls(p.Entry(6)), 0);
}

// A free slot has a number on the screen but nothing to dial: the program says so, and after a key
// the window closes with no command sent.
TEST(DirectoryProgram, AnEntryNotInUseIsNotAutoDialed) {
  DirectoryProgram p({Board("One", "1"), Free()}, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p->Type("2\r");
  ASSERT_TRUE(p.WaitFor("Number not in use."));
  p->Type(" ");
  EXPECT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Auto Dial"); }));
  EXPECT_EQ(p.sent().find("ATDT"), std::string::npos);
}

// Reads the marks from the file, one character an entry, so a mark that is only on the screen does
// not count.
std::string Marks(DirectoryProgram& p, int count) {
  std::string out;
  for (int n = 1; n <= count; ++n) out += p.Entry(n).mark == kMarked ? 'M' : '.';
  return out;
}

TEST(DirectoryProgram, MarksByListRangesAllAndClear) {
  std::vector<DirEntry> entries;
  for (int i = 1; i <= 20; ++i) entries.push_back(Board("Board " + std::to_string(i), std::to_string(i)));
  // Entry 10 is free, and no form of the command may mark it: ALL leaves a gap there.
  entries[9] = Free();
  DirectoryProgram p(entries, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  struct Step {
    const char* answer;
    const char* marks;
  } steps[] = {
      {"1-3,7", "MMM...M.............."},
      {"5-3", "MMM...M.............."},
      {"2 18;19", "M.M...M..........MM.."},
      {"A", "MMMMMMMMM.MMMMMMMMMMM"},
      {"c", "...................."},
  };
  // The steps build on each other, as a list toggles marks. "1-3,7" marks four entries; "5-3" runs
  // backwards and changes nothing; "2 18;19" takes the mark off 2 and puts it on 18 and 19. Comma,
  // space and semicolon all separate, and a first letter in either case will do for ALL and CLEAR.
  for (const Step& s : steps) {
    p->Type("g");
    ASSERT_TRUE(p.WaitFor("Enter #'s, ALL or CLEAR:"));
    p->Type(std::string(s.answer) + "\r");
    ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Enter #'s"); }));
    // The strings with marks in them have one character more than there are entries, so they are
    // cut to 20 before the comparison.
    EXPECT_EQ(Marks(p, 20), std::string(s.marks).substr(0, 20)) << s.answer;
  }
  // The last entry toggled by a list is the highlighted one (19, on page 2); Space toggles it.
  EXPECT_EQ(dir.currentPage, 1);
  // Entry 19 = 1 * 16 + 3.
  EXPECT_EQ(dir.currentSlot, 3);
  // CLEAR has just removed the marks, so this toggle sets one.
  p->Type(" ");
  p->RunFor(pc::kSecond);
  EXPECT_EQ(p.Entry(19).mark, kMarked);
  // The low byte of a text-mode cell is the character, the high byte its colour. Slot 1 is on row
  // 4, so slot 3 is on row 6.
  EXPECT_EQ(p->Cell(5, 6) & 0xFF, kMarked);  // its mark character, on the line of slot 3
}

// The search ignores case and looks in the comments too: "owl" finds the name of entry 21 (page 1,
// slot 5) and then the second comment of entry 34 (page 2, slot 2).
TEST(DirectoryProgram, LocateAndNextFindEntriesOnLaterPages) {
  std::vector<DirEntry> entries;
  for (int i = 1; i <= 40; ++i) entries.push_back(Board("Board " + std::to_string(i), std::to_string(i)));
  SetText(entries[20].name, "Night Owl");
  SetText(entries[33].comment2, "the owl's nest");
  DirectoryProgram p(entries, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p->Type("l");
  ASSERT_TRUE(p.WaitFor("Enter Name:"));
  p->Type("owl\r");
  ASSERT_TRUE(p.WaitFor(" 21\x20Night Owl"));
  EXPECT_EQ(dir.currentPage, 1);
  EXPECT_EQ(dir.currentSlot, 5);
  // Next goes on after the entry just found, with the same text and without asking again.
  p->Type("n");
  ASSERT_TRUE(p->RunUntil([&] { return dir.currentPage == 2 && dir.currentSlot == 2; }));
  // The literal is split because B is a hex digit: written as one, the escape would take it in and
  // no longer be a space.
  EXPECT_TRUE(p->ScreenContains(" 34\x20" "Board 34"));
  p->Type("n");
  p->RunFor(2 * pc::kSecond);
  EXPECT_EQ(dir.currentPage, 2);  // no more: the page stays, without a message
  EXPECT_FALSE(p->ScreenContains("Name not found"));
  p->Type("l");
  ASSERT_TRUE(p.WaitFor("Enter Name:"));
  p->Type("nothing like it\r");
  ASSERT_TRUE(p.WaitFor("Name not found on file."));
  p->Type(" ");
  EXPECT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Name not found"); }));
  EXPECT_EQ(dir.currentPage, 2);
}

// A name without a file creates one, and the typed name is put in upper case.
TEST(DirectoryProgram, ExchPhDirMakesANewDirectoryAndSwitchesToIt) {
  DirectoryProgram p({Board("Old", "1")}, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p->Type("e");
  ASSERT_TRUE(p.WaitFor("Enter directory name: ZX"));  // the name in use, to be typed over
  p->Type("friends\r");
  ASSERT_TRUE(p.WaitFor("Phone Dir: FRIENDS"));
  EXPECT_EQ(p.File("FRIENDS.DIR"), testing::Header());
  EXPECT_FALSE(p->ScreenContains("Old"));
  std::ifstream cnf(p->programDir() + "/ZX.CNF", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(cnf), {});
  // The change is written to the configuration file as well, so the new directory is also the one
  // used at the next start.
  EXPECT_NE(text.find("PD=FRIENDS"), std::string::npos);
  // A name with special characters changes nothing.
  p->Type("e");
  ASSERT_TRUE(p.WaitFor("Enter directory name:"));
  p->Type("a:b\r");
  ASSERT_TRUE(p.WaitFor("Filename must not contain special characters."));
  p->Type(" ");
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Exch Phone Directory"); }));
  // The refused name must leave the open directory untouched.
  EXPECT_TRUE(p->ScreenContains("Phone Dir: FRIENDS"));
}

TEST(DirectoryProgram, ExchPhDirTabPicksFromTheDirectoryFiles) {
  DirectoryProgram p({Board("In ZX", "1")}, kScriptedConfig);
  // The other directories must be on disk before the pick list is opened; each has one entry that
  // tells which file is on the screen.
  p.WriteDirectory({Board("In Alpha", "2")}, "ALPHA.DIR");
  p.WriteDirectory({Board("In Beta", "3")}, "BETA.DIR");
  p->Start();
  ASSERT_TRUE(p.WaitFor("In ZX"));
  p->Type("e");
  ASSERT_TRUE(p.WaitFor("[ Tab ] Pick List"));
  p->Type("\t");
  ASSERT_TRUE(p.WaitFor("ALPHA"));
  EXPECT_TRUE(p->ScreenContains("BETA"));
  // The list opens with ALPHA highlighted, and one step down is BETA.
  p.Key(pc::scan::kDown);
  p.Enter();
  ASSERT_TRUE(p.WaitFor("Phone Dir: BETA"));
  EXPECT_TRUE(p.WaitFor("In Beta"));
  EXPECT_EQ(config::settings.PD, "BETA");
}

TEST(DirectoryProgram, AddThroughTheFormKeepsTheTypedFields) {
  DirectoryProgram p({Board("First", "1")}, kScriptedConfig + "BA=2400\r\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p->Type("a");
  // The three fields on the entry's own line: name, hours and phone, which may be a host and port.
  p->Type("New Board\r24h\rhost.example:23\r");
  ASSERT_TRUE(p.WaitFor("Misc Fields, #2"));
  // Eleven answers in field order. The empty ones leave their fields as they are; "e" is stored as
  // parity 1, and the small "t" as the capital letter.
  p->Type("96\r7\re\r2\rLOGON.SCR\r\rpass\rCITY\rt\r\r\r");
  ASSERT_TRUE(p.WaitFor("Comments"));
  p->Type("comment one\rcomment two\r");
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Comments"); }));
  const DirEntry e = p.Entry(2);
  EXPECT_TRUE(InUse(e));
  EXPECT_STREQ(e.name, "New Board");
  EXPECT_STREQ(e.hours, "24h");
  EXPECT_STREQ(e.phone, "host.example:23");
  EXPECT_EQ(Baud(e), 2400);  // 96 is none of the speeds: setting BA
  EXPECT_EQ(e.dataBits, 7);
  EXPECT_EQ(e.parity, 1);
  EXPECT_EQ(e.stopBits, 2);
  EXPECT_STREQ(e.logonScript, "LOGON.SCR");
  EXPECT_STREQ(e.password, "pass");
  EXPECT_STREQ(e.pcpCity, "CITY");
  EXPECT_EQ(e.vtMode, 'T');
  EXPECT_STREQ(e.comment1, "comment one");
  EXPECT_STREQ(e.comment2, "comment two");
  // The password is in the file, but the screen must not show it in clear.
  EXPECT_FALSE(p->ScreenContains("pass"));
}

TEST(DirectoryProgram, KillFreesTheEntryAndUpDownStayInsideTheDirectory) {
  DirectoryProgram p({Board("One", "1"), Board("Two", "2")}, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Key(pc::scan::kUp);
  EXPECT_EQ(dir.currentSlot, 1);
  p->Type("k");
  ASSERT_TRUE(p.WaitFor("Enter the # to delete:"));
  p->Type("2\r");
  // Deleting frees the slot and leaves it in the file, so entry 2 can still be read and is merely
  // not in use.
  ASSERT_TRUE(p->RunUntil([&] { return !InUse(p.Entry(2)); }));
  EXPECT_FALSE(p->ScreenContains("Two"));
  // More presses than there are slots. The highlight stops at slot 16, the end of the page, though
  // the file has just two slots, because there is no further page to go to.
  for (int i = 0; i < 17; ++i) p.Key(pc::scan::kDown);
  EXPECT_EQ(dir.currentPage, 0);
  EXPECT_EQ(dir.currentSlot, 16);
}

TEST(DirectoryProgram, TheViewsCycleWithTAndTheArrows) {
  DirectoryProgram p({Board("One", "1")}, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  const char* headings[] = {"Phone Number", "No. Elapse", "Logon Script", "Password", "Comment 1", "Comment 2"};
  for (int v = 1; v <= 6; ++v) {
    p->Type("t");
    // The list starts with the view shown at opening, so press v brings view v, and the sixth
    // gives 6 % 6 = 0, the first again. Left then steps back past the first to the last.
    ASSERT_TRUE(p.WaitFor(headings[v % 6])) << v;
  }
  p.Key(pc::scan::kLeft);
  EXPECT_TRUE(p.WaitFor("Comment 2"));
}

// Alt-O from terminal mode, answered with `choice`; the directory opens after it.
void Sort(DirectoryProgram& p, const std::string& choice) {
  p->PressAlt('o');
  ASSERT_TRUE(p.WaitFor("Which do you want?"));
  // Esc acts by itself; a number has to be ended with Enter.
  p->Type(choice == "\x1b" ? choice : choice + "\r");
  // Sorting a large directory takes a while, hence the longer limit.
  ASSERT_TRUE(p.WaitFor("Phone Dir:", 60 * pc::kSecond));
  // Alt-O is pressed in terminal mode, so the directory is closed again to let the next call start
  // from there.
  p.Esc();
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
}

// Walks the raw file: 128 bytes of header, then 256 bytes an entry. The bytes are copied into a
// DirEntry, as text data cannot be relied on to be aligned for one.
std::vector<std::string> Names(DirectoryProgram& p) {
  const testing::Bytes file = p.File();
  std::vector<std::string> names;
  for (std::size_t at = 128; at + 256 <= file.size(); at += 256) {
    DirEntry e;
    std::memcpy(&e, file.data() + at, sizeof e);
    names.emplace_back(e.name);
  }
  return names;
}

TEST(DirectoryProgram, SortByEachKeyRewritesTheFileWithoutFreeSlots) {
  auto make = [](const char* name, const char* phone, const char* date, std::int32_t baud, int calls, int minutes,
                 const char* comment) {
    DirEntry e = Board(name, phone);
    SetText(e.lastDate, date);
    SetBaud(e, baud);
    SetCalls(e, static_cast<std::uint16_t>(calls));
    SetConnectMinutes(e, static_cast<std::uint32_t>(minutes));
    SetText(e.comment1, comment);
    return e;
  };
  // The values hold ties on purpose: two phones 555, two entries with 9 calls, two comments "a".
  // Two slots are free.
  const std::vector<DirEntry> start = {
      make("delta", "555", "12-01-99", 2400, 5, 10, "b"), Free(),
      make("Bravo", "555", " 1-02-26", 9600, 9, 300, "a"), make("alpha", "111", " 2-01-26", 300, 0, 0, "a"), Free(),
      make("Charlie", "999", "", 19200, 9, 20, ""),
  };
  struct Case {
    const char* choice;
    std::vector<std::string> names;
  } cases[] = {
      {"1", {"Bravo", "Charlie", "alpha", "delta"}}, {"2", {"alpha", "Bravo", "delta", "Charlie"}},
      {"3", {"Charlie", "delta", "Bravo", "alpha"}}, {"4", {"Charlie", "Bravo", "delta", "alpha"}},
      {"5", {"Bravo", "Charlie", "delta", "alpha"}}, {"6", {"Bravo", "Charlie", "delta", "alpha"}},
      {"7", {"Charlie", "Bravo", "alpha", "delta"}}, {"9", {"delta", "Bravo", "alpha", "Charlie"}},
  };
  DirectoryProgram p(start, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Esc();
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
  for (const Case& c : cases) {
    // Each choice starts from the same unsorted file; otherwise choice 9 would show the order left
    // by the choice before it.
    p.WriteDirectory(start);
    Sort(p, c.choice);
    EXPECT_EQ(Names(p), c.names) << "choice " << c.choice;
    // The file shrinks from six slots to four, 1664 bytes to 1152, so nothing is left behind the
    // last entry.
    EXPECT_EQ(p.File().size(), 128u + 4 * 256u);
  }
  // 0 or Esc leaves the file as it is, free slots and all.
  p.WriteDirectory(start);
  const testing::Bytes before = p.File();
  Sort(p, "0");
  EXPECT_EQ(p.File(), before);
  Sort(p, "\x1b");
  EXPECT_EQ(p.File(), before);
}

TEST(DirectoryProgram, SortKeepsEveryEntryOfADirectoryOfMoreThan999) {
  std::vector<DirEntry> entries;
  for (int i = 0; i < 1100; ++i) {
    char name[16];
    // 7919 and 1100 have no common factor, so the names are B0000 to B1099, each once and in mixed
    // order: i = 1 gives 7919 % 1100 = 219, B0219.
    std::snprintf(name, sizeof name, "B%04d", (i * 7919) % 1100);
    entries.push_back(Board(name, std::to_string(i)));
    // Eleven free slots, after i = 50, 150 and so on to 1050, to be dropped by the sort.
    if (i % 100 == 50) entries.push_back(Free());
  }
  DirectoryProgram p(entries, kScriptedConfig);
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Esc();
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
  Sort(p, "1");
  const std::vector<std::string> names = Names(p);
  ASSERT_EQ(names.size(), 1100u);
  for (int i = 0; i < 1100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "B%04d", i);
    // The zero padding makes text order equal number order, so place i must hold the name with
    // number i; a lost or doubled entry shows at once.
    ASSERT_EQ(names[static_cast<std::size_t>(i)], name);
  }
}

// Logging is off in the default configuration, so Alt-0 gives a message instead of the entry
// window.
TEST(DirectoryProgram, ManualLogEntryWritesCommentLinesOnlyWithLogging) {
  zx::testing::HarnessOptions options;
  zx::testing::ProgramHarness program(options);
  program.Start();
  program.PressAlt('0');
  ASSERT_TRUE(program.RunUntil([&] { return program.ScreenContains("Logging must be enabled 1st."); }));
  program.Type(" ");
  program.RunFor(pc::kSecond);
}

TEST(DirectoryProgram, ManualLogEntryLogsEachLineUntilAnEmptyOne) {
  zx::testing::HarnessOptions options;
  zx::testing::ProgramHarness program(options);
  // The setting has to be in the file before Start, when the program reads its configuration.
  std::ofstream(program.programDir() + "/ZX.CNF", std::ios::binary) << "LG=TRUE\r\n";
  program.Start();
  program.PressAlt('0');
  ASSERT_TRUE(program.RunUntil([&] { return program.ScreenContains("Manual Log Entry - Empty Line to Stop"); }));
  program.Type("called the sysop\r");
  program.Type("second note\r");
  // The empty line closes the window and is the only way out this test uses; the log is read once
  // the window has gone.
  program.Type("\r");
  ASSERT_TRUE(program.RunUntil([&] { return !program.ScreenContains("Manual Log Entry"); }));
  std::ifstream in(program.programDir() + "/ZX.LOG", std::ios::binary);
  const std::string log(std::istreambuf_iterator<char>(in), {});
  // Each line is logged as a comment, behind a semicolon.
  EXPECT_NE(log.find("  ; called the sysop"), std::string::npos) << log;
  EXPECT_NE(log.find("  ; second note"), std::string::npos);
}

}  // namespace
}  // namespace zx::directory
