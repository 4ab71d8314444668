// `serial:/dev/ttyXXX`: a real serial port behind a COM port. The port runs raw; the rate, data bits,
// parity, stop bits and BREAK follow what the program writes to the UART; DTR and RTS follow MCR; CTS,
// DSR, RI and DCD are read back (TIOCMGET) and handed to the UART, which keeps their delta bits.
// The device's UUCP lock file is honoured and created.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "host/line/uucp_lock.h"
#include "host/loop/event_loop.h"
#include "host/common/byte_queue.h"
#include "pc/line_device.h"

namespace zx::host {

struct SerialOptions {
  std::vector<std::string> lockDirs = UucpLock::DefaultDirs();
  pc::Micros statusPoll = 50 * pc::kMillisecond;  // how often the modem-status lines are read
  bool direct = false;  // a null-modem cable: no modem on the line
};

class SerialLine final : public pc::LineDevice, public Source {
 public:
  static constexpr std::size_t kBufferLimit = 4096;

  // Opens and locks `device`; nullptr with a message in plain words when it is missing, busy, locked
  // by another process, not permitted or not a serial port.
  static std::unique_ptr<SerialLine> Open(EventLoop& loop, const std::string& device, std::string* error,
                                          SerialOptions options = {});
  ~SerialLine() override;

  void SetLineSettings(const pc::LineSettings& settings) override;
  void SetModemControl(const pc::ModemControlLines& lines) override;
  pc::ModemStatusLines ModemStatus() const override { return status_; }
  std::size_t Receive(std::span<std::uint8_t> into) override;
  bool CanTransmit() const override { return !gone_ && !tx_.Full(); }
  void Transmit(std::uint8_t byte) override;
  bool Direct() const override { return options_.direct; }

  int Fd() const override { return gone_ ? -1 : fd_; }
  short Events() const override;
  void OnReady(short revents) override;
  pc::Micros NextDeadline() const override { return nextPoll_; }
  void OnTime(pc::Micros now) override;

  const std::string& lockPath() const { return lock_.path(); }

 private:
  SerialLine(EventLoop& loop, int fd, SerialOptions options);
  void ReadSome();
  void WriteSome();
  void ReadStatus();

  EventLoop& loop_;
  int fd_;
  SerialOptions options_;
  UucpLock lock_;
  ByteQueue rx_{kBufferLimit};
  ByteQueue tx_{kBufferLimit};
  pc::LineSettings settings_;
  bool settingsApplied_ = false;
  pc::ModemStatusLines status_;
  bool statusLinesWork_ = true;
  bool gone_ = false;
  pc::Micros nextPoll_ = 0;
};

// Puts rate, data bits, parity and stop bits into `tio`; the rate becomes the nearest one a tty knows.
void ToTermios(const pc::LineSettings& settings, termios& tio);

// `spec` is "/dev/ttyXXX", with or without the leading "serial:"; ",direct" after the device says a
// null-modem cable is on it (no modem: no modem commands are sent).
std::unique_ptr<pc::LineDevice> MakeSerialLine(EventLoop& loop, const std::string& spec, std::string* error);

}  // namespace zx::host
