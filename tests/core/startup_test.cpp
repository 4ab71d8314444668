#include "core/startup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "harness/program_harness.h"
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

}  // namespace
}  // namespace zx::core
