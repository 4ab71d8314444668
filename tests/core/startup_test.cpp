#include "core/startup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "harness/program_harness.h"
#include "config/config_record.h"
#include "pc/bios.h"

namespace zx::core {
namespace {

using testing::HarnessOptions;
using testing::ProgramHarness;

TEST(Startup, AFirstRunWritesTheSettingsFromTheDefaults) {
  ProgramHarness h;
  h.Start();
  std::ifstream in(h.programDir() + "/ZX.CNF", std::ios::binary);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "CM=1\r");
}

TEST(Startup, AnUnsupportedVideoModeBecomesMode3) {
  ProgramHarness h;
  h.machine().Poke8(pc::bios::kDataSegment, pc::bios::bda::kVideoMode, 2);
  h.Start();
  EXPECT_EQ(h.machine().Peek8(pc::bios::kDataSegment, pc::bios::bda::kVideoMode), 3);
  EXPECT_TRUE(h.ScreenContains("ZOZ PULSE 15.50"));
}

TEST(Startup, ASettingsLineBeginningWithCtrlZIsEmptyAndTheLinesAfterItAreRead) {
  ProgramHarness h;
  // Editors of DOS days end a file with Ctrl-Z; settings appended after it still count.
  std::ofstream(h.programDir() + "/ZX.CNF", std::ios::binary) << "SB=3\r\n\x1a\r\nTL=777\r\n\x1aXX\r\nBL=99\r\n\x1a";
  h.Start();
  EXPECT_EQ(config::settings.SB, 3);
  EXPECT_EQ(config::settings.TL, 777);
  EXPECT_EQ(config::settings.BL, 99);
}

}  // namespace
}  // namespace zx::core
