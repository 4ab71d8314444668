// `fd:IN,OUT`: a line device on two open descriptors (the same one twice for a socket), for the
// command-line transfers on standard input and output. Carrier, DSR and CTS are on until the input
// reaches its end (and what came before it has been read) or the output fails.
#pragma once

#include <memory>
#include <string>

#include "host/common/byte_queue.h"
#include "host/loop/event_loop.h"
#include "pc/line_device.h"

namespace zx::host {

class FdLine final : public pc::LineDevice {
 public:
  static constexpr std::size_t kQueueBytes = 16384;
  // What the UART hands over is written once this much has gathered (and whenever the loop finds the
  // descriptor writable): a call per block of a transfer rather than per byte, and the far side still
  // starts on a block before its end.
  static constexpr std::size_t kWriteAt = 512;

  FdLine(int inFd, int outFd, EventLoop& loop);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  void SetLineSettings(const pc::LineSettings&) override {}
  // Input is read only while DTR is up: what the far side sent before the port was opened waits in
  // the descriptor instead of meeting the UART's reset.
  void SetModemControl(const pc::ModemControlLines& lines) override;
  pc::ModemStatusLines ModemStatus() const override;
  bool ModemStatusFollowsHost() const override { return true; }
  std::size_t Receive(std::span<std::uint8_t> into) override;
  bool CanTransmit() const override;
  void Transmit(std::uint8_t byte) override;
  std::size_t TransmitBytes(std::span<const std::uint8_t> bytes) override;

 private:
  class Side;
  void ReadInput();
  void WriteOutput();

  int in_, out_;
  EventLoop& loop_;
  ByteQueue rx_{kQueueBytes};
  ByteQueue tx_{kQueueBytes};
  bool dtr_ = false;
  bool inputEnded_ = false;
  bool outputFailed_ = false;
  std::unique_ptr<Side> inSide_, outSide_;
};

// "IN,OUT" (or one number for both); nullptr with `error` for anything else.
std::unique_ptr<pc::LineDevice> MakeFdLine(EventLoop& loop, const std::string& spec, std::string* error);

}  // namespace zx::host
