// The modem's settings, apart from what happens on the line: the letters set by E, V, Q, X, &C, &D and
// the S-registers. Z and &F put back the factory profile; nothing is stored across runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zx::host::modem {

// S-registers with a meaning here. S37 and S90 are this modem's own.
namespace reg {
constexpr int kAutoAnswerRings = 0;  // kept only: this modem never answers
constexpr int kRingCount = 1;
constexpr int kEscapeChar = 2;       // above 127: no escape
constexpr int kCarriageReturn = 3;
constexpr int kLineFeed = 4;
constexpr int kBackspace = 5;
constexpr int kDialToneWait = 6;
constexpr int kCarrierWait = 7;      // seconds to wait for the call to connect
constexpr int kCommaPause = 8;       // seconds per ',' in a dial string
constexpr int kGuardTime = 12;       // fiftieths of a second around "+++"
constexpr int kConnectRate = 37;     // 0: CONNECT reports the DTE rate; else a fixed rate (ConnectRateOfCode)
constexpr int kPacing = 90;          // 1: received and sent data run at the connect rate
constexpr int kCallSetup = 91;       // seconds a dial takes at least before its result is told
}  // namespace reg

struct ModemProfile {
  bool echo = true;       // E
  bool verbose = true;    // V
  bool quiet = false;     // Q
  int resultSet = 4;      // X0..X4
  bool dcdFollowsCarrier = true;  // &C1
  int dtrMode = 2;        // &D0..&D3
  std::array<std::uint8_t, 256> s{};
  std::string terminalType = "ANSI";  // *T: the answer to a telnet server's terminal-type question

  static ModemProfile Factory();
};

// The rates S37 may fix: 1 300, 2 1200, 3 2400, 4 4800, 5 9600, 6 19200, 7 38400, 8 57600, 9 115200.
// 0 and other codes: none.
std::uint32_t ConnectRateOfCode(int code);

}  // namespace zx::host::modem
