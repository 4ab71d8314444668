// The receiver's disk side as the sender sees it: in SLOW mode every reply waits a second after its
// frame and a windowed receiver holds the line with XOFF around each write; with RTS flow RTS is
// down while the buffer is written, after the reply to the frame that filled it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "pc/clock.h"
#include "pc/line_device.h"
#include "serial/uart_driver.h"
#include "transfer/framing.h"
#include "transfer/receive_files.h"
#include "transfer/transfer_machine.h"
#include "transfer/transfer_mode.h"

namespace zx::testing {
namespace {

namespace fs = std::filesystem;
namespace ctl = transfer::ctl;

// A sender at the far end: the start request and each ACK let out the next frame, EOT after the
// last. It notes when each frame went and everything it hears, with the time.
class SendingPeer final : public PeerLine {
 public:
  SendingPeer(const pc::Clock& clock, std::vector<std::string> frames) : clock_(clock), frames_(std::move(frames)) {}
  void SetModemControl(const pc::ModemControlLines& lines) override {
    if (lines.rts != rts && watching) rtsChanges.push_back({clock_.Now(), lines.rts, acks});
    rts = lines.rts;
  }
  void Transmit(std::uint8_t b) override {
    heard.push_back({clock_.Now(), b});
    const bool start = next_ == 0 && (b == 'C' || b == 'W' || b == ctl::kNak);
    if (b == ctl::kAck) ++acks;
    if (!start && !(b == ctl::kAck && next_ > 0)) return;
    if (next_ < frames_.size()) {
      Say(frames_[next_]);
      given.push_back(clock_.Now());
      ++next_;
    } else if (next_ == frames_.size()) {
      Say(ctl::kEot);
      ++next_;
    }
  }

  struct Heard {
    pc::Micros at;
    std::uint8_t byte;
  };
  struct RtsChange {
    pc::Micros at;
    bool up;
    int acksBefore;
  };
  std::vector<Heard> heard;
  std::vector<pc::Micros> given;  // when each frame was let out
  std::vector<RtsChange> rtsChanges;
  bool rts = false;
  bool watching = false;  // RTS changes are noted while the receive runs
  int acks = 0;

 private:
  const pc::Clock& clock_;
  std::vector<std::string> frames_;
  std::size_t next_ = 0;
};

std::string Crc16Frame(std::uint8_t header, int number, const std::string& payload) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
  const std::uint16_t crc = transfer::Crc16Of(p, static_cast<int>(payload.size()));
  std::string f;
  f += static_cast<char>(header);
  f += static_cast<char>(number);
  f += static_cast<char>(~number);
  f += payload;
  f += static_cast<char>(crc >> 8);
  f += static_cast<char>(crc);
  return f;
}

// A WXmodem frame as its sender puts it on the line: SYN first, DLE before DLE, XON, XOFF and SYN.
std::string Quoted(const std::string& frame) {
  std::string out(1, static_cast<char>(ctl::kSyn));
  for (char c : frame) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == ctl::kDle || b == ctl::kXon || b == ctl::kXoff || b == ctl::kSyn) {
      out += static_cast<char>(ctl::kDle);
      out += static_cast<char>(b ^ 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

struct Received {
  std::string data;    // what arrived
  std::string stored;  // what the file holds
};

// One receive of `data` with protocol `letter` (F: 1K blocks, E: WXmodem) and the disk settings given.
Received Receive(char letter, const std::string& dm, const std::string& rs, SendingPeer*& peerOut,
            std::unique_ptr<SendingPeer>& holder, pc::VirtualClock& clock, const std::string& data) {
  std::vector<std::string> frames;
  const std::size_t size = letter == transfer::letter::kYmodem ? 1024 : 128;
  for (std::size_t at = 0, n = 1; at < data.size(); at += size, ++n) {
    const std::string f = Crc16Frame(size == 1024 ? ctl::kStx : ctl::kSoh, static_cast<int>(n), data.substr(at, size));
    frames.push_back(letter == transfer::letter::kWxmodem ? Quoted(f) : f);
  }
  holder = std::make_unique<SendingPeer>(clock, frames);
  peerOut = holder.get();
  char pattern[] = "/tmp/zx-disk-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const fs::path file = dir / "got.bin";
  int status = 1;
  {
    TransferMachine machine(clock, *holder);
    config::settings.DM = dm;
    config::settings.RS = rs;
    serial::SetRts(true);
    transfer::ApplyPreset(letter, true);
    holder->watching = true;
    status = transfer::ReceiveFiles(file.string());
    holder->watching = false;
  }
  Received run;
  run.data = data;
  std::ifstream in(file, std::ios::binary);
  run.stored.assign(std::istreambuf_iterator<char>(in), {});
  fs::remove_all(dir);
  EXPECT_EQ(status, 0);
  return run;
}

std::string RandomData(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// The time from each frame let out to the ACK that answered it.
std::vector<pc::Micros> ReplyDelays(const SendingPeer& peer) {
  std::vector<pc::Micros> delays;
  std::size_t frame = 0;
  for (const auto& h : peer.heard) {
    if (h.byte != ctl::kAck || frame >= peer.given.size()) continue;
    if (h.at >= peer.given[frame]) delays.push_back(h.at - peer.given[frame++]);
  }
  return delays;
}

TEST(ReceiverDisk, SlowModeAnswersEachFrameOnceASecondLater) {
  const struct {
    const char* dm;
    pc::Micros atLeast, below;
  } cases[] = {{"FAST", 0, 100 * pc::kMillisecond}, {"SLOW", pc::kSecond, 1500 * pc::kMillisecond}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dm);
    pc::VirtualClock clock;
    std::unique_ptr<SendingPeer> holder;
    SendingPeer* peer = nullptr;
    const Received run = Receive(transfer::letter::kYmodem, c.dm, "FALSE", peer, holder, clock, RandomData(3072, 1));
    EXPECT_EQ(run.stored, run.data);
    // One ACK a frame and one for the EOT: a frame answered twice would let the sender skip one.
    EXPECT_EQ(peer->acks, 4);
    const std::vector<pc::Micros> delays = ReplyDelays(*peer);
    ASSERT_EQ(delays.size(), 3u);
    for (pc::Micros d : delays) {
      EXPECT_GE(d, c.atLeast);
      EXPECT_LT(d, c.below);
    }
  }
}

TEST(ReceiverDisk, SlowWindowedReceiverHoldsTheLineAroundEachWrite) {
  // 16 blocks of 128 bytes fill the default 8-record buffer twice.
  const struct {
    const char* dm;
    int holds;
  } cases[] = {{"FAST", 0}, {"SLOW", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dm);
    pc::VirtualClock clock;
    std::unique_ptr<SendingPeer> holder;
    SendingPeer* peer = nullptr;
    const Received run = Receive(transfer::letter::kWxmodem, c.dm, "FALSE", peer, holder, clock, RandomData(2048, 2));
    EXPECT_EQ(run.stored, run.data);
    int xoffs = 0, xons = 0;
    bool held = false;
    for (const auto& h : peer->heard) {
      if (h.byte == ctl::kXoff) {
        EXPECT_FALSE(held) << "XOFF twice without XON between";
        held = true;
        ++xoffs;
      } else if (h.byte == ctl::kXon) {
        EXPECT_TRUE(held) << "XON without XOFF";
        held = false;
        ++xons;
      } else {
        EXPECT_FALSE(held) << "a reply while the line is held";
      }
    }
    EXPECT_EQ(xoffs, c.holds);
    EXPECT_EQ(xons, c.holds);
  }
}

TEST(ReceiverDisk, RtsFlowDropsRtsForEachWriteAfterTheReply) {
  // Three 1K blocks, each filling the 8-record buffer: three writes.
  const struct {
    const char* rs;
    int writes;
  } cases[] = {{"FALSE", 0}, {"TRUE", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rs);
    pc::VirtualClock clock;
    std::unique_ptr<SendingPeer> holder;
    SendingPeer* peer = nullptr;
    const Received run = Receive(transfer::letter::kYmodem, "FAST", c.rs, peer, holder, clock, RandomData(3072, 3));
    EXPECT_EQ(run.stored, run.data);
    const std::vector<SendingPeer::RtsChange>& during = peer->rtsChanges;
    ASSERT_EQ(during.size(), static_cast<std::size_t>(2 * c.writes));
    for (int w = 0; w < c.writes; ++w) {
      const auto& down = during[static_cast<std::size_t>(2 * w)];
      const auto& up = during[static_cast<std::size_t>(2 * w + 1)];
      EXPECT_FALSE(down.up);
      EXPECT_TRUE(up.up);
      // The frame that filled the buffer was answered first.
      EXPECT_EQ(down.acksBefore, w + 1);
    }
  }
}

}  // namespace
}  // namespace zx::testing
