// A result-code row edited in the Modem Result Codes menu of the whole program, then the saved ZX.CNF
// classifying a modem's responses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/config_text.h"
#include "harness/program_harness.h"
#include "pc/keyboard_controller.h"
#include "serial/modem_fixture.h"
#include "serial/result_codes.h"

namespace zx::serial {
namespace {

class ResultCodeMenuTest : public testing::ModemTest {
 protected:
  void SetUp() override {
    {
      testing::ProgramHarness program;
      program.Start();
      const pc::KeyStroke esc{pc::scan::kEsc, false, false, false, false};
      program.PressAlt('i');
      program.Type("29\r4\r3,NO CARRIER|NO DIALTONE\r");
      rowShown = program.Row(6);
      program.Press(esc);
      program.Press(esc);
      std::ifstream in(program.programDir() + "/ZX.CNF", std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      saved = text.str();
      program.PressAlt('x');
      program.Type("y");
      ASSERT_TRUE(program.RunUntil([&] { return program.finished(); }));
    }
    ModemTest::SetUp();
  }
  int Read(std::string_view response) {
    PurgeRx();
    line.Give(response);
    return ReadResultCode(21, 3);
  }
  std::string rowShown;
  std::string saved;
};

TEST_F(ResultCodeMenuTest, AnEditedRowClassifiesTheResponsesItNowLists) {
  EXPECT_NE(rowShown.find(" 4. No Carrier ......   3,NO CARRIER|NO DIALTONE"), std::string::npos) << rowShown;
  EXPECT_NE(saved.find("RC=3,3,NO CARRIER|NO DIALTONE\r\n"), std::string::npos);
  EXPECT_EQ(Read("NO DIALTONE\r\n"), kResultNone) << "the default table does not know it";
  config::ApplyConfigText(config::settings, saved, config::derived);
  struct Case {
    const char* response;
    int row;
  };
  const Case cases[] = {
      {"NO DIALTONE\r\n", 3}, {"NO CARRIER\r\n", 3}, {"3\r", 3}, {"NO DIAL TONE\r\n", 6}, {"BUSY\r\n", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.response), c.row) << c.response;
  EXPECT_EQ(ClassOfRow(3), ResultClass::kFailed);
}

class ConnectSpeedCommandTest : public testing::ModemTest {};

// The CONNECT handling stores the new rate before it sets the line up; the speed command still goes out,
// once.
TEST_F(ConnectSpeedCommandTest, AConnectAtAnotherRateSendsItsNonHayesSpeedCommand) {
  portSettings.speedCommands[4] = "SPD12|";  // 1200
  struct Case {
    const char* response;
    const char* sent;
  };
  const Case cases[] = {{"CONNECT 1200\r\n", "SPD12\r"}, {"CONNECT 1200\r\n", ""}};
  for (const Case& c : cases) {
    PurgeRx();
    line.Give(c.response);
    EXPECT_EQ(ReadResultCode(21, 3), 5);
    EXPECT_EQ(port.portRate, 1200u);
    EXPECT_EQ(line.TakeSent(), c.sent) << c.response;
  }
}

}  // namespace
}  // namespace zx::serial
