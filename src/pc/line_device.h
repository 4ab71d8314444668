// What stands behind a COM port: the UART hands it bytes, line settings and its modem-control outputs,
// and reads from it the received bytes and the modem-status inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zx::pc {

enum class Parity : std::uint8_t { kNone, kOdd, kEven, kMark, kSpace };

struct LineSettings {
  std::uint32_t bitsPerSecond = 0;  // 115200 / divisor; 0 while the divisor is 0
  std::uint8_t dataBits = 8;        // 5..8
  Parity parity = Parity::kNone;
  std::uint8_t stopBits = 1;  // 1 or 2 (1.5 for 5 data bits is reported as 2)
  bool breakOn = false;
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

struct ModemControlLines {  // outputs of the UART
  bool dtr = false;
  bool rts = false;
  friend bool operator==(const ModemControlLines&, const ModemControlLines&) = default;
};

struct ModemStatusLines {  // inputs of the UART
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
  friend bool operator==(const ModemStatusLines&, const ModemStatusLines&) = default;
};

class LineDevice {
 public:
  virtual ~LineDevice() = default;

  virtual void SetLineSettings(const LineSettings& settings) = 0;
  virtual void SetModemControl(const ModemControlLines& lines) = 0;
  virtual ModemStatusLines ModemStatus() const = 0;
  // True when the modem-status inputs change only while the host services the device (its event-loop
  // work) or inside a call of the UART into it. The UART then samples them after those instead of at
  // every modem-status read, which a busy program makes for each byte it receives.
  virtual bool ModemStatusFollowsHost() const { return false; }

  // Moves at most into.size() already received bytes into `into`; never blocks. The UART offers only the
  // room its FIFO has, so a device keeps what it was not asked for and stops reading its source when full.
  virtual std::size_t Receive(std::span<std::uint8_t> into) = 0;
  // True when Receive would give bytes now. Devices whose bytes arrive through the event loop need not
  // say; a device that produces bytes by itself (a scripted peer in virtual time) says so, and the
  // machine then does not sleep past the next character time.
  virtual bool ReceivePending() const { return false; }
  // True while the device can take one more byte to send.
  virtual bool CanTransmit() const = 0;
  virtual void Transmit(std::uint8_t byte) = 0;
  // Sends the leading bytes the device can take now, as a run of CanTransmit and Transmit would, and
  // returns how many. Devices override it where a run costs less taken in one piece.
  virtual std::size_t TransmitBytes(std::span<const std::uint8_t> bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && CanTransmit()) Transmit(bytes[n++]);
    return n;
  }
  // A direct line: no modem stands behind the port (a program, a network connection, a null-modem
  // cable), so nothing meant for a modem is to be sent there.
  virtual bool Direct() const { return false; }
  // Before this program execs another that takes the line over: a line spec from which the new
  // program rebuilds this line as it is now (its descriptor left open across the exec), or "" when the
  // line cannot be kept.
  virtual std::string KeepAcrossExec() { return {}; }
};

// Nothing attached: no carrier, no handshake, bytes go nowhere.
class UnattachedLine final : public LineDevice {
 public:
  void SetLineSettings(const LineSettings&) override {}
  void SetModemControl(const ModemControlLines&) override {}
  ModemStatusLines ModemStatus() const override { return {}; }
  std::size_t Receive(std::span<std::uint8_t>) override { return 0; }
  bool CanTransmit() const override { return true; }
  void Transmit(std::uint8_t) override {}
};

}  // namespace zx::pc
