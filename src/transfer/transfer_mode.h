// The pieces every internal block protocol shares: the control characters, the protocol variant in
// force (TransferMode) with its presets, and the running check (checksum, CRC-16 or CRC-32) that
// senders and receivers accumulate byte by byte.
#pragma once

#include <cstdint>
#include <string>

namespace zx::transfer {

namespace ctl {
constexpr std::uint8_t kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEot = 0x04, kAck = 0x06, kBs = 0x08, kCr = 0x0D,
                       kDle = 0x10, kXon = 0x11, kXoff = 0x13, kNak = 0x15, kSyn = 0x16, kCan = 0x18, kEm = 0x19,
                       kSub = 0x1A, kRs = 0x1E, kCrcRequest = 'C', kWindowRequest = 'W', kNameRejected = 'u';
}  // namespace ctl

enum class CheckKind : std::uint8_t { kChecksum = 0, kCrc16 = 1, kCrc32 = 2 };

struct TransferMode {
  bool oneK = false;
  bool seaLink = false;
  bool numberedReplies = false;
  bool ymodemBatch = false;
  bool megaLink = false;
  bool windowed = false;
  bool batch = false;
  CheckKind checkKind = CheckKind::kChecksum;
  std::uint16_t crcInit = 0;
  std::string quoteSet;
  std::int32_t charTimeout = 200;  // hundredths of a second
  bool nakPending = false;
  // Receiving: the pattern the batch protocols receive under ("*"), empty for a typed name.
  std::string namePattern;
};
extern TransferMode mode;

// Protocol letters of the internal protocols.
namespace letter {
constexpr char kTelink = 'A', kTelink1k = 'B', kXmodem = 'D', kWxmodem = 'E', kYmodem = 'F', kYmodemBatch = 'G',
               kSeaLink = 'I', kMegaLink = 'K';
}  // namespace letter

void ResetTransferMode();
// The preset of a protocol letter after ResetTransferMode; false for a letter that is no internal
// protocol. `receiving` adds the batch name pattern.
bool ApplyPreset(char protocolLetter, bool receiving);
// The internal protocol letters (C, D, H, L are plain Xmodem).
bool IsInternalProtocol(char protocolLetter);

// The check registers.
struct CheckRegisters {
  std::uint16_t high = 0, low = 0;      // running check
  std::uint16_t rxHigh = 0, rxLow = 0;  // read from the received frame
};
extern CheckRegisters check;

void CheckReset();
void CheckAddByte(std::uint8_t b);
// The same over a run of bytes, with the register held locally: a frame is folded in as it arrives.
void CheckAddBytes(const std::uint8_t* data, int size);
// Completes the check and reads the received check from the last bytes of the frame.
void CheckFinish(const std::uint8_t* frame, int count);
bool CheckGood();
void Crc16Step(std::uint8_t b);
void Crc32Step(std::uint8_t b);

// Whole computations over a buffer, for tests and headers: the value a sender appends.
std::uint16_t Checksum8(const std::uint8_t* data, int size);
std::uint16_t Crc16Of(const std::uint8_t* data, int size, std::uint16_t start = 0);
std::uint32_t Crc32Of(const std::uint8_t* data, int size, std::uint32_t start = 0);

// The text naming the running variant in the transfer log line ("XMODEM", "YMODEM", ...).
extern std::string protocolTag;

}  // namespace zx::transfer
