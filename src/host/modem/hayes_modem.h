// The built-in Hayes-compatible modem: the default line device of COM1. Commands come from the UART as
// a terminal types them; D dials host[:port] or a phone-book number over TCP (telnet by default).
// All timing (the S12 guard around "+++", the S7 dial time-out, ',' pauses, pacing) runs from the
// event loop's deadlines with times from the clock given, so it works in virtual time too.
#pragma once

#include <memory>
#include <string>

#include "host/common/byte_queue.h"
#include "host/loop/event_loop.h"
#include "host/modem/dial_string.h"
#include "host/modem/hayes_lexer.h"
#include "host/modem/line_pacer.h"
#include "host/modem/modem_profile.h"
#include "host/modem/result_codes.h"
#include "host/net/net_session.h"
#include "pc/clock.h"
#include "pc/line_device.h"

namespace zx::host::modem {

enum class ModemState {
  kCommand,        // no call; commands are read
  kDialPause,      // waiting out the ',' pauses before dialing
  kDialing,        // the connection is being made
  kOnline,         // data passes
  kEscapePlus,     // online, one or two escape characters seen after a guard time
  kEscapeGuard,    // online, three seen; command mode once the guard time passes quietly
  kOnlineCommand,  // commands are read while the call is held (ATO goes back)
};

struct ModemOptions {
  std::string programDir;         // where MODEM.PHN is read from
  net::TelnetSettings telnet;     // terminal type and window size told to telnet servers
  ModemProfile factory = ModemProfile::Factory();
};

class HayesModem final : public pc::LineDevice, public Source {
 public:
  static constexpr std::size_t kMaxCommandLength = 40;  // characters after "AT"

  HayesModem(EventLoop& loop, pc::Clock& clock, ModemOptions options);
  ~HayesModem() override;

  // LineDevice
  void SetLineSettings(const pc::LineSettings& settings) override;
  void SetModemControl(const pc::ModemControlLines& lines) override;
  pc::ModemStatusLines ModemStatus() const override;
  bool ModemStatusFollowsHost() const override { return true; }
  std::size_t Receive(std::span<std::uint8_t> into) override;
  bool CanTransmit() const override;
  void Transmit(std::uint8_t byte) override;
  std::size_t TransmitBytes(std::span<const std::uint8_t> bytes) override;

  // Source
  int Fd() const override;
  short Events() const override;
  void OnReady(short revents) override;
  pc::Micros NextDeadline() const override;
  void OnTime(pc::Micros now) override;

  // "fd:N:modem-telnet:OPTIONS" or "fd:N:modem-tcp:-" while a call is up.
  std::string KeepAcrossExec() override;
  // On line, without a result, over a connection another run of the program kept across an exec.
  void AdoptCall(int fd, bool telnet, std::string_view agreedOptions);

  ModemState state() const { return state_; }
  const ModemProfile& profile() const { return profile_; }
  const net::NetSession& session() const { return session_; }
  // The rate CONNECT announces and pacing uses: S37 when set, else the DTE rate.
  std::uint32_t ConnectRate() const;

 private:
  enum class LineInput { kWaitA, kWaitT, kCollect };
  // Commands are taken while less than kToDteLimit waits for the UART; the rest of the room is for the
  // echo and results of the last command line, which are never cut short.
  static constexpr std::size_t kToDteLimit = 4096;
  static constexpr std::size_t kToDteBytes = 2 * kToDteLimit;

  bool CallUp() const;
  bool InCommandMode() const { return state_ == ModemState::kCommand || state_ == ModemState::kOnlineCommand; }
  bool Online() const;

  void CommandByte(std::uint8_t byte);
  void ExecuteLine(const std::string& line);
  // Runs one command; false stops the line (its result has been given).
  bool Execute(const HayesCommand& cmd, bool& giveOk);
  bool Dial(const std::string& dialText);
  void StartConnect();
  void CheckDial();
  void Connected();
  void GoOnline();
  void HangUp();
  void CheckCarrier();
  void OnlineByte(std::uint8_t byte, pc::Micros now);

  void Result(Outcome outcome);
  void Info(const std::string& text);
  void ToDte(const std::string& text);

  EventLoop& loop_;
  pc::Clock& clock_;
  ModemOptions options_;
  ModemProfile profile_;
  ModemState state_ = ModemState::kCommand;

  pc::LineSettings lineSettings_;
  bool rateFromNextSettings_ = false;  // an adopted call paces at the rate the port is set to next
  pc::ModemControlLines control_;

  // command mode
  LineInput lineInput_ = LineInput::kWaitA;
  std::string line_;
  bool lineOverflow_ = false;
  std::string lastLine_;
  bool lastLineValid_ = false;

  // dialing
  std::string dialPrefix_;  // digits kept by a dial string ending in ';'
  DialTarget target_;
  pc::Micros pauseUntil_ = pc::kNever;
  pc::Micros dialDeadline_ = pc::kNever;
  pc::Micros resultNotBefore_ = pc::kNever;  // a dial's outcome is told no sooner (S91)

  // on line
  pc::Micros lastDteByte_ = 0;
  pc::Micros lastPlus_ = 0;
  int plusCount_ = 0;
  pc::Micros escapeDeadline_ = pc::kNever;
  LinePacer rxPacer_;
  mutable LinePacer txPacer_;  // CanTransmit lets idle time expire
  bool pacing_ = false;
  mutable bool txWaiting_ = false;

  net::NetSession session_;
  ByteQueue toDte_{kToDteBytes};  // echo and results
};

}  // namespace zx::host::modem

namespace zx::host {

// Builds the modem for COM1 (spec text "modem"); the phone book is read from `programDir`.
// Never fails today; `error` is there for the line-device factories' common shape.
std::unique_ptr<pc::LineDevice> MakeModemLine(EventLoop& loop, pc::Clock& clock, const std::string& programDir,
                                              std::string* error);

}  // namespace zx::host
