// InitDefaults: what depends on the machine and the directories.
#include <gtest/gtest.h>

#include "config/config_defaults.h"

namespace zx::config {
namespace {

TEST(InitDefaults, ProgramDirectoryAndThePathsThatFollowIt) {
  struct Case {
    const char *startDir, *programDir, *inForce;
  };
  for (const Case& c : {Case{"C:\\WORK", "D:\\ZX", "D:\\ZX"}, Case{"c:\\work\\ ", "", "C:\\WORK"},
                        Case{"C:\\", "", "C:"}, Case{"e", "", "E:"}}) {
    ConfigRecord cfg;
    cfg.CM = 4;  // overwritten: every setting starts from its default
    EXPECT_EQ(InitDefaults(cfg, DefaultPaths{c.startDir, c.programDir, false, false}), c.inForce);
    EXPECT_EQ(cfg.DP, c.inForce);
    EXPECT_EQ(cfg.CP, c.inForce);
    EXPECT_EQ(cfg.LO, c.inForce);
    // These four stay empty and do not take over the program directory.
    EXPECT_EQ(cfg.UP, "");
    EXPECT_EQ(cfg.TP, "");
    EXPECT_EQ(cfg.SP, "");
    EXPECT_EQ(cfg.LR, "");
    EXPECT_EQ(cfg.CM, 1);
  }
}

TEST(InitDefaults, MachineDependentDefaults) {
  ConfigRecord colour, mono, pcjr;
  InitDefaults(colour, DefaultPaths{"C:", "", false, false});
  InitDefaults(mono, DefaultPaths{"C:", "", true, false});
  InitDefaults(pcjr, DefaultPaths{"C:", "", false, true});
  // Lists the 18 colour settings in a fixed order, which the expected numbers below must follow.
  const auto colours = [](const ConfigRecord& c) {
    return std::vector<int>{c.FG, c.BG, c.WF, c.WB, c.WR, c.WS, c.WU, c.WV, c.HF,
                            c.HB, c.OF, c.OB, c.TF, c.TB, c.DU, c.DV, c.CR, c.CF};
  };
  EXPECT_EQ(colours(colour), (std::vector<int>{7, 0, 2, 0, 1, 0, 14, 4, 14, 0, 6, 0, 3, 6, 11, 0, 11, 2}));
  EXPECT_EQ(colours(mono), (std::vector<int>{7, 0, 15, 0, 7, 0, 0, 7, 15, 0, 7, 0, 0, 7, 0, 7, 11, 2}));
  EXPECT_EQ(colour.DM, "FAST");
  EXPECT_EQ(pcjr.DM, "SLOW");
  // The PCjr flag changes DM but leaves the colours alone.
  EXPECT_EQ(colours(pcjr), colours(colour));
}

}  // namespace
}  // namespace zx::config
