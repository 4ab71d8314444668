// The client side of a telnet (NVT) connection as a pure codec: network bytes in, data bytes and
// answers out; data bytes in, network bytes out. Options follow the "Q method": a request that would not
// change an option's state gets no answer, so two peers can never loop.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/byte_queue.h"

namespace zx::host::net {

namespace telnet {
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
constexpr std::uint8_t kTtypeIs = 0, kTtypeSend = 1;
}  // namespace telnet

struct TelnetSettings {
  std::string terminalType = "ANSI";
  std::uint16_t columns = 80;
  std::uint16_t rows = 24;
};

class TelnetCodec {
 public:
  // Subnegotiations longer than this are swallowed without being kept.
  static constexpr std::size_t kMaxSubnegotiation = 256;

  explicit TelnetCodec(TelnetSettings settings = {});

  // The client's opening requests (BINARY, SGA, ECHO from the server; BINARY, SGA, TTYPE, NAWS offered).
  void Start(ByteQueue& toNet);
  // Every network byte is consumed; data bytes go to `data`, answers to `toNet`.
  void Decode(std::span<const std::uint8_t> fromNet, ByteQueue& data, ByteQueue& toNet);
  // One data byte towards the network: IAC doubled, CR as CR LF or CR NUL outside binary mode.
  void Encode(std::uint8_t byte, ByteQueue& toNet);
  // Encodes leading bytes while toNet holds less than `limit` (each byte admitted so, as one Encode at a
  // time would); returns how many were taken. Runs without IAC or CR are copied in one piece.
  std::size_t Encode(std::span<const std::uint8_t> bytes, ByteQueue& toNet, std::size_t limit);
  // Ends a CR that waits to see whether LF follows; call before the network bytes are written.
  void Flush(ByteQueue& toNet);
  // Sends the new size when NAWS is in force.
  void SetTerminalType(const std::string& type) { settings_.terminalType = type; }
  void SetWindowSize(std::uint16_t columns, std::uint16_t rows, ByteQueue& toNet);

  bool RemoteEchoes() const { return him_[telnet::kEcho] == Q::kYes; }
  bool BinaryFromNet() const { return him_[telnet::kBinary] == Q::kYes; }
  bool BinaryToNet() const { return us_[telnet::kBinary] == Q::kYes; }
  bool NawsOn() const { return us_[telnet::kNaws] == Q::kYes; }
  // The options in force as a text ("U0.3H0.1": ours, then the server's), for a connection handed to
  // another run of the program, which takes them with AssumeAgreed instead of negotiating again.
  std::string AgreedOptions() const;
  void AssumeAgreed(std::string_view text);
  // Answers sent so far, for the tests of loop protection.
  std::size_t answers() const { return answers_; }

 private:
  enum class Q : std::uint8_t { kNo, kYes, kWantNo, kWantYes };
  enum class In : std::uint8_t { kData, kCr, kIac, kVerb, kSb, kSbIac };

  static bool WeSupport(std::uint8_t option);    // options we will do ourselves
  static bool HeMaySupport(std::uint8_t option);  // options we let the server do

  void DataByte(std::uint8_t b, ByteQueue& data);
  void Command(std::uint8_t b);
  void Negotiate(std::uint8_t verb, std::uint8_t option, ByteQueue& toNet);
  void Subnegotiation(ByteQueue& toNet);
  void Send(std::uint8_t verb, std::uint8_t option, ByteQueue& toNet);
  void SendNaws(ByteQueue& toNet);
  void OnUsEnabled(std::uint8_t option, ByteQueue& toNet);

  TelnetSettings settings_;
  std::array<Q, 256> us_{};
  std::array<Q, 256> him_{};
  In in_ = In::kData;
  std::uint8_t verb_ = 0;
  std::vector<std::uint8_t> sb_;
  bool sbOverflow_ = false;
  bool pendingCr_ = false;
  std::size_t answers_ = 0;
};

}  // namespace zx::host::net
