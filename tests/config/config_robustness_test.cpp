// Files nobody meant to write: binary junk, huge lines, numbers out of range, a file cut short.
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "config/config_defaults.h"
#include "config/config_text.h"
#include "config/normalize_settings.h"
#include "config_test_support.h"

namespace zx::config {
namespace {

using testing::FirstRunLines;
using testing::JoinCrLf;
using testing::LoadPropertyViolation;

ConfigRecord LoadedOverDefaults(std::string_view text) {
  ConfigRecord cfg;
  InitDefaults(cfg, DefaultPaths{"C:\\ZX", "", false, false});
  DerivedSettings derived;
  ApplyConfigText(cfg, text, derived);
  return cfg;
}

std::string RandomBytes(std::mt19937& rng, std::size_t size, std::string_view alphabet = {}) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = alphabet.empty() ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
  }
  return bytes;
}

TEST(ConfigRobustness, BinaryJunkLoadsWithinTheRules) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    const std::string junk = RandomBytes(rng, 1 + rng() % 4096);
    EXPECT_EQ(LoadPropertyViolation(junk), "") << "round " << round;
  }
}

TEST(ConfigRobustness, KeyShapedJunkLoadsWithinTheRules) {
  // Junk made of key letters, separators and line ends, so that most lines hit a real key.
  std::mt19937 rng(99);
  const std::string alphabet = "ABCDEFGHIKLMNOPRSTUVWXYZ0123456789=,+*!?&- |~\\:\r\n\x1a";
  for (int round = 0; round < 300; ++round) {
    const std::string junk = RandomBytes(rng, 1 + rng() % 2048, alphabet);
    EXPECT_EQ(LoadPropertyViolation(junk), "") << "round " << round;
  }
}

TEST(ConfigRobustness, HugeLinesAreCutAndTheirRestIsNotReadAsALine) {
  // The part of a line beyond 254 characters would otherwise look like a line of its own.
  const std::string text = "EQ=" + std::string(251, 'x') + "CM=4\r\n" + "MI=" + std::string(10000, 'A') +
                           "\r\n" + std::string(10000, 'z') + "\nST=2\r\n";
  const ConfigRecord cfg = LoadedOverDefaults(text);
  EXPECT_EQ(cfg.EQ, std::string(kEnqMax, 'x'));
  EXPECT_EQ(cfg.CM, 1);
  EXPECT_EQ(cfg.MI, std::string(kInitCommandMax, 'A'));
  EXPECT_EQ(cfg.ST, 2);
  EXPECT_EQ(LoadPropertyViolation(text), "");
}

TEST(ConfigRobustness, NumbersOutOfRangeAreKeptUntilNormalised) {
  const std::string text =
      "CM=99999999999999999999\r\nBA=-99999999999999999999\r\nMB=2147483648\r\nCL=-32769\r\nMX=65535\r\n"
      "LN=40000\r\nFG=-1\r\nSB=-5\r\nRC=99999999999,x\r\nXO=-\r\n";
  ConfigRecord cfg = LoadedOverDefaults(text);
  EXPECT_EQ(cfg.CM, -1);  // saturated at 2^31 - 1, then cut to 16 bits
  EXPECT_EQ(cfg.BA, INT32_MIN);
  EXPECT_EQ(cfg.MB, INT32_MAX);
  EXPECT_EQ(cfg.CL, 32767);
  EXPECT_EQ(cfg.MX, -1);
  EXPECT_EQ(cfg.LN, -25536);
  EXPECT_EQ(cfg.FG, -1);
  EXPECT_EQ(cfg.XO, 0);
  EXPECT_EQ(cfg.ResultCodeTable, ConfigRecord{}.ResultCodeTable);

  DerivedSettings derived;
  NormalizeSettings(cfg, derived, false);
  EXPECT_EQ(cfg.CM, 1);
  EXPECT_EQ(cfg.BA, 1200);
  EXPECT_EQ(cfg.MB, 1200);
  EXPECT_EQ(cfg.CL, 256);
  EXPECT_EQ(cfg.MX, 4);
  EXPECT_EQ(cfg.FG, -1);  // colours are taken as they are
  EXPECT_EQ(derived.blankTimeout, 0);  // a negative SB never blanks
  EXPECT_EQ(LoadPropertyViolation(text), "");
}

TEST(ConfigRobustness, TruncatedFileKeepsTheLinesBeforeTheCut) {
  ConfigRecord changed;
  changed.CM = 3;
  changed.CS = "TRUE";
  changed.EQ = "last words";
  const std::string full = FormatConfigText(changed);
  const std::size_t cut = full.find("CS=TRUE") + 4;  // in the middle of the CS line
  const ConfigRecord cfg = LoadedOverDefaults(full.substr(0, cut));
  EXPECT_EQ(cfg.CM, 3);
  EXPECT_EQ(cfg.CS, "T");
  EXPECT_EQ(cfg.EQ, "");

  for (std::size_t length = 0; length <= full.size(); ++length) {
    ASSERT_EQ(LoadPropertyViolation(full.substr(0, length)), "") << "cut at " << length;
  }
}

TEST(ConfigRobustness, EmptyAndLineEndOnlyFilesChangeNothing) {
  const std::string defaults = JoinCrLf(FirstRunLines());
  for (const std::string& text : {std::string(), std::string("\r\n\r\n"), std::string("\n\n\n"),
                                 std::string("\x1a"), std::string("\r\r\r"), std::string(3, '\0')}) {
    EXPECT_EQ(FormatConfigText(LoadedOverDefaults(text)), defaults);
  }
}

}  // namespace
}  // namespace zx::config
