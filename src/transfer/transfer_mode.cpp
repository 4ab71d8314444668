/*
 * Holds the protocol variant in force and the running check that block transfers share, both as
 * globals. ResetTransferMode comes first, then ApplyPreset, which only sets fields on top of those
 * defaults. For a frame, CheckReset seeds the registers, CheckAddBytes folds data in, CheckFinish
 * flushes the check and picks up the received value, and CheckGood compares the two. The
 * whole-buffer CRC functions borrow the same registers and put them back.
 */
#include "transfer/transfer_mode.h"

#include <array>

namespace zx::transfer {

TransferMode mode;
CheckRegisters check;
std::string protocolTag = "XMODEM";

namespace {
const std::string kDefaultQuotes{"\x10\x11\x13\x16", 4};
// Unlike the default set, this one leaves out SYN (0x16) and adds '@' (0x40) and CR.
const std::string kMegaLinkQuotes{"\x10\x11\x13\x40\x0D", 5};
}  // namespace

// The quote set is empty until this has run, since the struct's own default is an empty string.
// protocolTag is not touched here.
void ResetTransferMode() {
  mode = TransferMode{};
  mode.quoteSet = kDefaultQuotes;
  mode.charTimeout = 200;
}

bool IsInternalProtocol(char l) { return l >= 'A' && l <= 'L' && l != 'J'; }

// An unknown letter returns before anything in mode changes. No preset sets checkKind or crcInit,
// so both keep their reset values, checksum and 0.
bool ApplyPreset(char l, bool receiving) {
  TransferMode& m = mode;
  switch (l) {
    case letter::kTelink:
      m.batch = true;
      break;
    case letter::kTelink1k:
      m.oneK = m.batch = true;
      break;
    case 'C':
    case letter::kXmodem:
    case 'H':
    case 'L':
      break;
    case letter::kWxmodem:
      m.windowed = true;
      m.charTimeout = 300;
      break;
    case letter::kYmodem:
      m.oneK = true;
      break;
    case letter::kYmodemBatch:
      m.oneK = m.ymodemBatch = m.batch = true;
      break;
    case letter::kSeaLink:
      m.windowed = m.numberedReplies = m.seaLink = m.batch = true;
      break;
    case letter::kMegaLink:
      m.windowed = m.numberedReplies = m.megaLink = m.batch = true;
      m.quoteSet = kMegaLinkQuotes;
      m.charTimeout = 800;
      break;
    default:
      return false;
  }
  if (receiving && m.batch) m.namePattern.assign(1, '*');
  return true;
}

namespace {

// One byte through the shift register, a bit at a time.
std::uint16_t Crc16Bits(std::uint16_t r, std::uint8_t b) {
  for (int bit = 7; bit >= 0; --bit) {
    const bool carry = (r & 0x8000) != 0;
    r = static_cast<std::uint16_t>((r << 1) | ((b >> bit) & 1));
    if (carry) r ^= 0x1021;
  }
  return r;
}

// The mirrored form: bits enter at the top, lowest first, and leave at the bottom, so four zero
// bytes are needed to finish.
std::uint32_t Crc32Bits(std::uint32_t r, std::uint8_t b) {
  for (int bit = 0; bit < 8; ++bit) {
    const bool out = (r & 1) != 0;
    r = (r >> 1) | (static_cast<std::uint32_t>((b >> bit) & 1) << 31);
    if (out) r ^= 0xEDB88320u;
  }
  return r;
}

// Eight steps at once: the byte shifted out decides the feedback alone (the byte shifted in reaches
// the tested bit only later), so its effect is one table entry.
struct CrcTables {
  std::array<std::uint16_t, 256> crc16{};
  std::array<std::uint32_t, 256> crc32{};
  CrcTables() {
    for (unsigned t = 0; t < 256; ++t) {
      // Each index sits in the byte about to be shifted out: the top one for CRC-16, the bottom
      // one for CRC-32. For example, crc16[1] starts as 0x0100 and becomes 0x1021 on the eighth
      // shift.
      crc16[t] = Crc16Bits(static_cast<std::uint16_t>(t << 8), 0);
      crc32[t] = Crc32Bits(t, 0);
    }
  }
};
const CrcTables tables;

// One table step on a register held by the caller.
std::uint16_t Crc16Next(std::uint16_t r, std::uint8_t b) {
  return static_cast<std::uint16_t>(((r << 8) | b) ^ tables.crc16[r >> 8]);
}
std::uint32_t Crc32Next(std::uint32_t r, std::uint8_t b) {
  return ((r >> 8) | (static_cast<std::uint32_t>(b) << 24)) ^ tables.crc32[r & 0xFF];
}

}  // namespace

void Crc16Step(std::uint8_t b) { check.high = Crc16Next(check.high, b); }

void Crc32Step(std::uint8_t b) {
  const std::uint32_t n = Crc32Next((static_cast<std::uint32_t>(check.high) << 16) | check.low, b);
  check.high = static_cast<std::uint16_t>(n >> 16);
  check.low = static_cast<std::uint16_t>(n);
}

// Both halves get the same seed, so a crcInit of 0xFFFF starts CRC-32 at 0xFFFFFFFF.
void CheckReset() { check.high = check.low = mode.crcInit; }

void CheckAddByte(std::uint8_t b) { CheckAddBytes(&b, 1); }

void CheckAddBytes(const std::uint8_t* data, int size) {
  switch (mode.checkKind) {
    case CheckKind::kChecksum: {
      // Resumes from the stored sum, so a frame may arrive in pieces of any size with the same
      // result.
      unsigned sum = check.high;
      for (int i = 0; i < size; ++i) sum += data[i];
      check.high = static_cast<std::uint16_t>(sum & 0xFF);
      break;
    }
    case CheckKind::kCrc16: {
      std::uint16_t r = check.high;
      for (int i = 0; i < size; ++i) r = Crc16Next(r, data[i]);
      check.high = r;
      break;
    }
    case CheckKind::kCrc32: {
      std::uint32_t r = (static_cast<std::uint32_t>(check.high) << 16) | check.low;
      for (int i = 0; i < size; ++i) r = Crc32Next(r, data[i]);
      check.high = static_cast<std::uint16_t>(r >> 16);
      check.low = static_cast<std::uint16_t>(r);
      break;
    }
  }
}

// Call once per frame, after the data but not its trailing check bytes has been added, because the
// zero bytes pushed here alter the register. count covers the check bytes, which are read high
// byte first: 0x10 0x21 gives 0x1021. A frame too short to hold them reads as 0.
void CheckFinish(const std::uint8_t* frame, int count) {
  switch (mode.checkKind) {
    case CheckKind::kChecksum:
      check.rxHigh = count > 0 ? frame[count - 1] : 0;
      check.rxLow = 0;
      break;
    case CheckKind::kCrc16:
      Crc16Step(0);
      Crc16Step(0);
      check.rxHigh = count >= 2 ? static_cast<std::uint16_t>(frame[count - 2] << 8 | frame[count - 1]) : 0;
      check.rxLow = 0;
      break;
    case CheckKind::kCrc32:
      for (int i = 0; i < 4; ++i) Crc32Step(0);
      check.rxHigh = count >= 4 ? static_cast<std::uint16_t>(frame[count - 4] << 8 | frame[count - 3]) : 0;
      check.rxLow = count >= 4 ? static_cast<std::uint16_t>(frame[count - 2] << 8 | frame[count - 1]) : 0;
      break;
  }
}

// Both halves are compared for every kind, so checksum and CRC-16 rely on low being 0, as a
// crcInit of 0 leaves it.
bool CheckGood() { return check.high == check.rxHigh && check.low == check.rxLow; }

std::uint16_t Checksum8(const std::uint8_t* data, int size) {
  unsigned sum = 0;
  for (int i = 0; i < size; ++i) sum += data[i];
  return static_cast<std::uint16_t>(sum & 0xFF);
}

std::uint16_t Crc16Of(const std::uint8_t* data, int size, std::uint16_t start) {
  // Saving the registers lets this be called in the middle of a frame without disturbing its
  // running check.
  const CheckRegisters saved = check;
  check.high = start;
  for (int i = 0; i < size; ++i) Crc16Step(data[i]);
  Crc16Step(0);
  Crc16Step(0);
  const std::uint16_t result = check.high;
  check = saved;
  return result;
}

std::uint32_t Crc32Of(const std::uint8_t* data, int size, std::uint32_t start) {
  const CheckRegisters saved = check;
  check.high = static_cast<std::uint16_t>(start >> 16);
  check.low = static_cast<std::uint16_t>(start);
  for (int i = 0; i < size; ++i) Crc32Step(data[i]);
  for (int i = 0; i < 4; ++i) Crc32Step(0);
  const std::uint32_t result = (static_cast<std::uint32_t>(check.high) << 16) | check.low;
  check = saved;
  return result;
}

}  // namespace zx::transfer
