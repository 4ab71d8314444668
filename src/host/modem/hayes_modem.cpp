/*
 * Emulates a Hayes modem whose calls are network connections. Bytes from the terminal side enter
 * through Transmit and, depending on state_, build a command line, abandon a dial or go to the
 * session; Receive returns queued echo and results first, then data from the call. A dial passes
 * through an optional pause and kDialing to kOnline, driven by OnReady and OnTime from the event
 * loop. HangUp returns to command state from anywhere and stays silent, so its callers report the
 * result themselves.
 */
#include "host/modem/hayes_modem.h"

#include <cctype>

#include "host/modem/hayes_lexer.h"
#include "host/modem/phone_book.h"

namespace zx::host::modem {
namespace {

pc::Micros Fiftieths(int n) { return static_cast<pc::Micros>(n) * 20 * pc::kMillisecond; }

}  // namespace

HayesModem::HayesModem(EventLoop& loop, pc::Clock& clock, ModemOptions options)
    : loop_(loop),
      clock_(clock),
      options_(std::move(options)),
      profile_(options_.factory),
      session_(options_.telnet) {
  // The configured terminal type is copied into the factory profile too, so that resets that
  // restore that profile keep it.
  options_.factory.terminalType = options_.telnet.terminalType;
  profile_.terminalType = options_.telnet.terminalType;
  loop_.Add(this);
}

// The loop holds a plain pointer to the modem, so it must outlive the modem.
HayesModem::~HayesModem() { loop_.Remove(this); }

// A rate fixed by the register wins, then the rate of the line settings, then 300 while no rate is
// known. Both the CONNECT result and the pacers use it.
std::uint32_t HayesModem::ConnectRate() const {
  const std::uint32_t fixed = ConnectRateOfCode(profile_.s[reg::kConnectRate]);
  if (fixed != 0) return fixed;
  return lineSettings_.bitsPerSecond != 0 ? lineSettings_.bitsPerSecond : 300;
}

bool HayesModem::Online() const {
  return state_ == ModemState::kOnline || state_ == ModemState::kEscapePlus ||
         state_ == ModemState::kEscapeGuard;
}

bool HayesModem::CallUp() const { return Online() || state_ == ModemState::kOnlineCommand; }

// ---- line device ----

void HayesModem::SetModemControl(const pc::ModemControlLines& lines) {
  // Only the fall of DTR acts; a line that stays low does nothing more.
  const bool dropped = control_.dtr && !lines.dtr;
  control_ = lines;
  if (!dropped) return;
  const bool busy = CallUp() || state_ == ModemState::kDialing || state_ == ModemState::kDialPause;
  switch (profile_.dtrMode) {
    case 1:
      // Mode 1 keeps the call open and only returns to commands, as the escape sequence does.
      if (Online()) {
        state_ = ModemState::kOnlineCommand;
        Result(Outcome::kOk);
      }
      break;
    case 2:
      if (busy) {
        HangUp();
        Result(Outcome::kNoCarrier);
      }
      break;
    case 3:
      // Mode 3 acts even when idle and gives no result, unlike mode 2, which reports NO CARRIER
      // only when there was a call or a dial to end.
      HangUp();
      profile_ = options_.factory;
      break;
    default:
      break;
  }
}

pc::ModemStatusLines HayesModem::ModemStatus() const {
  pc::ModemStatusLines s;
  s.cts = true;
  s.dsr = true;
  // Unless DCD follows the carrier it is held on. Otherwise it drops once the session is finished,
  // even before the modem has left its online state.
  s.dcd = !profile_.dcdFollowsCarrier || (CallUp() && session_.connected() && !session_.finished());
  return s;
}

std::size_t HayesModem::Receive(std::span<std::uint8_t> into) {
  // Queued echo and results go out before call data, so a CONNECT is read before the first byte
  // from the remote.
  std::size_t n = toDte_.Pop(into);
  if (n < into.size() && Online()) {
    std::span<std::uint8_t> rest = into.subspan(n);
    if (pacing_) {
      const auto allowed = rxPacer_.Allowance(clock_.Now());
      rest = rest.first(std::min<std::size_t>(rest.size(), static_cast<std::size_t>(allowed)));
    }
    const std::size_t got = session_.Receive(rest);
    if (pacing_) rxPacer_.Use(static_cast<std::int64_t>(got));
    n += got;
  }
  // Reading the last bytes may finish the session. The NO CARRIER this queues is delivered by the
  // next Receive.
  CheckCarrier();
  return n;
}

bool HayesModem::CanTransmit() const {
  // In command mode each byte may be echoed, so input is held back while the reader has not
  // drained the queue.
  if (InCommandMode()) return toDte_.Size() < kToDteLimit;
  if (!Online()) return true;
  // A call that is already gone still reports ready, so that the writer does not wait for a
  // connection that will never take its bytes.
  if (!session_.CanSend()) return !session_.connected() || session_.finished();
  if (pacing_) {
    if (txPacer_.Allowance(clock_.Now()) <= 0) {
      // Asks NextDeadline to wake the loop when the pacer allows another byte; without it a
      // held-back writer might not be woken in time.
      txWaiting_ = true;
      return false;
    }
  }
  return true;
}

void HayesModem::Transmit(std::uint8_t byte) {
  // Guard times count in fiftieths of a second; a tick-accurate stamp per byte is plenty and cheap.
  const pc::Micros now = clock_.CoarseNow();
  switch (state_) {
    case ModemState::kCommand:
    case ModemState::kOnlineCommand:
      CommandByte(byte);
      return;
    case ModemState::kDialPause:
    case ModemState::kDialing:
      // Any key abandons the call, as on a Hayes; a line feed after the dial command's CR does not.
      if (byte == profile_.s[reg::kLineFeed]) return;
      HangUp();
      Result(Outcome::kNoCarrier);
      return;
    default:
      OnlineByte(byte, now);
      return;
  }
}

// Returns how many bytes were taken, which may be fewer than given. The first byte of a burst
// usually goes through Transmit and stamps the tick; the rest can then go in bulk.
std::size_t HayesModem::TransmitBytes(std::span<const std::uint8_t> bytes) {
  std::size_t n = 0;
  while (n < bytes.size()) {
    // Online, unpaced, with a guard time, and a byte already stamped at this tick: none of these can
    // begin an escape, so they go to the session in one piece.
    if (state_ == ModemState::kOnline && !pacing_ && profile_.s[reg::kGuardTime] != 0 &&
        lastDteByte_ == clock_.CoarseNow()) {
      const std::size_t taken = session_.Send(bytes.subspan(n));
      if (taken > 0) {
        n += taken;
        continue;
      }
    }
    if (!CanTransmit()) break;
    Transmit(bytes[n++]);
  }
  return n;
}

// Watches for the escape sequence while passing data on: silence for the guard time, three escape
// characters each less than the guard time apart, then silence again. With a guard register of 50
// that time is 50 * 20 ms = 1 second. An escape register above 127 turns detection off.
void HayesModem::OnlineByte(std::uint8_t byte, pc::Micros now) {
  const std::uint8_t escape = profile_.s[reg::kEscapeChar];
  const pc::Micros guard = Fiftieths(profile_.s[reg::kGuardTime]);
  const bool isEscape = escape <= 127 && (byte & 0x7F) == escape;
  switch (state_) {
    case ModemState::kEscapePlus:
      if (isEscape && now - lastPlus_ < guard) {
        lastPlus_ = now;
        if (++plusCount_ == 3) {
          state_ = ModemState::kEscapeGuard;
          // The third character only starts the closing silence; OnTime makes the switch to
          // command mode when this deadline passes.
          escapeDeadline_ = now + guard;
        }
        break;
      }
      // The sequence is broken, but the same byte is tested again below: an escape character that
      // came after a full guard time starts a new sequence.
      state_ = ModemState::kOnline;
      [[fallthrough]];
    case ModemState::kOnline:
      if (isEscape && now - lastDteByte_ >= guard) {
        state_ = ModemState::kEscapePlus;
        plusCount_ = 1;
        lastPlus_ = now;
      }
      break;
    case ModemState::kEscapeGuard:
      state_ = ModemState::kOnline;  // data inside the guard time: the pluses were data
      escapeDeadline_ = pc::kNever;
      break;
    default:
      break;
  }
  lastDteByte_ = now;
  // The escape characters go to the remote too, as a Hayes sends them.
  session_.Send(byte);
  if (pacing_) txPacer_.Use(1);
}

// ---- command mode ----

void HayesModem::CommandByte(std::uint8_t byte) {
  if (profile_.echo) toDte_.Push(byte);
  // The echo returns the byte as it came; the parser drops the top bit, so commands sent with
  // parity are still understood.
  const char c = static_cast<char>(byte & 0x7F);
  switch (lineInput_) {
    case LineInput::kWaitA:
      if (c == 'A' || c == 'a') lineInput_ = LineInput::kWaitT;
      return;
    case LineInput::kWaitT:
      if (c == 'T' || c == 't') {
        lineInput_ = LineInput::kCollect;
        line_.clear();
        lineOverflow_ = false;
      } else if (c == '/') {
        // "A/" runs the last line again at once, without waiting for a carriage return.
        lineInput_ = LineInput::kWaitA;
        if (lastLineValid_) {
          ExecuteLine(lastLine_);
        } else {
          Result(Outcome::kError);
        }
      } else if (c != 'A' && c != 'a') {
        lineInput_ = LineInput::kWaitA;
      }
      return;
    case LineInput::kCollect:
      if (static_cast<std::uint8_t>(c) == profile_.s[reg::kCarriageReturn]) {
        lineInput_ = LineInput::kWaitA;
        // An overlong line is refused whole instead of being run cut short, and the line kept for
        // "A/" stays the earlier one. Backspacing does not clear the overflow.
        if (lineOverflow_) {
          Result(Outcome::kError);
          return;
        }
        lastLine_ = line_;
        lastLineValid_ = true;
        ExecuteLine(line_);
      } else if (static_cast<std::uint8_t>(c) == profile_.s[reg::kBackspace]) {
        if (!line_.empty()) line_.pop_back();
      } else if (static_cast<std::uint8_t>(c) >= ' ') {
        if (line_.size() >= kMaxCommandLength)
          lineOverflow_ = true;
        else
          line_ += c;
      }
      return;
  }
}

// One result answers the whole line. A bare "AT" has no commands and gives OK. Commands run in
// order and are not undone: "E0V9" turns echo off and then reports ERROR.
void HayesModem::ExecuteLine(const std::string& line) {
  const auto commands = LexCommandLine(line);
  if (!commands) {
    Result(Outcome::kError);
    return;
  }
  bool giveOk = true;
  for (const HayesCommand& cmd : *commands)
    if (!Execute(cmd, giveOk)) return;
  if (giveOk) Result(Outcome::kOk);
}

// Returning false stops the line and means that any result has been sent or will follow later;
// true lets the next command run.
bool HayesModem::Execute(const HayesCommand& cmd, bool& giveOk) {
  auto error = [this] {
    Result(Outcome::kError);
    return false;
  };
  const int n = cmd.number;
  using Kind = HayesCommand::Kind;
  if (cmd.kind == Kind::kDial) {
    giveOk = false;
    return Dial(cmd.dial);
  }
  if (cmd.kind == Kind::kSetRegister) {
    // The lexer lets through numbers up to 999, so both the register index and the value are
    // limited to a byte here.
    if (n > 255 || cmd.value > 255) return error();
    profile_.s[n] = static_cast<std::uint8_t>(cmd.value);
    return true;
  }
  if (cmd.kind == Kind::kSetText || cmd.kind == Kind::kQueryText) {
    if (cmd.prefix != '*' || cmd.letter != 'T') return error();
    if (cmd.kind == Kind::kQueryText) {
      Info(profile_.terminalType);
      return true;
    }
    profile_.terminalType = cmd.text;
    session_.SetTerminalType(cmd.text);  // a server that asks again during the call hears it too
    return true;
  }
  if (cmd.kind == Kind::kQueryRegister) {
    if (n > 255) return error();
    char text[4];
    std::snprintf(text, sizeof text, "%03d", profile_.s[n]);
    Info(text);
    return true;
  }
  if (cmd.prefix == '&') {
    switch (cmd.letter) {
      case 'C':
        if (n > 1) return error();
        profile_.dcdFollowsCarrier = n == 1;
        return true;
      case 'D':
        if (n > 3) return error();
        profile_.dtrMode = n;
        return true;
      case 'F':
        if (n != 0) return error();
        // Restores the profile but leaves a call in progress alone, whereas Z hangs up first.
        profile_ = options_.factory;
        return true;
      case 'K': case 'Q': case 'S': case 'W': case 'B': case 'G': case 'Y': case 'V': case 'Z':
        return true;  // flow control, profiles, guard tones: nothing to do on a network
      default:
        return error();
    }
  }
  switch (cmd.letter) {
    case 'E':
      if (n > 1) return error();
      profile_.echo = n == 1;
      return true;
    case 'V':
      if (n > 1) return error();
      profile_.verbose = n == 1;
      return true;
    case 'Q':
      if (n > 1) return error();
      profile_.quiet = n == 1;
      return true;
    case 'X':
      if (n > 4) return error();
      profile_.resultSet = n;
      return true;
    case 'H':
      if (n > 1) return error();
      // H1 is accepted and does nothing.
      if (n == 0) HangUp();
      return true;
    case 'Z':
      HangUp();
      profile_ = options_.factory;
      return true;
    case 'O':
      // Only a call set aside in online command state can be resumed. Anything else, including a
      // call the remote has ended, is hung up and reported as NO CARRIER.
      if (state_ != ModemState::kOnlineCommand || !session_.connected() || session_.finished()) {
        HangUp();
        Result(Outcome::kNoCarrier);
        return false;
      }
      state_ = ModemState::kOnline;
      // Restarts the silence needed before an escape, so the command just typed does not count
      // towards it.
      lastDteByte_ = clock_.Now();
      giveOk = false;
      Result(Outcome::kConnect);
      return false;  // the rest of the line is not read once on line
    case 'I':
      if (n == 0) Info("ZX PULSE built-in modem");
      if (n == 3) Info("TCP/telnet Hayes emulator 1.0");
      return true;
    case 'A':
      return error();  // this modem never answers calls
    case 'B': case 'L': case 'M': case 'N': case 'W': case 'Y': case 'P': case 'T':
      return true;  // modulation, speaker, tone/pulse: nothing to do on a network
    default:
      return error();
  }
}

// Always returns false, since a dial ends its line. Failures found here are reported at once; for
// a started call the result comes later from CheckDial or OnTime.
bool HayesModem::Dial(const std::string& dialText) {
  if (CallUp()) {
    Result(Outcome::kError);
    return false;
  }
  const DialString dial = ParseDialString(dialText);
  if (dial.stayInCommandMode) {
    if (!dial.isNumber && !dial.address.empty()) {
      Result(Outcome::kError);  // only numbers can be dialed in parts
      return false;
    }
    // Parts ending in ';' add up: "D555;" followed by "D1234" looks up "5551234".
    dialPrefix_ += dial.number;
    Result(Outcome::kOk);
    return false;
  }
  std::string address;
  // A later dial with no address of its own, such as a bare D, dials the collected prefix. A
  // network address discards it instead.
  if (dial.isNumber || (!dialPrefix_.empty() && dial.address.empty())) {
    const std::string number = dialPrefix_ + dial.number;
    dialPrefix_.clear();
    const auto found = LookUpInPhoneBook(options_.programDir, number);
    if (!found) {
      Result(Outcome::kNoCarrier);  // a number nobody has
      return false;
    }
    address = *found;
  } else {
    dialPrefix_.clear();
    address = dial.address;
  }
  if (address.empty()) {
    Result(Outcome::kError);
    return false;
  }
  const auto target = ParseDialTarget(address);
  if (!target) {
    Result(Outcome::kNoCarrier);
    return false;
  }
  target_ = *target;
  if (dial.pauses > 0) {
    state_ = ModemState::kDialPause;
    // Two commas with a register value of 2 wait 2 * 2 = 4 seconds before connecting.
    pauseUntil_ = clock_.Now() + static_cast<pc::Micros>(dial.pauses) * profile_.s[reg::kCommaPause] * pc::kSecond;
  } else {
    StartConnect();
  }
  return false;
}

void HayesModem::StartConnect() {
  pauseUntil_ = pc::kNever;
  state_ = ModemState::kDialing;
  dialDeadline_ = clock_.Now() + static_cast<pc::Micros>(profile_.s[reg::kCarrierWait]) * pc::kSecond;
  session_.SetTerminalType(profile_.terminalType);
  // A call on a network is made at once; the dialer that sent the command is still discarding the echo
  // of its command then, as it may for the first second or two with a modem on a phone line.
  resultNotBefore_ = clock_.Now() + static_cast<pc::Micros>(profile_.s[reg::kCallSetup]) * pc::kSecond;
  session_.Open(target_.where.host, target_.where.port, target_.telnet);
  // The attempt may already be settled when Open returns. With a call setup register of 0 its
  // result can be given right here.
  CheckDial();
}

void HayesModem::CheckDial() {
  if (state_ != ModemState::kDialing) return;
  // Holds back even a finished attempt until the call setup time is over, but not past the dial
  // deadline. If setup is 5 seconds and the carrier wait 3, the result may come after 3.
  if (clock_.Now() < resultNotBefore_ && clock_.Now() < dialDeadline_) return;
  if (session_.connected()) {
    Connected();
    return;
  }
  if (session_.connecting()) return;
  Outcome outcome = Outcome::kNoCarrier;
  switch (session_.failure()) {
    case net::ConnectFailure::kRefused:
      outcome = Outcome::kBusy;
      break;
    case net::ConnectFailure::kTimedOut:
      outcome = Outcome::kNoAnswer;
      break;
    case net::ConnectFailure::kUnreachable:
      outcome = Outcome::kNoDialTone;
      break;
    default:
      break;
  }
  // The failure has been turned into an outcome before the session is closed here.
  HangUp();
  Result(outcome);
}

// Describes the open call as text, for example "fd:7:modem-telnet:" followed by the agreed
// options. The result is empty when no call is up, the connection is not open or the descriptor
// cannot be kept.
std::string HayesModem::KeepAcrossExec() {
  if (!CallUp() || session_.state() != net::TcpConnection::State::kOpen) return {};
  const int fd = session_.KeepAcrossExec();
  if (fd < 0) return {};
  return "fd:" + std::to_string(fd) + (session_.telnet() != nullptr ? ":modem-telnet:" : ":modem-tcp:") +
         session_.AgreedOptions();
}

// Takes over an open connection and goes straight on line without a CONNECT result. The line rate
// may not be set yet, so the next usable settings restart the pacers.
void HayesModem::AdoptCall(int fd, bool telnet, std::string_view agreedOptions) {
  session_.Adopt(fd, telnet, agreedOptions);
  target_.telnet = telnet;
  GoOnline();
  rateFromNextSettings_ = true;
}

void HayesModem::SetLineSettings(const pc::LineSettings& settings) {
  lineSettings_ = settings;
  // Settings without a rate leave the flag set, so the pacers wait for the first real one.
  // Ordinary rate changes during a call do not restart them.
  if (!rateFromNextSettings_ || settings.bitsPerSecond == 0) return;
  rateFromNextSettings_ = false;
  if (CallUp()) {
    rxPacer_.Start(ConnectRate(), clock_.Now());
    txPacer_.Start(ConnectRate(), clock_.Now());
  }
}

void HayesModem::Connected() {
  GoOnline();
  Result(Outcome::kConnect);
}

void HayesModem::GoOnline() {
  // Clears the dial times so that NextDeadline stops waking the loop for a dial that is over.
  dialDeadline_ = resultNotBefore_ = pc::kNever;
  state_ = ModemState::kOnline;
  const pc::Micros now = clock_.Now();
  lastDteByte_ = now;
  // The register is read as the call comes up, so changing it during a call takes effect only with
  // the next one.
  pacing_ = profile_.s[reg::kPacing] != 0;
  rxPacer_.Start(ConnectRate(), now);
  txPacer_.Start(ConnectRate(), now);
}

// Also works with no call up. Output already queued for the terminal is kept, so earlier results
// can still be read.
void HayesModem::HangUp() {
  session_.Close();
  state_ = ModemState::kCommand;
  pauseUntil_ = dialDeadline_ = escapeDeadline_ = resultNotBefore_ = pc::kNever;
  plusCount_ = 0;
  pacing_ = false;
}

void HayesModem::CheckCarrier() {
  if (!CallUp()) return;
  // On line the peer's last bytes are read first; in command mode the call just ends.
  const bool gone = Online() ? session_.finished()
                             : session_.state() == net::TcpConnection::State::kClosed;
  if (!gone) return;
  // Leaves the call states first, so a repeated check returns early and NO CARRIER is reported
  // once.
  HangUp();
  Result(Outcome::kNoCarrier);
}

// ---- results ----

void HayesModem::ToDte(const std::string& text) {
  toDte_.Push(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void HayesModem::Result(Outcome outcome) {
  if (profile_.quiet) return;
  const ResultCode code = ResultFor(outcome, profile_.resultSet, ConnectRate());
  ToDte(FormatResult(code, profile_.verbose, profile_.s[reg::kCarriageReturn], profile_.s[reg::kLineFeed]));
}

// Answers to queries are sent even in quiet mode, which silences only result codes. Verbose mode
// puts CR LF on both sides, terse mode only after the text.
void HayesModem::Info(const std::string& text) {
  const char cr = static_cast<char>(profile_.s[reg::kCarriageReturn]);
  const char lf = static_cast<char>(profile_.s[reg::kLineFeed]);
  if (profile_.verbose)
    ToDte(std::string{cr, lf} + text + std::string{cr, lf});
  else
    ToDte(text + std::string{cr, lf});
}

// ---- event loop ----

int HayesModem::Fd() const { return session_.Fd(); }

short HayesModem::Events() const { return session_.Events(); }

void HayesModem::OnReady(short revents) {
  session_.OnReady(revents);
  // The dial is checked before the carrier, so a remote that connects and closes at once yields
  // CONNECT and then NO CARRIER.
  CheckDial();
  CheckCarrier();
}

pc::Micros HayesModem::NextDeadline() const {
  // The call setup time counts only once the attempt is settled. While still connecting, a setup
  // time already past would keep waking the loop with nothing to do.
  pc::Micros next = std::min({pauseUntil_, dialDeadline_, escapeDeadline_,
                              state_ == ModemState::kDialing && !session_.connecting() ? resultNotBefore_ : pc::kNever});
  if (pacing_ && Online()) {
    // The receive pacer matters only when data is waiting; otherwise its next time would wake the
    // loop for nothing.
    if (session_.Available() > 0) next = std::min(next, rxPacer_.NextByteAt());
    if (txWaiting_) next = std::min(next, txPacer_.NextByteAt());
  }
  return next;
}

void HayesModem::OnTime(pc::Micros now) {
  if (state_ == ModemState::kDialPause && now >= pauseUntil_) StartConnect();
  // Tested before the dial deadline, so a connection that is ready when both times have passed is
  // reported as CONNECT and not as NO ANSWER.
  if (state_ == ModemState::kDialing && now >= resultNotBefore_) CheckDial();
  if (state_ == ModemState::kDialing && now >= dialDeadline_) {
    HangUp();
    Result(Outcome::kNoAnswer);
  }
  // The closing silence has passed without data: the call stays open while commands are read,
  // starting from a fresh "AT".
  if (state_ == ModemState::kEscapeGuard && now >= escapeDeadline_) {
    escapeDeadline_ = pc::kNever;
    state_ = ModemState::kOnlineCommand;
    lineInput_ = LineInput::kWaitA;
    Result(Outcome::kOk);
  }
  if (txWaiting_ && (!pacing_ || now >= txPacer_.NextByteAt())) txWaiting_ = false;
}

}  // namespace zx::host::modem

namespace zx::host {

// The modem opens no connection until it is told to dial, so there is no failure to report through
// the error argument. The loop and clock must outlive the returned device.
std::unique_ptr<pc::LineDevice> MakeModemLine(EventLoop& loop, pc::Clock& clock, const std::string& programDir,
                                              std::string* /*error*/) {
  modem::ModemOptions options;
  options.programDir = programDir;
  return std::make_unique<modem::HayesModem>(loop, clock, std::move(options));
}

}  // namespace zx::host
