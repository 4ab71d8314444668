// The serial port: one 8250-family UART on COM1..COM4, its interrupt handler, the receive and transmit
// rings between the handler and the program, flow control, carrier and the modem-control lines.
// No other module touches the UART registers or the ring indices.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ring_buffer.h"

namespace zx::serial {

constexpr std::uint16_t kRxRingSize = 6144;
constexpr std::uint16_t kTxRingSize = 1280;
constexpr std::uint16_t kXonLowWater = 1048;
constexpr std::uint16_t kXoffHighWater = 4096;
constexpr std::uint16_t kXoffStep = 1024;

enum class UartKind : std::uint8_t { kPlain = 0, kFifo16550A = 1, kInoperative = 2 };

struct PortTableRow {
  std::uint16_t base;
  std::uint8_t irq;
};
// COM1..COM4; the command line may replace a row's base and IRQ.
extern std::array<PortTableRow, 4> portTable;

// The settings the driver follows, taken from the configuration when it is loaded or changed.
struct PortSettings {
  int comPort = 1;            // CM
  bool ctsFlow = false;       // CS
  bool fixedDteRate = false;  // FD
  std::uint8_t xoffChar = 19;  // XF
  std::uint8_t xonChar = 17;   // XO
  bool stripHighBit = false;   // SR
  int breakLength = 250;       // BL, delay units
  // Non-Hayes commands: format commands by data-format index ((data - 7) * 4 + parity), speed commands by
  // speed code.
  std::array<std::string, 8> formatCommands;
  std::array<std::string, 11> speedCommands;  // index = speed code (2..10 used)
};
extern PortSettings portSettings;

struct PortState {
  UartKind uartType = UartKind::kPlain;
  std::uint32_t portRate = 1200;
  std::uint32_t connectRate = 1200;
  std::uint16_t txBusy = 0;
  std::uint8_t txPaused = 0;
  std::uint16_t pauseTicks = 0;
  std::uint8_t honourXonXoff = 0;
  std::uint8_t xoffSent = 0;
  std::uint16_t xoffThreshold = kXoffHighWater;
  std::uint16_t ctsHold = 0;
  std::uint16_t ctsWasHeld = 0;
  std::uint8_t setHighBit = 0;
  std::uint8_t stripReceived = 0;
  std::uint8_t carrierWas = 0;
  // Bytes the program took since the carrier was last read from the UART (saturates).
  std::uint8_t bytesSinceCarrierRead = 0;
  // The handler found RxRing full and left the rest in the UART; the program fetches it as room appears.
  std::uint8_t rxHeldInUart = 0;
  // A send timed out with the UART's own transmitter full: bytes are dropped at once until the line
  // takes data again.
  std::uint8_t sendStalled = 0;
  int lastFormat = -1;
  std::string rateText = " 1200";
  bool open = false;
  std::uint32_t lastRate = 0;  // the rate the non-Hayes speed command was last sent for
  // Current line format.
  int stopBits = 1, dataBits = 8, parity = 0;
};
extern PortState port;

extern foundation::RingBuffer<kRxRingSize> rxRing;
extern foundation::RingBuffer<kTxRingSize> txRing;

int PortOpen();
void PortClose();
void PortSetLine(std::uint32_t rate, std::uint32_t connect, int stopBits, int dataBits, int parity);
// Queues b. After a send time-out on a line that takes nothing, bytes are dropped at once (and the
// screen says so) until the line moves again.
void PortPutByte(std::uint8_t b);
void SendText(std::string_view text);
// One received byte (0..255), or -1 when nothing came.
int PortGetByte();
std::uint8_t TakeRxByte();
std::uint16_t RxCount();
void PurgeRx();
void PurgeTx();
void DrainTx();
void DrainAndPurge();
bool CarrierRaw();
bool CarrierPresent();
void HonourXonXoff(bool on);
void SendXoff();
void SendXonIfHeld();
void DropDtr();
void RaiseDtr();
void SetRts(bool on);
void SendBreak();
UartKind UartType();
// No modem stands behind the port (a program, a network connection, a null-modem cable).
bool DirectLine();
std::string UartStatusText();
void XoffWatchdog();
void ResetFlow();
// The transmitter stops waiting for CTS (the CS setting changed).
void ClearCtsHold();
void KickTransmitter();
// What is shown when a send is dropped.
extern const char* const kSendDroppedText;
// Speed code and divisor of a rate.
int SpeedCode(std::uint32_t rate);
std::uint16_t DivisorOf(std::uint32_t rate);
std::string RateText(std::uint32_t rate);

// Modem-control register of the open port (the shutdown path clears OUT2, DTR and RTS through it).
std::uint8_t ReadModemControl();
void WriteModemControl(std::uint8_t value);

// The serial interrupt handler, for tests that inspect the vector.
void SerialInterruptHandler();

}  // namespace zx::serial
