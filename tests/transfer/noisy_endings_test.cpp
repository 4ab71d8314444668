// Noise where a transfer ends, with a scripted peer in virtual time: a doubled ACK must not pass for
// the answer to the next block, a batch-ending EOT damaged on its way to a Modem7 receiver must not
// fail a batch whose files all arrived, and a streamed block one byte short must not pass for whole
// when the next block's header byte completes it and its check passes by chance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
  explicit Peer(const pc::Clock& clock) : clock_(clock) {}
  std::function<void(std::uint8_t, Peer&)> hear;
  void Transmit(std::uint8_t b) override {
    if (hear) hear(b, *this);
  }
  // Bytes that reach the line `delay` from now and never before what was said this way earlier: a
  // sender that waits before it answers, or the rest of a stream still on its way.
  void SayAfter(pc::Micros delay, std::string_view bytes) {
    pc::Micros at = clock_.Now() + delay;
    if (!later_.empty()) at = std::max(at, later_.back().first);
    later_.emplace_back(at, std::string(bytes));
  }
  std::size_t Receive(std::span<std::uint8_t> into) override {
    while (!later_.empty() && later_.front().first <= clock_.Now()) {
      Say(later_.front().second);
      later_.pop_front();
    }
    return PeerLine::Receive(into);
  }
  bool ReceivePending() const override {
    return PeerLine::ReceivePending() || (!later_.empty() && later_.front().first <= clock_.Now());
  }

 private:
  const pc::Clock& clock_;
  std::deque<std::pair<pc::Micros, std::string>> later_;
};

class NoisyEndings : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zx-endings-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir); }

  pc::VirtualClock clock;
  Peer peer{clock};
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

// The streaming protocols with numbered replies as a sender puts their blocks on the line: SEAlink
// with 128-byte SOH blocks and CRC-16, raw; MegaLink with 512-byte EM blocks and CRC-32 from all ones
// (the CRC-32f its receiver asks for), DLE-quoted.
struct Link {
  char letter;

  bool mega() const { return letter == transfer::letter::kMegaLink; }
  std::uint8_t header() const { return mega() ? ctl::kEm : ctl::kSoh; }
  std::size_t size() const { return mega() ? 512 : 128; }
  std::size_t checkBytes() const { return mega() ? 4 : 2; }
  std::uint32_t Check(const std::uint8_t* data) const {
    return mega() ? transfer::Crc32Of(data, 512, 0xFFFFFFFF) : transfer::Crc16Of(data, 128);
  }
  std::string Frame(int n, const std::string& data) const {
    if (!mega()) return Block(ctl::kSoh, n, data, true);
    std::string f;
    f += static_cast<char>(ctl::kEm);
    f += static_cast<char>(n);
    f += static_cast<char>(~n);
    f += data;
    const std::uint32_t c = Check(reinterpret_cast<const std::uint8_t*>(data.data()));
    for (int shift = 24; shift >= 0; shift -= 8) f += static_cast<char>(c >> shift);
    return f;
  }
  std::string OnLine(const std::string& frame) const {
    if (!mega()) return frame;
    std::string line;
    for (char c : frame) {
      if (std::string_view("\x10\x11\x13\x40\x0D").find(c) != std::string_view::npos) {
        line += static_cast<char>(ctl::kDle);
        c = static_cast<char>(c ^ 0x40);
      }
      line += c;
    }
    return line;
  }
};

// Block `n` of `link` framed with its last data byte lost on the line, and the next block's header
// byte after it: what the receiver collects as one whole frame.
std::string ShortFrame(const Link& link, int n, const std::string& data) {
  std::string f = link.Frame(n, data);
  f.erase(3 + link.size() - 1, 1);
  return f + static_cast<char>(link.header());
}

// How far the check of that frame misses: what the receiver computes over the payload place against
// what it reads as the check.
std::uint32_t CheckMiss(const Link& link, int n, const std::string& data) {
  const std::string f = ShortFrame(link, n, data);
  const auto* b = reinterpret_cast<const std::uint8_t*>(f.data());
  std::uint32_t read = 0;
  for (std::size_t i = f.size() - link.checkBytes(); i < f.size(); ++i) read = read << 8 | b[i];
  return link.Check(b + 3) ^ read;
}

// Data for block `n` whose short frame passes its check. The miss is affine in the data over GF(2), so
// flipping a solution of 64 data bits into random data zeroes it.
std::string ChanceData(const Link& link, int n) {
  for (unsigned seed = 100;; ++seed) {
    std::string data = RandomData(link.size(), seed);
    const std::uint32_t miss = CheckMiss(link, n, data);
    std::array<std::pair<std::uint32_t, std::uint64_t>, 32> pivot{};  // by leading bit: miss change, bits flipped
    for (int bit = 0; bit < 64; ++bit) {
      std::string flipped = data;
      flipped[static_cast<std::size_t>(bit / 8)] ^= static_cast<char>(1 << (bit % 8));
      std::uint32_t v = CheckMiss(link, n, flipped) ^ miss;
      std::uint64_t m = std::uint64_t{1} << bit;
      for (int lead = 31; lead >= 0 && v != 0; --lead) {
        if ((v >> lead & 1) == 0) continue;
        if (pivot[static_cast<std::size_t>(lead)].first == 0) {
          pivot[static_cast<std::size_t>(lead)] = {v, m};
          break;
        }
        v ^= pivot[static_cast<std::size_t>(lead)].first;
        m ^= pivot[static_cast<std::size_t>(lead)].second;
      }
    }
    std::uint32_t left = miss;
    std::uint64_t flips = 0;
    for (int lead = 31; lead >= 0 && left != 0; --lead) {
      if ((left >> lead & 1) == 0 || pivot[static_cast<std::size_t>(lead)].first == 0) continue;
      left ^= pivot[static_cast<std::size_t>(lead)].first;
      flips ^= pivot[static_cast<std::size_t>(lead)].second;
    }
    if (left != 0) continue;
    for (int bit = 0; bit < 64; ++bit)
      if (flips >> bit & 1) data[static_cast<std::size_t>(bit / 8)] ^= static_cast<char>(1 << (bit % 8));
    return data;
  }
}

// One file streamed whole, block `shortBlock` the first time one byte short: the next block's header
// byte follows it at once and the rest of the stream `restAfter` later. A NAK of block n sends the
// stream again from n after 1.5 s (the sender waits for a quiet line first); MegaLink ends each stream
// with a status request. The ACK of the last block brings the EOT, the header request after it the end
// of the batch. It notes the receiver's replies ("C 1", "ACK 0", "NAK 1", "ACK ACK ACK").
struct StreamingSender {
  Link link;
  std::string name;
  std::vector<std::string> blocks;  // the data of blocks 1, 2, ...
  int shortBlock = 1;
  pc::Micros restAfter = 0;
  std::vector<std::string> replies;
  enum class Stage { kHeader, kData, kEnded } stage = Stage::kHeader;
  bool shortSent = false;
  std::string reply;
  bool quoted = false;

  std::string Header() const {
    std::string payload(128, '\0');
    const std::size_t size = blocks.size() * link.size();
    for (std::size_t i = 0; i < 4; ++i) payload[i] = static_cast<char>(size >> (8 * i));
    payload.replace(8, name.size(), name);
    if (link.mega()) payload[24] = 1;
    return link.OnLine(Block(ctl::kSoh, 0, payload, true));
  }

  void Stream(std::size_t from, pc::Micros delay, Peer& p) {
    std::string now, rest;
    std::string* out = &now;
    for (std::size_t n = from; n <= blocks.size(); ++n) {
      const int number = static_cast<int>(n);
      if (number != shortBlock || shortSent) {
        *out += link.OnLine(link.Frame(number, blocks[n - 1]));
        continue;
      }
      const std::string f = ShortFrame(link, number, blocks[n - 1]);
      now += link.OnLine(f.substr(0, f.size() - 1)) + f.back();
      out = &rest;
      *out += link.OnLine(link.Frame(number + 1, blocks[n])).substr(1);
      shortSent = true;
      ++n;
    }
    if (link.mega()) *out += static_cast<char>(ctl::kRs);
    p.SayAfter(delay, now);
    if (!rest.empty()) p.SayAfter(delay + restAfter, rest);
  }

  void Hear(std::uint8_t b, Peer& p) {
    if (link.mega() && !reply.empty() && !quoted && b == ctl::kDle) {
      quoted = true;
      return;
    }
    if (quoted) {
      b ^= 0x40;
      quoted = false;
    }
    if (reply.empty() && b != ctl::kAck && b != ctl::kNak && b != 'C') return;
    reply += static_cast<char>(b);
    if (reply.size() < 3) return;
    const auto kind = static_cast<std::uint8_t>(reply[0]);
    const auto n = static_cast<std::uint8_t>(reply[1]);
    const bool numbered = static_cast<std::uint8_t>(reply[2]) == static_cast<std::uint8_t>(~n);
    const bool triple = reply == std::string(3, static_cast<char>(ctl::kAck));
    reply.clear();
    if (triple) {
      replies.push_back("ACK ACK ACK");
      return;
    }
    if (!numbered) return;
    replies.push_back(std::string(kind == ctl::kAck ? "ACK " : kind == ctl::kNak ? "NAK " : "C ") + std::to_string(n));
    const bool request = kind == 'C' || kind == ctl::kNak;
    switch (stage) {
      case Stage::kHeader:
        if (request) p.SayAfter(0, Header());
        if (kind == ctl::kAck && n == 0) {
          stage = Stage::kData;
          Stream(1, 0, p);
        }
        break;
      case Stage::kData:
        if (kind == ctl::kNak && n >= 1) Stream(n, 1500 * pc::kMillisecond, p);
        if (kind == ctl::kAck && n == blocks.size()) {
          p.SayAfter(0, std::string(1, static_cast<char>(ctl::kEot)));
          stage = Stage::kEnded;
        }
        break;
      case Stage::kEnded:
        if (request) p.SayAfter(0, std::string(1, static_cast<char>(ctl::kEot)));
        break;
    }
  }
};

struct ShortFrameCase {
  const char* what;
  char letter;
  int shortBlock;  // of shortBlock + 1 blocks
  pc::Micros restAfter;
  std::vector<std::string> replies;
};

void PrintTo(const ShortFrameCase& c, std::ostream* os) { *os << c.what; }

// At 115200 bits per second, ten bits to the character.
constexpr pc::Micros kCharacterTime = 87;

const std::vector<std::string> kSeaLinkRetry = {"C 1", "ACK 0", "NAK 1", "ACK 1", "ACK 2", "ACK 2", "C 1", "ACK 0"};
// MegaLink acknowledges the first good block after a NAK and then only when asked.
const std::vector<std::string> kMegaLinkRetry = {"C 1",   "ACK 0",       "NAK 1", "ACK 1",
                                                 "ACK 2", "ACK ACK ACK", "C 1",   "ACK ACK ACK"};

class ShortFrames : public NoisyEndings, public ::testing::WithParamInterface<ShortFrameCase> {};

// The frame's check passes, so only its swallowed header byte tells it is short: it is refused with a
// NAK of its own number, the blocks sent again are taken and the file arrives whole.
TEST_P(ShortFrames, AShortFrameMadeUpByTheNextHeaderIsRefusedThoughItsCheckPasses) {
  const ShortFrameCase& c = GetParam();
  StreamingSender sender;
  sender.link = Link{c.letter};
  sender.name = "TWO.BIN";
  sender.shortBlock = c.shortBlock;
  sender.restAfter = c.restAfter;
  for (int n = 1; n <= c.shortBlock + 1; ++n)
    sender.blocks.push_back(n == c.shortBlock ? ChanceData(sender.link, n)
                                              : RandomData(sender.link.size(), static_cast<unsigned>(n)));
  ASSERT_EQ(CheckMiss(sender.link, c.shortBlock, sender.blocks[static_cast<std::size_t>(c.shortBlock - 1)]), 0u);
  peer.hear = [&sender](std::uint8_t b, Peer& p) { sender.Hear(b, p); };
  transfer::ApplyPreset(c.letter, true);
  EXPECT_EQ(transfer::ReceiveFiles(dir.string() + "/"), 0);
  std::string whole;
  for (const std::string& data : sender.blocks) whole += data;
  EXPECT_TRUE(Slurp(dir / "TWO.BIN") == whole) << "the file as it arrived differs from the one sent";
  EXPECT_EQ(sender.replies, c.replies);
}

// The next block's number already waits behind its header byte when the frame is judged.
INSTANTIATE_TEST_SUITE_P(
    NextNumberWaiting, ShortFrames,
    ::testing::Values(ShortFrameCase{"SEAlink", transfer::letter::kSeaLink, 1, 0, kSeaLinkRetry},
                      ShortFrameCase{"MegaLink", transfer::letter::kMegaLink, 1, 0, kMegaLinkRetry}),
    [](const ::testing::TestParamInfo<ShortFrameCase>& info) { return std::string(info.param.what); });

// The next block's number comes a character later than its swallowed header byte, as on a line that
// brings a byte at a time; or MegaLink quotes it (XON is sent as DLE, 0x51).
INSTANTIATE_TEST_SUITE_P(
    NextNumberNotSeen, ShortFrames,
    ::testing::Values(
        ShortFrameCase{"SEAlinkACharacterLater", transfer::letter::kSeaLink, 1, kCharacterTime, kSeaLinkRetry},
        ShortFrameCase{"MegaLinkACharacterLater", transfer::letter::kMegaLink, 1, kCharacterTime, kMegaLinkRetry},
        ShortFrameCase{"MegaLinkNextNumberQuoted", transfer::letter::kMegaLink, 16, 0,
                       {"C 1", "ACK 0", "NAK 16", "ACK 16", "ACK 17", "ACK ACK ACK", "C 1", "ACK ACK ACK"}}),
    [](const ::testing::TestParamInfo<ShortFrameCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace zx::testing
