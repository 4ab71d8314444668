// Which line devices are direct lines (no modem on them): the programs, the network lines and a serial
// port that the user says has a null-modem cable.
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "host/line/line_factory.h"

namespace zx::host {
namespace {

TEST(LineKinds, DirectLinesAreTheOnesWithNoModemOnThem) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  pc::VirtualClock clock;
  EventLoop loop(clock, &clock);
  char pattern[] = "/tmp/zx-lines-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  LineContext context{loop, clock, dir, {}};
  struct Case {
    std::string spec;
    bool direct;
  };
  const Case cases[] = {
      {"exec:cat", true},
      {"tcp:127.0.0.1:9", true},
      {"telnet:127.0.0.1", true},
      {std::string("serial:") + name, false},
      {std::string("serial:") + name + ",direct", true},
      {"modem", false},
  };
  for (const Case& c : cases) {
    LineSpec spec;
    std::string error, notice;
    ASSERT_TRUE(ParseLineSpec(c.spec, spec, error)) << c.spec << ": " << error;
    const auto line = MakeLineDevice(spec, context, notice);
    ASSERT_NE(line, nullptr) << c.spec;
    EXPECT_EQ(notice, "") << c.spec;
    EXPECT_EQ(line->Direct(), c.direct) << c.spec;
  }
  ::close(slave);
  ::close(master);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zx::host
