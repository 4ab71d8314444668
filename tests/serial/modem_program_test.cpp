// The modem commands as the whole program sends them: the initialisation at start-up and Alt-Q.
#include <gtest/gtest.h>

#include "harness/program_harness.h"

namespace zx::serial {
namespace {

const std::string kInit = "AT V1 Q0 E0 X1 S0=0 S2=43\r";

TEST(ModemProgram, StartUpShowsInitializingModemAndSendsMi) {
  testing::ProgramHarness program;
  program.Start(0);
  std::string sent;
  EXPECT_TRUE(program.RunUntil([&] { return program.ScreenContains("Initializing Modem"); }));
  EXPECT_EQ(program.Row(11).find("Initializing Modem"), 30u);
  EXPECT_TRUE(program.RunUntil([&] {
    sent += program.line().TakeSent();
    return sent.find(kInit) != std::string::npos;
  }));
  EXPECT_EQ(sent, kInit);
}

TEST(ModemProgram, AltQShowsHangingUpAndSendsTheHangUpThenTheInitialisation) {
  testing::ProgramHarness program;
  program.Start();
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

}  // namespace
}  // namespace zx::serial
