// `serial:/dev/ttyXXX`: a real serial port behind a COM port. The port runs raw; the rate, data bits,
// parity, stop bits and BREAK follow what the program writes to the UART; DTR and RTS follow MCR; CTS,
// DSR, RI and DCD are read back (TIOCMGET) and handed to the UART, which keeps their delta bits. Where
// the driver can wait for a change of those lines (TIOCMIWAIT), a helper thread waits there and wakes the
// loop, so an idle port costs nothing; otherwise they are read every `statusPoll`. A port without modem
// lines (a pty) is not read again at all: it shows a three-wire cable that is always ready.
// The device's UUCP lock file is honoured and created.
#pragma once

#include <termios.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/line/uucp_lock.h"
#include "host/loop/event_loop.h"
#include "host/common/byte_queue.h"
#include "pc/line_device.h"

namespace zx::host {

struct SerialOptions {
  std::vector<std::string> lockDirs = UucpLock::DefaultDirs();
  pc::Micros statusPoll = 50 * pc::kMillisecond;  // how often the modem-status lines are read, when polled
  bool waitForChanges = true;                     // TIOCMIWAIT where the driver has it
  bool direct = false;                            // a null-modem cable: no modem on the line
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
  bool ModemStatusFollowsHost() const override { return true; }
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
  // Whether modem-line changes are waited for (TIOCMIWAIT) rather than polled.
  bool waitsForStatusChanges() const { return watcher_ != nullptr; }

 private:
  // Waits in TIOCMIWAIT on its own thread; each change (or the driver refusing the wait) writes to an
  // eventfd the loop watches, and the loop thread reads the lines. The thread touches nothing else.
  class StatusWatcher final : public Source {
   public:
    StatusWatcher(SerialLine& owner, int fd);
    ~StatusWatcher() override;
    bool Started() const { return event_ >= 0; }
    int Fd() const override { return event_; }
    short Events() const override { return POLLIN; }
    void OnReady(short revents) override;

   private:
    void Run();
    SerialLine& owner_;
    int fd_;
    int event_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> refused_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
  };

  SerialLine(EventLoop& loop, int fd, SerialOptions options);
  void ReadSome();
  void WriteSome();
  void ReadStatus();
  void WatcherRefused();  // the driver has no TIOCMIWAIT: poll instead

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
  std::unique_ptr<StatusWatcher> watcher_;
};

// Puts rate, data bits, parity and stop bits into `tio`; the rate becomes the nearest one a tty knows.
void ToTermios(const pc::LineSettings& settings, termios& tio);

// `spec` is "/dev/ttyXXX", with or without the leading "serial:"; ",direct" after the device says a
// null-modem cable is on it (no modem: no modem commands are sent).
std::unique_ptr<pc::LineDevice> MakeSerialLine(EventLoop& loop, const std::string& spec, std::string* error);

}  // namespace zx::host
