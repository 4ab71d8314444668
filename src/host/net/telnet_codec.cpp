/*
 * Translates between telnet's byte stream and plain data in both directions, while agreeing
 * options with the server. Decode is a state machine whose state lives in members, so a command
 * split between two network reads resumes where it stopped; it passes verbs to Negotiate and
 * finished subnegotiations to Subnegotiation, which queue their replies. us_ and him_ hold the
 * state of each option for our side and the server's, and their BINARY entries decide how CR is
 * treated. Encode may leave a CR pending until the next byte or Flush settles it.
 */
#include "host/net/telnet_codec.h"

#include <cstring>

namespace zx::host::net {

using namespace telnet;

namespace {

// Where the bytes from `from` up to `to` first hold an IAC (or a CR, when it matters): memchr, since
// bulk data is mostly such runs.
std::size_t PlainRunEnd(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to, bool crMatters) {
  const std::uint8_t* begin = bytes.data() + from;
  std::size_t end = to;
  if (const void* iac = std::memchr(begin, kIac, to - from))
    end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - bytes.data());
  // The CR search stops at the IAC already found, so the earlier of the two wins: for 'a' 'b' CR
  // 'c' IAC the end moves from 4 to 2.
  if (crMatters && end > from) {
    if (const void* cr = std::memchr(begin, '\r', end - from))
      end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - bytes.data());
  }
  return end;
}

}  // namespace

TelnetCodec::TelnetCodec(TelnetSettings settings) : settings_(std::move(settings)) {
  us_.fill(Q::kNo);
  him_.fill(Q::kNo);
  sb_.reserve(kMaxSubnegotiation);
}

bool TelnetCodec::WeSupport(std::uint8_t option) {
  return option == kBinary || option == kSga || option == kTtype || option == kNaws;
}

bool TelnetCodec::HeMaySupport(std::uint8_t option) {
  return option == kBinary || option == kSga || option == kEcho;
}

void TelnetCodec::Send(std::uint8_t verb, std::uint8_t option, ByteQueue& toNet) {
  const std::uint8_t bytes[] = {kIac, verb, option};
  toNet.Push(bytes);
  ++answers_;
}

void TelnetCodec::Start(ByteQueue& toNet) {
  for (std::uint8_t option : {kBinary, kSga, kEcho}) {
    // Marked as asked before the reply comes, so that Negotiate takes an agreement as the answer
    // to this request and sends nothing back.
    him_[option] = Q::kWantYes;
    Send(kDo, option, toNet);
  }
  for (std::uint8_t option : {kBinary, kSga, kTtype, kNaws}) {
    us_[option] = Q::kWantYes;
    Send(kWill, option, toNet);
  }
}

void TelnetCodec::OnUsEnabled(std::uint8_t option, ByteQueue& toNet) {
  if (option == kNaws) SendNaws(toNet);
}

void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option, ByteQueue& toNet) {
  const bool aboutHim = verb == kWill || verb == kWont;
  const bool enable = verb == kWill || verb == kDo;
  // WILL and WONT speak of the server's side, DO and DONT of ours. The reply uses the opposite
  // pair, so WILL is met with DO or DONT, and DO with WILL or WONT.
  Q& q = aboutHim ? him_[option] : us_[option];
  const bool supported = aboutHim ? HeMaySupport(option) : WeSupport(option);
  const std::uint8_t yes = aboutHim ? kDo : kWill;
  const std::uint8_t no = aboutHim ? kDont : kWont;
  if (enable) {
    switch (q) {
      case Q::kNo:
        if (supported) {
          q = Q::kYes;
          Send(yes, option, toNet);
          if (!aboutHim) OnUsEnabled(option, toNet);
        } else {
          Send(no, option, toNet);
        }
        break;
      case Q::kYes:
        break;
      case Q::kWantNo:
        q = Q::kNo;  // our refusal was answered by an offer: stay off, as RFC 1143 says
        break;
      // This is the server's consent to our own request, so no verb goes back. For NAWS the window
      // size follows at once, since it may be sent only after the option is agreed.
      case Q::kWantYes:
        q = Q::kYes;
        if (!aboutHim) OnUsEnabled(option, toNet);
        break;
    }
  } else {
    switch (q) {
      case Q::kNo:
        break;
      // The server withdraws an option in force: it goes off and is acknowledged once. A repeat
      // finds kNo and stays unanswered.
      case Q::kYes:
        q = Q::kNo;
        Send(no, option, toNet);
        break;
      case Q::kWantNo:
      case Q::kWantYes:
        q = Q::kNo;
        break;
    }
  }
}

void TelnetCodec::SendNaws(ByteQueue& toNet) {
  toNet.Push(kIac);
  toNet.Push(kSb);
  toNet.Push(kNaws);
  // Each size goes high byte first, and a byte of 255 is doubled so it is not read as IAC. 80 by
  // 24 gives 0 80 0 24; 255 columns give 0 255 255.
  for (std::uint16_t v : {settings_.columns, settings_.rows}) {
    for (std::uint8_t b : {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)}) {
      toNet.Push(b);
      if (b == kIac) toNet.Push(kIac);
    }
  }
  toNet.Push(kIac);
  toNet.Push(kSe);
  ++answers_;
}

void TelnetCodec::SetWindowSize(std::uint16_t columns, std::uint16_t rows, ByteQueue& toNet) {
  // Stored even while NAWS is off, so a later agreement sends the current size.
  settings_.columns = columns;
  settings_.rows = rows;
  if (NawsOn()) SendNaws(toNet);
}

void TelnetCodec::Subnegotiation(ByteQueue& toNet) {
  // sb_ starts with the option number, followed by its payload. An overlong or too short one is
  // ignored whole, and a terminal type request is answered only once TTYPE is agreed.
  if (sbOverflow_ || sb_.size() < 2) return;
  if (sb_[0] == kTtype && sb_[1] == kTtypeSend && us_[kTtype] == Q::kYes) {
    toNet.Push(kIac);
    toNet.Push(kSb);
    toNet.Push(kTtype);
    toNet.Push(kTtypeIs);
    for (char c : settings_.terminalType) toNet.Push(static_cast<std::uint8_t>(c));
    toNet.Push(kIac);
    toNet.Push(kSe);
    ++answers_;
  }
}

void TelnetCodec::DataByte(std::uint8_t b, ByteQueue& data) {
  data.Push(b);
  // The CR has already been delivered; kCr only decides what becomes of the byte after it, which
  // may arrive in a later call.
  if (b == '\r' && !BinaryFromNet()) in_ = In::kCr;
}

void TelnetCodec::Decode(std::span<const std::uint8_t> fromNet, ByteQueue& data, ByteQueue& toNet) {
  for (std::size_t i = 0; i < fromNet.size();) {
    if (in_ == In::kData) {
      // Plain data up to the next IAC (or CR, outside binary mode) goes across in one piece.
      const bool crMatters = !BinaryFromNet();
      const std::size_t end = PlainRunEnd(fromNet, i, fromNet.size(), crMatters);
      if (end > i) {
        data.Push(fromNet.subspan(i, end - i));
        i = end;
        continue;
      }
    }
    // In kData this byte is an IAC or a CR that matters, because the run before it has been
    // copied. In the other states, input is taken byte by byte.
    const std::uint8_t b = fromNet[i++];
    switch (in_) {
      case In::kCr:
        in_ = In::kData;
        if (b == 0) break;  // CR NUL is a bare CR
        if (b == '\n') {
          data.Push(b);
          break;
        }
        // Any other byte after CR is handled as ordinary input, so an IAC still starts a command
        // and a second CR waits in turn.
        [[fallthrough]];
      case In::kData:
        if (b == kIac)
          in_ = In::kIac;
        else
          DataByte(b, data);
        break;
      case In::kIac:
        if (b == kIac) {
          in_ = In::kData;
          data.Push(kIac);
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          in_ = In::kVerb;
        } else if (b == kSb) {
          sb_.clear();
          sbOverflow_ = false;
          in_ = In::kSb;
        } else {
          in_ = In::kData;  // NOP, GA, AYT, a stray SE...: nothing for a client to do
        }
        break;
      case In::kVerb:
        in_ = In::kData;
        Negotiate(verb_, b, toNet);
        break;
      case In::kSb:
        if (b == kIac) {
          in_ = In::kSbIac;
        } else if (sb_.size() < kMaxSubnegotiation) {
          sb_.push_back(b);
        } else {
          // Bytes are still consumed up to IAC SE, which keeps the stream in step although the
          // content is given up.
          sbOverflow_ = true;
        }
        break;
      case In::kSbIac:
        if (b == kIac) {
          in_ = In::kSb;
          if (sb_.size() < kMaxSubnegotiation)
            sb_.push_back(kIac);
          else
            sbOverflow_ = true;
        } else if (b == kSe) {
          in_ = In::kData;
          Subnegotiation(toNet);
        } else {
          // A command inside a subnegotiation ends it unanswered and is taken as a command.
          in_ = In::kIac;
          // The nested call goes one level deep, since in_ is now kIac and the single byte is
          // handled there.
          const std::uint8_t again[] = {b};
          Decode(again, data, toNet);
        }
        break;
    }
  }
}

void TelnetCodec::Encode(std::uint8_t byte, ByteQueue& toNet) {
  // The previous CR is already queued and needs its second half: LF completes the pair, anything
  // else gets a NUL first. CR then 'a' goes out as 13 0 97.
  if (pendingCr_) {
    pendingCr_ = false;
    if (byte == '\n') {
      toNet.Push(byte);
      return;
    }
    toNet.Push(0);
  }
  if (byte == kIac) {
    toNet.Push(kIac);
    toNet.Push(kIac);
    return;
  }
  toNet.Push(byte);
  if (byte == '\r' && !BinaryToNet()) pendingCr_ = true;
}

std::size_t TelnetCodec::Encode(std::span<const std::uint8_t> bytes, ByteQueue& toNet, std::size_t limit) {
  std::size_t n = 0;
  // The limit is tested before a byte is taken, so the last one may overshoot it. With limit 10
  // and 9 bytes queued, a pending CR followed by IAC adds 0 255 255 and ends at 12.
  while (n < bytes.size() && toNet.Size() < limit) {
    if (pendingCr_ || bytes[n] == kIac || bytes[n] == '\r') {
      Encode(bytes[n++], toNet);
      continue;
    }
    const std::size_t stop = std::min(bytes.size(), n + (limit - toNet.Size()));
    // Neither IAC nor CR stands at n here, so the run holds at least one byte. Stopping at each
    // CR, even in binary mode, leaves that choice to the single-byte Encode.
    const std::size_t end = PlainRunEnd(bytes, n, stop, true);
    const std::size_t pushed = toNet.Push(bytes.subspan(n, end - n));
    // A queue that takes nothing would otherwise keep this loop spinning. The caller learns from n
    // which bytes remain.
    if (pushed == 0) break;
    n += pushed;
  }
  return n;
}

void TelnetCodec::Flush(ByteQueue& toNet) {
  if (!pendingCr_) return;
  pendingCr_ = false;
  toNet.Push(0);
}

std::string TelnetCodec::AgreedOptions() const {
  std::string out;
  for (const auto* side : {&us_, &him_}) {
    out += side == &us_ ? 'U' : 'H';
    bool first = true;
    for (std::size_t o = 0; o < side->size(); ++o) {
      // Requests still waiting for an answer are left out. With nothing agreed the text is "UH".
      if ((*side)[o] != Q::kYes) continue;
      if (!first) out += '.';
      out += std::to_string(o);
      first = false;
    }
  }
  return out;
}

void TelnetCodec::AssumeAgreed(std::string_view text) {
  std::array<Q, 256>* side = nullptr;
  int number = -1;
  auto take = [&] {
    // A number is stored when the next non-digit or the end of the text closes it. In "U0.3H0.1"
    // the H first files 3 under our side and then switches to the server's.
    if (side != nullptr && number >= 0 && number < 256) (*side)[static_cast<std::size_t>(number)] = Q::kYes;
    number = -1;
  };
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      number = (number < 0 ? 0 : number * 10) + (c - '0');
      // Clamping at 256 keeps long digit runs from overflowing and marks the number as out of
      // range, so it is skipped.
      if (number > 255) number = 256;
      continue;
    }
    take();
    if (c == 'U') side = &us_;
    else if (c == 'H') side = &him_;
    else if (c != '.') side = nullptr;
  }
  take();
}

}  // namespace zx::host::net
