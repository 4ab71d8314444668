// The sender's blocks against a scripted receiver in virtual time: each block's check is right also
// when the disk buffer is refilled in the middle of a block and the refill waits for a reply (slow
// disk mode), as collecting that reply works on the same check registers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "pc/clock.h"
#include "transfer/send_files.h"
#include "transfer/transfer_machine.h"
#include "transfer/transfer_mode.h"

namespace zx::testing {
namespace {

namespace fs = std::filesystem;
namespace ctl = transfer::ctl;

// An Xmodem-1K receiver that checks every block's CRC: ACK for a good one (its data kept once), NAK
// for a bad one, ACK for the EOT.
class CheckingReceiver final : public PeerLine {
 public:
  std::string data;
  int badBlocks = 0;
  bool ended = false;

  void Transmit(std::uint8_t b) override {
    if (frame_.empty() && b != ctl::kStx) {
      if (b == ctl::kEot) {
        ended = true;
        Say(ctl::kAck);
      }
      return;
    }
    frame_ += static_cast<char>(b);
    if (frame_.size() < 1029) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame_.data());
    const std::uint16_t sent = static_cast<std::uint16_t>(bytes[1027] << 8 | bytes[1028]);
    if (transfer::Crc16Of(bytes + 3, 1024) == sent) {
      if (bytes[1] == static_cast<std::uint8_t>(lastGood_ + 1)) {
        data.append(frame_, 3, 1024);
        lastGood_ = bytes[1];
      }
      Say(ctl::kAck);
    } else {
      ++badBlocks;
      Say(ctl::kNak);
    }
    frame_.clear();
  }

 private:
  std::string frame_;
  int lastGood_ = 0;
};

TEST(SenderBlocks, ChecksStayRightWhenASlowRefillWaitsInTheMiddleOfABlock) {
  char pattern[] = "/tmp/zx-sender-blocks-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  std::mt19937 random(7);
  std::string content(3 * 1024, '\0');
  for (char& c : content) c = static_cast<char>(random());
  const fs::path file = dir / "three.bin";
  std::ofstream(file, std::ios::binary) << content;

  // Fast disk mode refills between blocks; slow mode with a buffer of 4 records (half a block)
  // refills in the middle of every block and waits for replies there.
  for (const char* disk : {"FAST", "SLOW"}) {
    SCOPED_TRACE(disk);
    pc::VirtualClock clock;
    CheckingReceiver peer;
    TransferMachine machine{clock, peer};
    config::settings.DM = disk;
    config::settings.MX = 4;
    peer.Say('C');
    transfer::ApplyPreset(transfer::letter::kYmodem, false);
    transfer::sendList = {{file.string(), "three.bin"}};
    EXPECT_EQ(transfer::SendFiles(), 0);
    EXPECT_EQ(peer.badBlocks, 0);
    EXPECT_TRUE(peer.ended);
    EXPECT_TRUE(peer.data == content) << peer.data.size() << " of " << content.size() << " bytes";
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zx::testing
