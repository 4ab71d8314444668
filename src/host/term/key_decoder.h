// Turns the bytes an xterm-compatible terminal sends for its keys into PC key strokes.
//
// Pure: bytes in, decoded keys out, no clock. A lone ESC cannot be told from the start of a sequence
// until nothing follows it for a while, so the owner calls Flush() once input has been quiet for
// kEscTimeout while Pending() is true.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/keyboard_controller.h"

namespace zx::host {

struct DecodedKey {
  enum class Kind { kStroke, kCharacter };
  Kind kind = Kind::kStroke;
  pc::KeyStroke stroke;      // kStroke: a key of the PC keyboard
  std::uint8_t cp437 = 0;    // kCharacter: a typed character with no PC key, as its code page 437 code
};

class KeyDecoder {
 public:
  static constexpr pc::Micros kEscTimeout = 50 * pc::kMillisecond;
  // Longer escape sequences are not keys: they are dropped whole.
  static constexpr std::size_t kMaxSequence = 32;

  void Feed(std::span<const std::uint8_t> bytes, std::vector<DecodedKey>& out);
  void Feed(std::string_view bytes, std::vector<DecodedKey>& out) {
    Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), out);
  }
  // Input went quiet: a held ESC is the Esc key, ESC [ and ESC O are Alt keys, anything else
  // unfinished is dropped.
  void Flush(std::vector<DecodedKey>& out);
  bool Pending() const { return state_ != State::kGround; }

 private:
  enum class State { kGround, kEscape, kCsi, kLinuxFunction, kSs3, kUtf8 };

  void Byte(std::uint8_t b, std::vector<DecodedKey>& out);
  void Ground(std::uint8_t b, std::vector<DecodedKey>& out);
  void AfterEscape(std::uint8_t b, std::vector<DecodedKey>& out);
  void Sequence(std::uint8_t b, std::vector<DecodedKey>& out);
  void Utf8(std::uint8_t b, std::vector<DecodedKey>& out);
  void FinishCsi(std::uint8_t final, std::vector<DecodedKey>& out);
  void FinishSs3(std::uint8_t final, std::vector<DecodedKey>& out);
  void Reset();

  State state_ = State::kGround;
  // The sequence being read after ESC [ or ESC O.
  std::string params_;
  std::size_t length_ = 0;
  bool privateMarker_ = false;
  bool intermediate_ = false;
  // The UTF-8 character being read.
  char32_t codePoint_ = 0;
  int continuationLeft_ = 0;
  int utf8Length_ = 0;
};

}  // namespace zx::host
