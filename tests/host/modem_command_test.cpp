#include <gtest/gtest.h>

#include "host/modem_test_fixture.h"

namespace zx::test {
namespace {

using host::modem::ModemState;

class ModemCommand : public ModemFixture {};

TEST_F(ModemCommand, EchoesAndAnswersInWordsOrNumbers) {
  struct Case {
    std::string typed;
    std::string answer;
  } cases[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"at e1 v1\r", "at e1 v1\r\r\nOK\r\n"},
      {"ATE0\r", "ATE0\r\r\nOK\r\n"},  // the echo stops after the command that stops it
      {"ATV0\r", "0\r"},
      {"ATJ\r", "4\r"},
      {"ATV1\r", "\r\nOK\r\n"},
      {"ATX9\r", "\r\nERROR\r\n"},
      {"ATS7=30S7?\r", "\r\n030\r\n\r\nOK\r\n"},
      {"ATS12?S2?\r", "\r\n050\r\n\r\n043\r\n\r\nOK\r\n"},
      {"ATS300=1\r", "\r\nERROR\r\n"},
      {"ATI0\r", "\r\nZX PULSE built-in modem\r\n\r\nOK\r\n"},
      {"ATO\r", "\r\nNO CARRIER\r\n"},  // nothing to go back on line to
      {"ATQ1\r", ""},
      {"ATE1Q0\r", "\r\nOK\r\n"},
      {"noise AT&C1&D2&F\r", "AT&C1&D2&F\r\r\nOK\r\n"},  // bytes before AT echo but do nothing
  };
  for (const Case& c : cases) {
    Type(c.typed);
    std::string got = Read();
    if (c.typed.starts_with("noise")) got = got.substr(6);
    EXPECT_EQ(got, c.answer) << c.typed;
  }
}

TEST_F(ModemCommand, BackspaceRepeatAndLineLength) {
  Type("ATE0\r");
  Read();
  Type("ATX3\bV0\r");  // the backspace takes the 3 back: ATXV0 is X0 V0
  EXPECT_EQ(Read(), "0\r");
  EXPECT_EQ(modem_->profile().resultSet, 0);
  Type("ATV1\r");
  Read();
  Type("ATS7=45\r");
  Read();
  Type("ATS7=9\r");
  Read();
  Type("A/");  // runs the last line again at once, no CR needed
  EXPECT_EQ(Read(), "\r\nOK\r\n");
  EXPECT_EQ(modem_->profile().s[7], 9);
  Type("AT" + std::string(40, 'E') + "\r");  // 40 characters: a valid (if long) line? E alone is E0
  EXPECT_EQ(Read(), "\r\nOK\r\n");
  Type("AT" + std::string(41, 'E') + "\r");
  EXPECT_EQ(Read(), "\r\nERROR\r\n");
}

TEST_F(ModemCommand, ResetPutsTheFactoryProfileBack) {
  Type("ATE0V0X1S7=9&C0&D0\r");
  EXPECT_EQ(Read(), "ATE0V0X1S7=9&C0&D0\r0\r");
  EXPECT_TRUE(modem_->ModemStatus().dcd);  // &C0: carrier always on
  Type("ATZ\r");
  EXPECT_EQ(Read(), "\r\nOK\r\n");  // typed without echo, answered in words again
  const auto& p = modem_->profile();
  EXPECT_TRUE(p.echo);
  EXPECT_TRUE(p.verbose);
  EXPECT_EQ(p.resultSet, 4);
  EXPECT_EQ(p.s[7], 50);
  EXPECT_EQ(p.dtrMode, 2);
  EXPECT_FALSE(modem_->ModemStatus().dcd);
  EXPECT_TRUE(modem_->ModemStatus().cts);
  EXPECT_TRUE(modem_->ModemStatus().dsr);
  EXPECT_EQ(modem_->state(), ModemState::kCommand);
}

}  // namespace
}  // namespace zx::test
