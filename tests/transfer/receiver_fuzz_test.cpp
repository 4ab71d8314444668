// The seeded driver of the receiver fuzz target: random frames, and frames built to look right with
// hostile names in their headers, for every internal protocol. No crash, nothing written outside the
// receive directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "transfer/receiver_fuzz.h"
#include "transfer/transfer_mode.h"

namespace zx::testing {
namespace {

namespace fs = std::filesystem;

void Append(std::vector<std::uint8_t>& out, const std::string& frame) {
  out.push_back(static_cast<std::uint8_t>(frame.size() - 1));
  out.insert(out.end(), frame.begin(), frame.end());
}

// A block 0 for the protocol with `name` in it, correct but for what the random part changes.
std::string HeaderFor(char letter, const std::string& name, std::mt19937& random) {
  std::string payload(128, '\0');
  if (letter == transfer::letter::kYmodemBatch) {
    payload.replace(0, std::min<std::size_t>(name.size(), 100), name.substr(0, 100));
  } else {
    payload[0] = static_cast<char>(random());
    payload[1] = static_cast<char>(random() % 4);
    payload.replace(8, std::min<std::size_t>(name.size(), 16), name.substr(0, 16));
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
  std::string f;
  if (letter == transfer::letter::kTelink || letter == transfer::letter::kTelink1k) {
    f = std::string("\x16\x00\xFF", 3) + payload + static_cast<char>(transfer::Checksum8(p, 128));
  } else {
    const std::uint16_t crc = transfer::Crc16Of(p, 128);
    f = std::string("\x01\x00\xFF", 3) + payload + static_cast<char>(crc >> 8) + static_cast<char>(crc);
  }
  return f;
}

TEST(ReceiverFuzz, RandomAndHostileFramesStayInTheDirectory) {
  char pattern[] = "/tmp/zx-fuzz-XXXXXX";
  const fs::path parent = ::mkdtemp(pattern);
  const fs::path dir = parent / "recv";
  const std::string names[] = {"../../escape", "/tmp/escape", "C:\\escape", "CON", "..", "................",
                               std::string("nul\0x", 5), "a\x1b[2J", "sub/dir/ok.txt", "\x01\x02"};
  std::mt19937 random(1515);
  int roundsWithFiles = 0;
  for (int round = 0; round < 120; ++round) {
    const char letter = "ABDEFGIK"[round % 8];
    SCOPED_TRACE(std::string(1, letter) + " round " + std::to_string(round));
    fs::create_directories(dir);
    std::vector<std::uint8_t> input;
    const int pieces = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < pieces; ++i) {
      const int kind = static_cast<int>(random() % 4);
      if (kind == 0) {
        Append(input, HeaderFor(letter, names[random() % std::size(names)], random));
      } else if (kind == 1) {
        std::string frame(1 + random() % 140, '\0');
        for (char& c : frame) c = static_cast<char>(random());
        frame[0] = "\x01\x02\x04\x16\x18\x19\x06\x15"[random() % 8];
        Append(input, frame);
      } else if (kind == 2) {
        // A data block with a good check.
        std::string payload(128, static_cast<char>(random()));
        const std::uint16_t crc = transfer::Crc16Of(reinterpret_cast<const std::uint8_t*>(payload.data()), 128);
        const int block = 1 + static_cast<int>(random() % 3);
        std::string frame = {'\x01', static_cast<char>(block), static_cast<char>(~block)};
        frame += payload;
        frame += {static_cast<char>(crc >> 8), static_cast<char>(crc)};
        Append(input, frame);
      } else {
        Append(input, std::string(1, "\x04\x18\x03"[random() % 3]));
      }
    }
    ReceiveFromBytes(letter, input, dir.string() + "/");
    for (const auto& entry : fs::directory_iterator(parent)) EXPECT_EQ(entry.path(), dir) << "written outside";
    if (!fs::is_empty(dir)) ++roundsWithFiles;
    EXPECT_FALSE(fs::exists("/tmp/escape"));
    fs::remove_all(dir);
  }
  fs::remove_all(parent);
  // The input got past the headers often enough to create files.
  EXPECT_GT(roundsWithFiles, 10);
}

}  // namespace
}  // namespace zx::testing
