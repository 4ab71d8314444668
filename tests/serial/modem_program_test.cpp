// The modem commands as the whole program sends them: the initialisation at start-up and Alt-Q, on a
// scripted line and on a live call through the built-in modem.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include "harness/program_harness.h"
#include "host/tcp_test_peer.h"

namespace zx::serial {
namespace {

// The tests compare the whole output with this, so a single stray byte before it fails them.
const std::string kInit = "AT V1 Q0 E0 X1 S0=0 S2=43\r";

TEST(ModemProgram, StartUpShowsInitializingModemAndSendsMi) {
  testing::ProgramHarness program;
  program.Start(0);
  std::string sent;
  EXPECT_TRUE(program.RunUntil([&] { return program.ScreenContains("Initializing Modem"); }));
  // find counts from 0, so the text starts in column 31 of the row.
  EXPECT_EQ(program.Row(11).find("Initializing Modem"), 30u);
  EXPECT_TRUE(program.RunUntil([&] {
    // TakeSent empties the line's record, so the pieces are gathered until the full string has
    // arrived.
    sent += program.line().TakeSent();
    return sent.find(kInit) != std::string::npos;
  }));
  EXPECT_EQ(sent, kInit);
}

TEST(ModemProgram, AltQShowsHangingUpAndSendsTheHangUpThenTheInitialisation) {
  testing::ProgramHarness program;
  program.Start();
  // Removes the start-up initialisation. Left in, it would satisfy the search for kInit before the
  // hang-up had been sent.
  program.line().TakeSent();
  program.PressAlt('q');
  EXPECT_TRUE(program.RunUntil([&] { return program.ScreenContains("Hanging Up"); }));
  std::string sent;
  EXPECT_TRUE(program.RunUntil([&] {
    sent += program.line().TakeSent();
    return sent.find(kInit) != std::string::npos;
  }));
  EXPECT_EQ(sent, "+++ATH\r" + kInit);
  EXPECT_TRUE(program.RunUntil([&] { return !program.ScreenContains("Hanging Up"); }));
}

// True once the far end of the peer's connection is closed.
bool PeerHungUp(test::TcpTestPeer& peer) {
  pollfd pfd{peer.clientFd(), POLLIN, 0};
  char buf[512];
  // A zero timeout makes poll return at once, so recv is called only when it will not block.
  // Waiting data is read and thrown away until the end of the stream or an error shows; with
  // nothing waiting the connection counts as open.
  while (::poll(&pfd, 1, 0) > 0) {
    const ssize_t n = ::recv(peer.clientFd(), buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

TEST(ModemProgram, AltQOnALiveCallThroughTheBuiltInModemEndsTheCall) {
  test::TcpTestPeer peer;
  testing::HarnessOptions options;
  options.com1 = "modem";
  testing::ProgramHarness program(options);
  program.Start();
  program.Type("ATDT" + peer.address() + "\r");
  // Accept(0) is tried between steps of the program, so the test can take the call while the
  // program is still dialling.
  ASSERT_TRUE(program.RunUntil([&] { return peer.accepted() || peer.Accept(0); }));
  ASSERT_TRUE(program.RunUntil([&] { return program.ScreenContains("CONNECT"); }));
  peer.Send("Welcome to the test system\r\n");
  ASSERT_TRUE(program.RunUntil([&] { return program.ScreenContains("Welcome to the test system"); }));
  // Shows the connection still open before Alt-Q, so that the later close can be put down to the
  // hang-up.
  EXPECT_FALSE(PeerHungUp(peer));

  program.PressAlt('q');
  EXPECT_TRUE(program.RunUntil([&] { return program.ScreenContains("Hanging Up"); }));
  EXPECT_TRUE(program.RunUntil([&] { return PeerHungUp(peer); }, 10 * pc::kSecond));
  EXPECT_TRUE(program.RunUntil([&] { return !program.ScreenContains("Hanging Up"); }, 10 * pc::kSecond));
}

}  // namespace
}  // namespace zx::serial
