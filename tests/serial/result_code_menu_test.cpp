// A result-code row edited in the Modem Result Codes menu of the whole program, then the saved ZX.CNF
// classifying a modem's responses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_text.h"
#include "harness/program_harness.h"
#include "host/tcp_test_peer.h"
#include "host/workstation.h"
#include "pc/keyboard_controller.h"
#include "serial/modem_fixture.h"
#include "serial/result_codes.h"

namespace zx::serial {
namespace {

// Row 4 of the Modem Result Codes menu (the No Carrier row) typed as `text` in the whole program; what
// the menu showed on that row and the ZX.CNF written on leaving.
void EditNoCarrierRow(const std::string& text, std::string& rowShown, std::string& saved) {
  testing::ProgramHarness program;
  program.Start();
  const pc::KeyStroke esc{pc::scan::kEsc, false, false, false, false};
  program.PressAlt('i');
  program.Type("29\r4\r" + text + "\r");
  rowShown = program.Row(6);
  program.Press(esc);
  program.Press(esc);
  std::ifstream in(program.programDir() + "/ZX.CNF", std::ios::binary);
  std::ostringstream file;
  file << in.rdbuf();
  saved = file.str();
  program.PressAlt('x');
  program.Type("y");
  ASSERT_TRUE(program.RunUntil([&] { return program.finished(); }));
}

class ResultCodeMenuTest : public testing::ModemTest {
 protected:
  void SetUp() override {
    EditNoCarrierRow("3,NO CARRIER|NO DIALTONE", rowShown, saved);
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

// The built-in modem never says NO DIALTONE (its words are NO DIAL TONE, and only when the network is
// unreachable); a call to a closed port it answers BUSY under X4, and an edited row can claim that.
TEST(ResultCodeMenuBuiltInModem, ARowEditedToHoldBusyClassifiesTheModemsBusy) {
  std::string rowShown, saved;
  EditNoCarrierRow("3,NO CARRIER|BUSY", rowShown, saved);
  ASSERT_NE(saved.find("RC=3,3,NO CARRIER|BUSY\r\n"), std::string::npos);

  char dir[] = "/tmp/zx-builtin-modem-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  pc::RealClock clock;  // the modem and the network in real time
  host::Workstation station{clock};
  std::string error;
  ASSERT_TRUE(station.AttachPort(1, "modem", pc::Uart::Chip::k16550A, dir, error)) << error;
  pc::SetCurrentMachine(&station.machine());
  const std::uint16_t closed = test::TcpTestPeer::ClosedPort();
  // The row of the modem's answer to the refused call, read as the dialer reads it: line after line.
  auto busyRow = [&] {
    port = PortState{};
    port.portRate = port.connectRate = 2400;
    portSettings = PortSettings{};
    PortOpen();
    SendText("ATX4DT127.0.0.1:" + std::to_string(closed) + "\r");
    int row = kResultNone;
    for (int i = 0; i < 2000 && (row == kResultNone || row == kResultEmptyLine); ++i) row = ReadResultCode(0, 0);
    PortClose();
    return row;
  };
  config::settings = config::ConfigRecord{};
  EXPECT_EQ(busyRow(), 7) << "the default table";
  config::ApplyConfigText(config::settings, saved, config::derived);
  EXPECT_EQ(busyRow(), 3) << "the table the menu saved";
  pc::SetCurrentMachine(nullptr);
  std::filesystem::remove_all(dir);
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
