// MB/s from a line device through the UART model, the serial interrupt handler, RxRing and the
// terminal loop's receive pass into video memory.
#include <benchmark/benchmark.h>

#include <string>

#include "core/terminal_loop.h"
#include "host/workstation.h"
#include "pc/pc.h"
#include "serial/uart_driver.h"

namespace {

using namespace zx;

// A peer that always has more to say: BBS-like text lines.
class Firehose final : public pc::LineDevice {
 public:
  Firehose() {
    for (int i = 0; i < 64; ++i) text_ += "The quick brown fox jumps over the lazy dog " + std::to_string(i) + "\r\n";
  }
  void SetLineSettings(const pc::LineSettings&) override {}
  void SetModemControl(const pc::ModemControlLines&) override {}
  pc::ModemStatusLines ModemStatus() const override { return {true, true, false, true}; }
  std::size_t Receive(std::span<std::uint8_t> into) override {
    for (auto& b : into) {
      b = static_cast<std::uint8_t>(text_[pos_]);
      pos_ = (pos_ + 1) % text_.size();
    }
    delivered += into.size();
    return into.size();
  }
  bool ReceivePending() const override { return true; }
  bool CanTransmit() const override { return true; }
  void Transmit(std::uint8_t) override {}
  std::size_t delivered = 0;

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

void BM_LineToScreen(benchmark::State& state, pc::Uart::Chip chip) {
  pc::VirtualClock clock;
  host::Workstation station(clock, &clock);
  Firehose line;
  station.AttachPort(1, &line, chip);
  pc::SetCurrentMachine(&station.machine());
  serial::port = serial::PortState{};
  serial::port.portRate = 115200;
  core::terminal.running = true;  // the housekeeping of every line poll, as in the running terminal
  serial::PortOpen();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const int moved = core::ReceivePass();
    bytes += static_cast<std::size_t>(moved);
    if (moved == 0) pc::Delay(pc::kMillisecond);  // let the UART time out its last bytes
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  serial::PortClose();
  core::terminal.running = false;
  pc::SetCurrentMachine(nullptr);
}

BENCHMARK_CAPTURE(BM_LineToScreen, uart16550A, pc::Uart::Chip::k16550A)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_LineToScreen, uart8250, pc::Uart::Chip::k8250)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
