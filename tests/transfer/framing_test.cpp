// CollectFrame on a scripted line in virtual time, and what the senders put on the line.
#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "transfer/framing.h"
#include "transfer/send_files.h"
#include "transfer/transfer_fixture.h"
#include "transfer/transfer_mode.h"

namespace zx::testing {
namespace {

using transfer::CheckKind;
using transfer::Frame;
using transfer::mode;
namespace ctl = transfer::ctl;

std::string FrameText(const Frame& f) { return std::string(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::size_t>(f.count)); }

// An SOH frame with CRC-16 around `payload` (128 bytes).
std::string CrcFrame(int block, const std::string& payload) {
  std::string f;
  f += static_cast<char>(ctl::kSoh);
  f += static_cast<char>(block);
  // The complement is cut to its low byte: block 1 is followed by 0xFE.
  f += static_cast<char>(~block);
  f += payload;
  // The CRC covers the payload alone, not the three header bytes, and is sent high byte first. The
  // frame is 3 + 128 + 2 = 133 bytes long.
  const std::uint16_t crc = transfer::Crc16Of(reinterpret_cast<const std::uint8_t*>(payload.data()), 128);
  f += static_cast<char>(crc >> 8);
  f += static_cast<char>(crc);
  return f;
}

class CollectFrameTest : public TransferTest {
 protected:
  // The time-out is in hundredths of a second, so the default of 100 is one second. The elapsed
  // virtual time is left in took for the tests that check it.
  Frame Collect(int expected, int firstTimeout = 100) {
    Frame f;
    // A count that no call can have collected, so a frame left untouched would be noticed.
    f.count = -1;
    started = pc::Now();
    transfer::CollectFrame(f, expected, firstTimeout);
    took = pc::Now() - started;
    return f;
  }
  pc::Micros started = 0, took = 0;
};

TEST_F(CollectFrameTest, PlainFrames) {
  std::string payload(128, '\0');
  // Since 7 is odd, the 128 values all differ. Among them are DLE at index 112 (784 is 0x310) and
  // XON at 39 (273 is 0x111), which plain collection must pass through unchanged.
  for (int i = 0; i < 128; ++i) payload[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
  struct Case {
    const char* what;
    CheckKind kind;
    std::string given;
    int expected;
    int count;
    bool good;
  } cases[] = {
      {"CRC-16 frame", CheckKind::kCrc16, CrcFrame(1, payload), 133, 133, true},
      {"all zero payload and check is good", CheckKind::kCrc16, CrcFrame(1, std::string(128, '\0')), 133, 133, true},
      {"a changed payload byte", CheckKind::kCrc16, CrcFrame(1, payload).replace(50, 1, "\x99"), 133, 133, false},
      {"stops after two bytes", CheckKind::kCrc16, Bytes({ctl::kSoh, 1}), 133, 2, false},
      {"a reply byte", CheckKind::kCrc16, Bytes({ctl::kAck}), 1, 1, false},
      {"checksum frame", CheckKind::kChecksum,
       Bytes({ctl::kSoh, 1, 0xFE}) + payload + static_cast<char>(transfer::Checksum8(reinterpret_cast<const std::uint8_t*>(payload.data()), 128)),
       132, 132, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    transfer::ResetTransferMode();
    mode.checkKind = c.kind;
    // Bytes may be left both in the receive ring and on the line, so both are emptied before the
    // next case.
    serial::PurgeRx();
    line.incoming.clear();
    line.Give(c.given);
    const Frame f = Collect(c.expected);
    EXPECT_EQ(f.count, c.count);
    EXPECT_EQ(FrameText(f), c.given.substr(0, static_cast<std::size_t>(c.count)));
    // The two-byte piece and the single reply carry no check value, so there is nothing to judge.
    if (c.count > 3) {
      EXPECT_EQ(transfer::CheckGood(), c.good);
    }
  }
}

TEST_F(CollectFrameTest, A1kFrameGrowsFromTheCallersLength) {
  mode.checkKind = CheckKind::kCrc16;
  std::string payload(1024, 'k');
  const std::uint16_t crc = transfer::Crc16Of(reinterpret_cast<const std::uint8_t*>(payload.data()), 1024);
  line.Give(Bytes({ctl::kStx, 3, 0xFC}) + payload + static_cast<char>(crc >> 8) + static_cast<char>(crc));
  // The caller asks for 133, but the leading STX announces a 1K block, and the length becomes 3 +
  // 1024 + 2 = 1029.
  const Frame f = Collect(133);
  EXPECT_EQ(f.count, 1029);
  EXPECT_TRUE(transfer::CheckGood());
}

TEST_F(CollectFrameTest, QuotedCollection) {
  struct Case {
    const char* what;
    bool megaLink;
    std::string given;
    std::string want;
  } cases[] = {
      {"DLE 0x50 is a DLE", false, Bytes({ctl::kAck, ctl::kDle, 0x50}), Bytes({ctl::kAck, ctl::kDle})},
      {"XON and XOFF are dropped", false, Bytes({ctl::kXon, ctl::kAck, ctl::kXoff, 2}), Bytes({ctl::kAck, 2})},
      {"SYN starts the frame again (WXmodem)", false, Bytes({ctl::kNak, ctl::kSyn, ctl::kAck, 1}), Bytes({ctl::kAck, 1})},
      {"SYN is data for MegaLink", true, Bytes({ctl::kAck, ctl::kSyn}), Bytes({ctl::kAck, ctl::kSyn})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    transfer::ResetTransferMode();
    // The flag is true where the test plays the receiver and false where it sends.
    transfer::ApplyPreset(c.megaLink ? transfer::letter::kMegaLink : transfer::letter::kWxmodem, true);
    serial::PurgeRx();
    line.incoming.clear();
    line.Give(c.given);
    // The length asked for is that of the decoded frame. In the first case three bytes on the line
    // make two, since 0x50 with bit 0x40 flipped is 0x10, the DLE.
    const Frame f = Collect(static_cast<int>(c.want.size()));
    EXPECT_EQ(FrameText(f), c.want);
  }
}

TEST_F(CollectFrameTest, AWindowedReceiverSlidesOverNoise) {
  transfer::ApplyPreset(transfer::letter::kSeaLink, true);
  mode.checkKind = CheckKind::kCrc16;
  const std::string good = CrcFrame(5, std::string(128, 'p'));
  // The noise holds a false start: SOH and block 9 would need the complement 0xF6 but are followed
  // by 0x13. The search must go on to the real header without losing any of it.
  line.Give(Bytes({0x41, ctl::kSoh, 9, 0x13, 5}) + good);
  const Frame f = Collect(133);
  EXPECT_EQ(f.count, 133);
  EXPECT_EQ(FrameText(f), good);
  EXPECT_TRUE(transfer::CheckGood());
}

TEST_F(CollectFrameTest, TimeOuts) {
  mode.checkKind = CheckKind::kCrc16;
  // Nothing at all: the first time-out.
  Frame f = Collect(133, 300);
  EXPECT_EQ(f.count, 0);
  EXPECT_GE(took, 2900 * pc::kMillisecond);
  EXPECT_LT(took, 4 * pc::kSecond);
  // An EOT alone ends 0.98 s after it came, not after the first or the character time-out.
  line.Give(Bytes({ctl::kEot}));
  // The first time-out is ten seconds here, so the upper limit of 1.5 s below shows that it was
  // not waited for.
  f = Collect(133, 1000);
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.first(), ctl::kEot);
  EXPECT_GE(took, 980 * pc::kMillisecond);
  EXPECT_LT(took, 1500 * pc::kMillisecond);
  // Once the receiver holds every byte the sender announced, an EOT alone ends at once; a frame that
  // begins with a damaged header byte still grows to its length.
  transfer::eotAwaited = true;
  line.Give(Bytes({ctl::kEot}));
  f = Collect(133, 1000);
  EXPECT_EQ(f.count, 1);
  EXPECT_LT(took, 100 * pc::kMillisecond);
  // 3 + 130 bytes make the full 133, although the first one looks like an EOT.
  line.Give(Bytes({ctl::kEot, 1, 0xFE}) + std::string(130, 'x'));
  f = Collect(133, 1000);
  EXPECT_EQ(f.count, 133);
  // The flag is global and would still apply to the frames collected after this one.
  transfer::eotAwaited = false;
  // A frame that stops: the character time-out (2 s) after its last byte.
  line.Give(Bytes({ctl::kSoh, 1, 0xFE, 'a'}));
  f = Collect(133, 1000);
  EXPECT_EQ(f.count, 4);
  EXPECT_GE(took, 2 * pc::kSecond);
  EXPECT_LT(took, 3 * pc::kSecond);
}

TEST_F(CollectFrameTest, NoCarrierLeavesTheFrameAlone) {
  line.status.dcd = false;
  Frame f;
  // An arbitrary mark. Without a carrier the count says nothing about the line, so a caller has to
  // look at transferCarrier before using the frame.
  f.count = 77;
  transfer::CollectFrame(f, 133, 100);
  EXPECT_EQ(f.count, 77);
  EXPECT_FALSE(core::terminal.transferCarrier);
}

// A quoted byte goes out as DLE and the byte with bit 0x40 flipped, so CR (0x0D) becomes 0x4D.
// MegaLink quotes a CR just after 0x40. WXmodem puts a plain SYN ahead of the frame, and a SYN
// inside it is sent as DLE 0x56.
TEST_F(TransferTest, QuotedSending) {
  struct Case {
    const char* what;
    char letter;
    std::string frame;
    std::string wire;
  } cases[] = {
      {"MegaLink: 0x40 then CR quotes the CR", transfer::letter::kMegaLink, Bytes({0x40, 0x0D}), Bytes({0x40, ctl::kDle, 0x4D})},
      {"MegaLink: a CR alone goes plain", transfer::letter::kMegaLink, Bytes({'a', 0x0D}), Bytes({'a', 0x0D})},
      {"MegaLink: DLE XON XOFF", transfer::letter::kMegaLink, Bytes({ctl::kDle, ctl::kXon, ctl::kXoff}),
       Bytes({ctl::kDle, 0x50, ctl::kDle, 0x51, ctl::kDle, 0x53})},
      {"MegaLink: 0x40 0x40 CR", transfer::letter::kMegaLink, Bytes({0x40, 0x40, 0x0D}), Bytes({0x40, 0x40, ctl::kDle, 0x4D})},
      {"MegaLink: SYN is not quoted", transfer::letter::kMegaLink, Bytes({ctl::kSyn}), Bytes({ctl::kSyn})},
      {"WXmodem: SYN first, SYN and DLE quoted", transfer::letter::kWxmodem, Bytes({ctl::kSyn, ctl::kDle, 0x40, 0x0D}),
       Bytes({ctl::kSyn, ctl::kDle, 0x56, ctl::kDle, 0x50, 0x40, 0x0D})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    transfer::ResetTransferMode();
    transfer::ApplyPreset(c.letter, false);
    Frame f;
    for (std::size_t i = 0; i < c.frame.size(); ++i) f.bytes[i] = static_cast<std::uint8_t>(c.frame[i]);
    f.count = static_cast<std::int16_t>(c.frame.size());
    transfer::SendFrameQuoted(f);
    // Waits until the transmit ring has emptied, so that TakeSent returns the whole frame.
    serial::DrainTx();
    EXPECT_EQ(line.TakeSent(), c.wire);
  }
}

TEST_F(TransferTest, ReplyBytesAreQuotedForMegaLinkOnly) {
  transfer::ApplyPreset(transfer::letter::kMegaLink, true);
  // As a reply a CR is quoted even with no 0x40 before it, unlike a CR within a frame.
  transfer::SendReplyByteQuoted(0x0D);
  transfer::SendReplyByteQuoted(0x05);
  transfer::ResetTransferMode();
  transfer::ApplyPreset(transfer::letter::kSeaLink, true);
  transfer::SendReplyByteQuoted(ctl::kDle);
  serial::DrainTx();
  EXPECT_EQ(line.TakeSent(), Bytes({ctl::kDle, 0x4D, 0x05, ctl::kDle}));
}

TEST_F(TransferTest, CancelSequence) {
  transfer::SendCancel();
  serial::DrainTx();
  EXPECT_EQ(line.TakeSent(), std::string(5, '\x18') + std::string(5, '\b'));
}

TEST_F(TransferTest, ErrorTallyGivesUpUnattended) {
  for (int i = 0; i < 9; ++i) EXPECT_EQ(transfer::CountError(), ctl::kNak);
  EXPECT_EQ(transfer::CountError(), ctl::kCan);  // the tenth in a row
  EXPECT_FALSE(core::terminal.transferCarrier);
  EXPECT_EQ(transfer::tally.consecutiveErrors, 0);
  // MegaLink counts no run of errors, only the total (limit 40).
  core::terminal.transferCarrier = true;
  transfer::ApplyPreset(transfer::letter::kMegaLink, false);
  // The ten errors counted before do not go into this total: forty more still get a NAK, and the
  // next one cancels.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(transfer::CountError(), ctl::kNak) << i;
  EXPECT_EQ(transfer::CountError(), ctl::kCan);
}

TEST_F(TransferTest, TransferTimeEstimate) {
  struct Case {
    long size;
    std::uint32_t rate;
    int blocks;
    const char* text;
  } cases[] = {{0, 2400, 0, "0.00"}, {1, 2400, 1, "0.00"}, {129, 2400, 2, "0.00"}, {100000, 2400, 782, "8.16"},
               {10L << 20, 115200, 81920, "18.03"}};
  for (const Case& c : cases) {
    serial::port.connectRate = c.rate;
    int blocks = -1;
    std::string text;
    transfer::EstimateTransferTime(c.size, blocks, text);
    EXPECT_EQ(blocks, c.blocks) << c.size;
    EXPECT_EQ(text, c.text) << c.size;
  }
}

// The name becomes a field of eight and three characters, padded with blanks and without the dot.
// A longer name is cut, so LONGNAME1.C loses its 1.
TEST(Modem7, NameAndChecksum) {
  struct Case {
    const char* file;
    const char* field;
  } cases[] = {{"README.TXT", "README  TXT"}, {"A.B", "A       B  "}, {"NOEXT", "NOEXT      "}, {"LONGNAME1.C", "LONGNAMEC  "}};
  for (const Case& c : cases) EXPECT_EQ(transfer::Modem7Name(c.file), c.field) << c.file;
  // The sum starts at 0x1A (26). The eleven characters add 750, blanks included, which makes 776,
  // and its low byte is 8.
  unsigned sum = 0x1A;
  for (char ch : std::string("README  TXT")) sum += static_cast<unsigned char>(ch);
  EXPECT_EQ(transfer::Modem7Checksum("README  TXT"), sum & 0xFF);
  EXPECT_EQ(transfer::Modem7Checksum("README  TXT"), 0x08);
}

}  // namespace
}  // namespace zx::testing
