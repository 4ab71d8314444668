// Noise where a transfer ends, with a scripted peer in virtual time: a doubled ACK must not pass for
// the answer to the next block, and a batch-ending EOT damaged on its way to a Modem7 receiver must
// not fail a batch whose files all arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "transfer/framing.h"
#include "transfer/receive_files.h"
#include "transfer/send_files.h"
#include "transfer/transfer_machine.h"
#include "transfer/transfer_mode.h"

namespace zx::testing {
namespace {

namespace fs = std::filesystem;
namespace ctl = transfer::ctl;

// The far end: each byte the program sends goes to `hear`, which may queue bytes to answer with.
class Peer final : public PeerLine {
 public:
  std::function<void(std::uint8_t, Peer&)> hear;
  void Transmit(std::uint8_t b) override {
    if (hear) hear(b, *this);
  }
};

class NoisyEndings : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zx-endings-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir); }

  pc::VirtualClock clock;
  Peer peer;
  TransferMachine machine{clock, peer};
  fs::path dir;
};

std::string RandomData(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(NoisyEndings, ADoubledAckIsNoAnswerToTheNextBlock) {
  // Two 128-byte CRC blocks. The receiver's ACK of block 1 arrives doubled; block 2 arrives damaged
  // and is answered NAK, so it must be sent again before the EOT.
  const fs::path file = dir / "two.bin";
  std::ofstream(file, std::ios::binary) << RandomData(256, 4);
  std::vector<int> heard;  // block numbers, -1 for EOT
  std::size_t pending = 0;
  peer.hear = [&](std::uint8_t b, Peer& p) {
    if (pending == 0) {
      if (b == ctl::kEot) {
        heard.push_back(-1);
        p.Say(ctl::kAck);
      } else if (b == ctl::kSoh) {
        pending = 132;
        heard.push_back(0);
      }
      return;
    }
    if (pending == 132) heard.back() = b;
    if (--pending > 0) return;
    const int block = heard.back();
    const int sent = static_cast<int>(std::count(heard.begin(), heard.end(), block));
    if (block == 1) {
      p.Say(std::string(2, static_cast<char>(ctl::kAck)));
    } else if (block == 2 && sent == 1) {
      p.Say(ctl::kNak);
    } else {
      p.Say(ctl::kAck);
    }
  };
  peer.Say('C');
  transfer::ApplyPreset(transfer::letter::kXmodem, false);
  transfer::sendList = {{file.string(), "two.bin"}};
  EXPECT_EQ(transfer::SendFiles(), 0);
  EXPECT_EQ(heard, (std::vector<int>{1, 2, 2, -1}));
}

TEST_F(NoisyEndings, AWindowedSenderEndsOnlyWhenEveryBlockIsAcknowledged) {
  // SEAlink, 10 blocks, a window of 6. The ACKs of blocks 2 to 7 are lost; the receiver then asks
  // for block 8 with a NAK, which says 1 to 7 arrived. The ACK of 8 must not retire 9 and 10 too.
  const fs::path file = dir / "ten.bin";
  std::ofstream(file, std::ios::binary) << RandomData(10 * 128, 6);
  std::vector<int> acked;
  int eotAfterAcks = -1;
  std::size_t pending = 0;
  int block = -1;
  auto reply = [](Peer& p, std::uint8_t what, int n) {
    p.Say(what);
    p.Say(static_cast<std::uint8_t>(n));
    p.Say(static_cast<std::uint8_t>(~n));
  };
  peer.hear = [&](std::uint8_t b, Peer& p) {
    if (pending == 0) {
      if (b == ctl::kEot) {
        if (eotAfterAcks < 0) eotAfterAcks = static_cast<int>(acked.size());
        reply(p, ctl::kAck, 0);
      } else if (b == ctl::kSoh) {
        pending = 132;
      }
      return;
    }
    if (pending == 132) block = b;
    if (--pending > 0) return;
    if (block == 0) {
      reply(p, ctl::kAck, 0);
    } else if (block >= 2 && block <= 7) {
      if (block == 7) reply(p, ctl::kNak, 8);
    } else if (std::count(acked.begin(), acked.end(), block) == 0) {
      acked.push_back(block);
      reply(p, ctl::kAck, block);
    }
  };
  peer.Say("C\x01\xFE");
  transfer::ApplyPreset(transfer::letter::kSeaLink, false);
  transfer::sendList = {{file.string(), "ten.bin"}};
  transfer::SendFiles();
  EXPECT_EQ(eotAfterAcks, 4) << "blocks acknowledged when the EOT came: 1, 8, 9, 10";
}

// A 128-byte block as a sender frames it: header byte, number, its complement, the data and a
// checksum or CRC-16.
std::string Block(std::uint8_t header, int n, const std::string& payload, bool crc) {
  std::string f;
  f += static_cast<char>(header);
  f += static_cast<char>(n);
  f += static_cast<char>(~n);
  f += payload;
  const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
  if (crc) {
    const std::uint16_t c = transfer::Crc16Of(p, 128);
    f += static_cast<char>(c >> 8);
    f += static_cast<char>(c);
  } else {
    f += static_cast<char>(transfer::Checksum8(p, 128));
  }
  return f;
}

// A Telink sender of one file whose batch-ending EOT the line damages into `damaged`; asked again,
// it sends the EOT whole.
struct TelinkSender {
  std::string data;
  std::uint8_t damaged = 0;
  int stage = 0;  // 0 name, 1 header, 2 data, 3 file EOT, 4 batch end
  std::size_t nameAt = 0;
  bool endTold = false;
  int batchEots = 0;

  void Hear(std::uint8_t b, Peer& p) {
    const std::string name = transfer::Modem7Name("ONE.BIN");
    switch (stage) {
      case 0:
        if (b == ctl::kNak && nameAt == 0) {
          p.Say(ctl::kAck);
          p.Say(static_cast<std::uint8_t>(name[nameAt++]));
        } else if (b == ctl::kAck && nameAt < name.size()) {
          p.Say(static_cast<std::uint8_t>(name[nameAt++]));
        } else if (b == ctl::kAck) {
          p.Say(ctl::kSub);
        } else if (b == transfer::Modem7Checksum(name)) {
          p.Say(ctl::kAck);
          stage = 1;
        }
        break;
      case 1:
        if (b == 'C') {
          std::string header(128, '\0');
          header[0] = static_cast<char>(data.size());
          header.replace(8, 7, "ONE.BIN");
          p.Say(Block(ctl::kSyn, 0, header, false));
          stage = 2;
        }
        break;
      case 2:
        if (b == ctl::kAck) {
          p.Say(Block(ctl::kSoh, 1, data, true));
          stage = 3;
        }
        break;
      case 3:
        if (b == ctl::kAck) {
          p.Say(ctl::kEot);
          stage = 4;
        }
        break;
      default:
        // The receiver's NAK asks for the next name: the batch ends.
        if (b != ctl::kNak) break;
        ++batchEots;
        p.Say(endTold ? ctl::kEot : damaged);
        endTold = true;
        break;
    }
  }
};

TEST_F(NoisyEndings, ADamagedBatchEndDoesNotFailTheBatch) {
  for (const std::uint8_t damaged : {std::uint8_t{ctl::kAck}, std::uint8_t{0x05}}) {
    SCOPED_TRACE(static_cast<int>(damaged));
    TelinkSender sender;
    sender.data = RandomData(128, 5);
    sender.damaged = damaged;
    peer.hear = [&sender](std::uint8_t b, Peer& p) { sender.Hear(b, p); };
    transfer::ResetTransferMode();
    transfer::ApplyPreset(transfer::letter::kTelink, true);
    EXPECT_EQ(transfer::ReceiveFiles(dir.string() + "/"), 0);
    EXPECT_TRUE(transfer::receiveSummary.batchEnded);
    EXPECT_EQ(transfer::receiveSummary.filesComplete, 1);
    EXPECT_EQ(Slurp(dir / "ONE.BIN"), sender.data);
    fs::remove(dir / "ONE.BIN");
  }
}

}  // namespace
}  // namespace zx::testing
