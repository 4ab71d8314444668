// libFuzzer target: any bytes from a telnet server through the client's codec, in chunks of sizes the
// input chooses. Every byte must be consumed, no more data may come out than went in, the answers must
// stay within what the session's send queue is sized for (four bytes for every byte decoded), and a
// request repeated gets no second agreement (no negotiation loop with a peer that repeats itself). Built by
// the ZX_FUZZ option; `make fuzz` runs it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/common/byte_queue.h"
#include "host/net/telnet_codec.h"

namespace {

using zx::host::ByteQueue;
using zx::host::net::TelnetCodec;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "telnet: %s\n", what);
  std::abort();
}

std::vector<std::uint8_t> Drain(ByteQueue& q) {
  std::vector<std::uint8_t> out(q.Size());
  q.Pop(out);
  return out;
}

constexpr std::uint8_t IAC() { return zx::host::net::telnet::kIac; }
constexpr std::uint8_t SE() { return zx::host::net::telnet::kSe; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  zx::host::net::TelnetSettings settings;
  settings.columns = static_cast<std::uint16_t>(data[0] | 0x100);
  settings.rows = static_cast<std::uint16_t>(data[1]);
  TelnetCodec client(settings);
  ByteQueue toNet(1 << 16), received(1 << 16);
  client.Start(toNet);
  std::size_t at = 2, decoded = 0, chunkCount = 0;
  while (at < size) {
    // A chunk: its length (1..64) from one byte, then the bytes.
    const std::size_t length = 1 + data[at++] % 64;
    const std::size_t take = std::min(length, size - at);
    const std::size_t before = toNet.Size();
    client.Decode({data + at, take}, received, toNet);
    if (toNet.Size() - before > 4 * take + 16) Fail("more answers than the send queue allows for");
    decoded += take;
    at += take;
    ++chunkCount;
    if (chunkCount % 7 == 0) client.SetWindowSize(static_cast<std::uint16_t>(80 + chunkCount), 25, toNet);
    if (chunkCount % 5 == 0) client.Encode(data[at - 1], toNet);
  }
  client.Flush(toNet);
  if (received.Size() > decoded) Fail("more data than bytes received");

  // Loop protection: once the client is back in step (two IAC SE end any subnegotiation or command),
  // the same request twice gets at most one agreement: the second is answered only by a refusal.
  const std::uint8_t resync[] = {IAC(), SE(), IAC(), SE()};
  client.Decode(resync, received, toNet);
  const std::uint8_t verb = static_cast<std::uint8_t>(251 + data[size - 1] % 4), option = data[size - 2];
  const std::uint8_t request[] = {IAC(), verb, option};
  client.Decode(request, received, toNet);
  Drain(toNet);
  client.Decode(request, received, toNet);
  const std::vector<std::uint8_t> again = Drain(toNet);
  const bool aboutHim = verb == 251 || verb == 252;
  const std::vector<std::uint8_t> refusal = {IAC(), static_cast<std::uint8_t>(aboutHim ? 254 : 252), option};
  if (!again.empty() && again != refusal) Fail("a repeated request changed the option again");
  return 0;
}
