// The scripts the dialer starts: the logon script after a directory dial connects, and the dialing
// script that places the call itself and reports it with SET ONLINE.
#include <gtest/gtest.h>

#include <fstream>

#include "core/command_keys.h"
#include "core/program_state.h"
#include "directory/phone_directory.h"
#include "directory/program_fixture.h"
#include "host/tcp_test_peer.h"
#include "script/interpreter.h"

namespace zx::script {
namespace {

using directory::testing::Board;
using directory::DirEntry;
using directory::SetText;
using directory::testing::DirectoryProgram;

// These tests start scripts through the dialer, or dial from within a script, and follow the call
// from the phone directory to the end of the script. An entry names its scripts, the test plays
// the modem on the line or a board on a TCP connection, and core::scriptRunning tells when a
// script is active. A logon script runs after the connection. A dialing script places the call
// itself, and it counts as connected once the script sets ONLINE. The call counter of the entry
// shows which outcome was recorded.
const std::string kScriptedConfig = "PO=|\r\nMI=\r\n";

// Lets a second and a half pass after the dial command before the result arrives. Callers raise
// dcd first, so that carrier is already present when CONNECT is read.
void Answer(DirectoryProgram& p, const std::string& result) {
  p->RunFor(1500 * pc::kMillisecond);
  p->line().Give("\r\n" + result + "\r\n");
}

// Binary mode keeps the line ends as given. The stream is a temporary, so the file is closed and
// complete when the function returns, which has to be before the script is started.
void WriteScript(DirectoryProgram& p, const std::string& name, const std::string& text) {
  std::ofstream(p->programDir() + "/" + name, std::ios::binary) << text;
}

TEST(DialerScripts, ALogonScriptRunsAfterTheConnectionWithoutAskingAndAnswersTheHost) {
  DirEntry e = Board("Scripted BBS", "5550133");
  SetText(e.logonScript, "LOGON.SCR");
  // The script sends the literal "secret", not this password, so the reply seen below can only
  // have come from the script.
  SetText(e.password, "sesame");
  DirectoryProgram p({e}, kScriptedConfig);
  WriteScript(p, "LOGON.SCR",
              "WHEN \"Press Enter\" \"|\"\n"
              "WAIT 30 FOR \"name:\"\nSENDLN %NAME\n"
              "WAIT 30 FOR \"password:\"\nSENDLN secret\n"
              "WAIT 30 FOR \"Main menu\"\nCASE %FAIL\n= 0\nSENDLN menu-ok\nESAC\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitSent("ATDT5550133\r"));
  p->line().status.dcd = true;
  Answer(p, "CONNECT 2400");
  ASSERT_TRUE(p->RunUntil([&] { return core::scriptRunning; }, 20 * pc::kSecond)) << p->Screen();
  EXPECT_FALSE(p->ScreenContains("Enter Filename")) << "no question for a logon script";
  p->line().Give("Welcome\r\nPress Enter");
  ASSERT_TRUE(p.WaitSent("\r"));
  p->line().Give("\r\nYour name: ");
  ASSERT_TRUE(p.WaitSent("Scripted BBS\r"));
  // The same prompt comes a second time, now during the WAIT for the password. The second of
  // running time lets the WHEN reply go out before the next prompt.
  p->line().Give("\r\nPress Enter");
  p->RunFor(pc::kSecond);
  p->line().Give("Password: ");
  ASSERT_TRUE(p.WaitSent("secret\r"));
  p->line().Give("\r\nMain menu\r\n");
  ASSERT_TRUE(p.WaitSent("menu-ok\r"));
  ASSERT_TRUE(p->RunUntil([&] { return !core::scriptRunning; }));
  // The request must be used up by the run, or the logon script would still be due afterwards.
  EXPECT_FALSE(core::pendingLogonScript);
}

// A board that prompts the moment the call is up: the logon script gets that first output to read,
// instead of the terminal showing it before the script starts.
TEST(DialerScripts, ALogonScriptReadsTheFirstThingTheBoardSendsThroughTheBuiltInModem) {
  test::TcpTestPeer board;
  DirEntry e = Board("Quick Board", board.address());
  SetText(e.logonScript, "LOGON.SCR");
  DirectoryProgram p({e}, "", "modem");
  WriteScript(p, "LOGON.SCR",
              "WHEN \"[Hit a key]\" \"|\"\nWAIT 30 FOR \"login:\"\nSENDLN guest\n"
              "WAIT 30 FOR \"Welcome\"\nSENDLN %FAIL\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  // Accept is tried on each round until a caller is there, because the program has to keep running
  // for its modem to place the call.
  ASSERT_TRUE(p->RunUntil([&] { return board.accepted() || board.Accept(0); }));
  const pc::Micros connected = p->clock().Now();
  board.Send("Quick Board\r\n[Hit a key]");
  std::string heard;
  // Runs the program while collecting what the board receives. The text is never cleared, so a
  // later search can span earlier replies, as "guest\r0\r" does.
  auto hear = [&](const std::string& text) {
    return p->RunUntil([&] {
      // (a telnet CR comes with a NUL after it)
      for (char c : board.Read(0))
        if (c != '\0') heard += c;
      return heard.find(text) != std::string::npos;
    }, 40 * pc::kSecond, 10 * pc::kMillisecond, 20000);
  };
  ASSERT_TRUE(hear("\r")) << "the key the board asked for\n" << p->Screen();
  // The key has to be answered while the WAIT for "login:" is still going on, as the board sends
  // that prompt only afterwards.
  EXPECT_EQ(heard.find("guest"), std::string::npos) << "WHEN answered before the WAIT for login: ended";
  // The modem's call set-up and the dialer's pause after CONNECT, nothing more.
  EXPECT_LT(p->clock().Now() - connected, 5 * pc::kSecond);
  board.Send("\r\nlogin: ");
  ASSERT_TRUE(hear("guest\r")) << p->Screen();
  board.Send("\r\nWelcome, guest\r\n");
  ASSERT_TRUE(hear("guest\r0\r")) << p->Screen();
  EXPECT_TRUE(p->RunUntil([&] { return !core::scriptRunning; }));
  EXPECT_TRUE(p.WaitFor("Welcome, guest")) << "what the script read is on the screen too";
}

TEST(DialerScripts, ADialingScriptThatSetsOnlineMakesTheDialCountAsConnected) {
  DirEntry e = Board("By Script", "5550144");
  SetText(e.dialingScript, "DIAL.SCR");
  SetText(e.logonScript, "AFTER.SCR");
  DirectoryProgram p({e}, kScriptedConfig);
  // DIALER places the call, and %FAIL is 0 when it connected. SET ONLINE ON then ends the script
  // on the spot, so the last SENDLN is reached only if the call failed.
  WriteScript(p, "DIAL.SCR", "DIALER\nCASE %FAIL\n= 0\nSET ONLINE ON\nESAC\nSENDLN not-here\n");
  WriteScript(p, "AFTER.SCR", "SENDLN logon-ran\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitSent("ATDT5550144\r")) << p->Screen();
  p->line().status.dcd = true;
  Answer(p, "CONNECT 2400");
  ASSERT_TRUE(p.WaitSent("logon-ran\r")) << "the logon script follows the dialing script\n" << p->Screen();
  EXPECT_EQ(p.sent().find("not-here"), std::string::npos) << "SET ONLINE ends the dialing script";
  p->RunUntil([&] { return !core::scriptRunning; });
  // The call is placed by the script, but it is still counted in the entry, and just once although
  // two scripts ran.
  EXPECT_EQ(directory::Calls(p.Entry(1)), 1) << "the call is recorded in the entry";
  EXPECT_FALSE(p->ScreenContains("Phone Dir:"));
}

TEST(DialerScripts, ADialingScriptWithoutOnlineBringsTheDirectoryBack) {
  DirEntry e = Board("By Script", "5550144");
  SetText(e.dialingScript, "DIAL.SCR");
  DirectoryProgram p({e}, kScriptedConfig);
  WriteScript(p, "DIAL.SCR", "SENDLN tried\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Enter();
  ASSERT_TRUE(p.WaitSent("tried\r"));
  // The script ended without setting ONLINE, so the dial counts as not connected: the directory
  // opens again and the call counter stays at 0.
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  EXPECT_EQ(directory::Calls(p.Entry(1)), 0);
}

TEST(DialerScripts, DdialFindsTheEntryByNameAndRecordsTheCallOnce) {
  DirectoryProgram p({Board("First Board", "5550101"), Board("Second Board", "5550102")}, kScriptedConfig);
  // "second" is only part of the name and in another case, yet it has to select the second entry.
  WriteScript(p, "T.SCR", "DDIAL second\nSENDLN in %NAME\nEND\nSENDLN after\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Esc();
  // The directory must be gone before Alt-3 is pressed, so that the key and the script name typed
  // after it are not taken as input to the directory.
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
  p->PressAlt('3');
  p->Type("t\r");
  ASSERT_TRUE(p.WaitSent("ATDT5550102\r")) << p->Screen();
  p->line().status.dcd = true;
  Answer(p, "CONNECT 2400");
  ASSERT_TRUE(p.WaitSent("after\r")) << p->Screen();
  // %NAME holds the full name from the entry, not the word given to DDIAL. SENDLN joins its tokens
  // without a blank.
  EXPECT_NE(p.sent().find("inSecond Board\r"), std::string::npos);
  EXPECT_EQ(directory::Calls(p.Entry(2)), 1);
  EXPECT_EQ(directory::Calls(p.Entry(1)), 0);
}

TEST(DialerScripts, DdialOfAMissingNameSkipsToEnd) {
  DirectoryProgram p({Board("First Board", "5550101")}, kScriptedConfig);
  WriteScript(p, "T.SCR", "DDIAL nosuch\nSENDLN in\nEND\nSENDLN after\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Esc();
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
  p->PressAlt('3');
  p->Type("t\r");
  ASSERT_TRUE(p.WaitSent("after\r")) << p->Screen();
  // With no entry found there is no call, and the script goes on after END just as it does when a
  // dial fails.
  EXPECT_EQ(p.sent().find("in\r"), std::string::npos);
  EXPECT_TRUE(p->ScreenContains("Cannot find \"nosuch\" in the directory.")) << p->Screen();
}

TEST(DialerScripts, FetchLoadsAnEntryIntoTheCallTarget) {
  DirectoryProgram p({Board("First Board", "5550101"), Board("Second Board", "5550102")}, kScriptedConfig);
  WriteScript(p, "T.SCR", "FETCH 2\nSENDLN %FAIL %NAME %DELETED\n");
  p->Start();
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  p.Esc();
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
  p->PressAlt('3');
  p->Type("t\r");
  // The reply is %FAIL, the name and %DELETED joined together: the fetch succeeded and the entry
  // is not marked deleted.
  ASSERT_TRUE(p.WaitSent("0Second Board0\r")) << p->Screen() << p.sent();
}

}  // namespace
}  // namespace zx::script
