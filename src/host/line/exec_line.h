// `exec:COMMAND`: a program on a pseudo-terminal as the remote side of a COM port. Raising DTR starts it
// through the shell, the way a direct cable to another machine comes alive; carrier (with DSR and CTS)
// stays on while it runs, and dropping DTR hangs it up. Bytes pass unchanged in both directions, through
// bounded queues that stop reading the program while the UART is not taking its output. The pty is read
// on a thread of its own (PtyReader) while the program runs; writing to it stays on the loop thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <functional>
#include <string>

#include "host/common/byte_queue.h"
#include "host/line/pty_reader.h"
#include "host/loop/event_loop.h"
#include "pc/line_device.h"

namespace zx::host {

class ExecLine final : public pc::LineDevice, public Source {
 public:
  static constexpr std::size_t kQueueBytes = 4096;
  // The program's output the reader has taken from the pty. On a busy host the reader, woken for room,
  // may wait milliseconds for a processor while the UART drains the ring; a ring that runs dry in a flood
  // tells the program the line went quiet (line bells sound again, at the length of a beep each). 64 KiB
  // ran dry in a flood of text and bells with every other core busy, 256 KiB did not.
  static constexpr std::size_t kReceiveQueueBytes = 256 * 1024;
  static constexpr unsigned short kColumns = 80;
  static constexpr unsigned short kRows = 24;

  // Adds itself to `loop`. The program is not started before DTR rises. `shell` runs the command as
  // `shell -c COMMAND`.
  ExecLine(std::string command, EventLoop& loop, std::string shell = "/bin/sh");
  ~ExecLine() override;
  ExecLine(const ExecLine&) = delete;
  ExecLine& operator=(const ExecLine&) = delete;

  // A pty has no bit rate; line settings are taken and ignored.
  void SetLineSettings(const pc::LineSettings&) override {}
  // DTR rising starts the program, DTR falling hangs it up; RTS is ignored.
  void SetModemControl(const pc::ModemControlLines& lines) override;
  pc::ModemStatusLines ModemStatus() const override;
  bool ModemStatusFollowsHost() const override { return true; }
  std::size_t Receive(std::span<std::uint8_t> into) override;
  bool CanTransmit() const override;
  void Transmit(std::uint8_t byte) override;
  bool Direct() const override { return true; }
  // "fd:N:exec:PID:COMMAND" while the program runs: the pty master is kept open across the exec, and
  // the program, still our child after it, is collected by the next run. The reader has ended when it
  // returns; should the exec fail, the line reads again at its next timer.
  std::string KeepAcrossExec() override;
  // Takes over the pty master and the running program another run kept (see KeepAcrossExec); the next
  // DTR rise does not start the program again.
  void Adopt(int master, pid_t child);

  int Fd() const override { return master_; }
  short Events() const override;
  void OnReady(short revents) override;
  pc::Micros NextDeadline() const override;
  void OnTime(pc::Micros now) override;

  // True while the program's output is not read because the UART has not taken what came before.
  bool ReceiveHeld() const { return reader_.WaitingForRoom(); }

  // Why the last start failed, in plain words ("cannot run COMMAND: ..."); empty after a good start.
  std::string LastError() const { return lastError_; }
  // Told each failure to start the program, as it happens.
  void SetErrorSink(std::function<void(const std::string&)> sink) { errorSink_ = std::move(sink); }

 private:
  // The reader's eventfd in the loop: bytes came into an empty ring, or the program's side closed.
  class ReaderWake final : public Source {
   public:
    explicit ReaderWake(ExecLine& owner) : owner_(owner) {}
    int Fd() const override { return owner_.reader_.WakeFd(); }
    short Events() const override { return POLLIN; }
    void OnReady(short revents) override;

   private:
    ExecLine& owner_;
  };

  void Start();
  // Starts the reader on master_; on failure the program is hung up and the failure reported.
  void StartReading();
  void HangUp();
  void ProgramGone();
  void WriteToProgram();
  // Stops the reader, then closes the master.
  void CloseMaster();
  // Collects the child's exit status if it has one; true when no child is left.
  bool TryReap();
  void ScheduleReap(pc::Micros now);
  void KillAndReapNow();
  void Fail(const std::string& why);

  std::string command_;
  std::string shell_;
  EventLoop& loop_;
  PtyReader reader_{kReceiveQueueBytes};  // from the program, waiting for the UART
  ReaderWake readerWake_{*this};
  ByteQueue tx_{kQueueBytes};  // from the UART, waiting for the pty
  int master_ = -1;
  pid_t child_ = -1;  // started and not yet reaped; also its process group
  bool dtr_ = false;
  bool adopted_ = false;
  bool carrier_ = false;
  bool hungUp_ = false;  // the pty reported hang-up: writes stop; the reader still reads out the rest
  pc::Micros startedAt_ = 0;
  pc::Micros killAt_ = pc::kNever;  // SIGKILL if the child outlives its hang-up
  pc::Micros reapAt_ = pc::kNever;  // next look for its exit status
  pc::Micros reapDelay_ = 0;
  pc::Micros resumeAt_ = pc::kNever;  // reading again: the exec KeepAcrossExec was for did not happen
  std::string lastError_;
  std::function<void(const std::string&)> errorSink_;
};

}  // namespace zx::host
