/*
 * Passes bytes between a wrapped line and its user, damaging some on the way. Received bytes go
 * from the inner device through Damage into incoming_; sent bytes go through Damage into
 * outgoing_, which Flush hands on as the inner line accepts them. Both directions draw from one
 * generator, so a run repeats only if their bytes also interleave in the same order.
 */
#include "host/line/noise_line.h"

#include <cstdlib>

namespace zx::host {

NoiseLine::NoiseLine(std::unique_ptr<pc::LineDevice> inner, std::uint64_t seed, double rate)
    : inner_(std::move(inner)), random_(seed), rate_(rate) {}

void NoiseLine::Damage(std::uint8_t byte, std::deque<std::uint8_t>& out) {
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  // A rate of 0 passes the byte on without drawing from the generator.
  if (rate_ <= 0 || chance(random_) >= rate_) {
    out.push_back(byte);
    return;
  }
  switch (random_() % 4) {
    case 0:
      ++counts_.flipped;
      out.push_back(static_cast<std::uint8_t>(byte ^ (1u << (random_() % 8))));
      break;
    case 1:
      ++counts_.dropped;
      break;
    case 2:
      ++counts_.duplicated;
      out.push_back(byte);
      out.push_back(byte);
      break;
    default: {
      ++counts_.bursts;
      const int length = 2 + static_cast<int>(random_() % 15);
      for (int i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(random_()));
      break;
    }
  }
}

std::size_t NoiseLine::Receive(std::span<std::uint8_t> into) {
  // The inner line is asked only when the queue cannot fill the request, for at most 256 bytes a
  // call; what duplicates and bursts add beyond into.size() waits in incoming_.
  if (incoming_.size() < into.size()) {
    std::uint8_t buffer[256];
    const std::size_t want = std::min(sizeof buffer, into.size());
    const std::size_t got = inner_->Receive(std::span(buffer, want));
    for (std::size_t i = 0; i < got; ++i) Damage(buffer[i], incoming_);
  }
  std::size_t n = 0;
  while (n < into.size() && !incoming_.empty()) {
    into[n++] = incoming_.front();
    incoming_.pop_front();
  }
  return n;
}

void NoiseLine::Flush() {
  while (!outgoing_.empty() && inner_->CanTransmit()) {
    inner_->Transmit(outgoing_.front());
    outgoing_.pop_front();
  }
}

bool NoiseLine::CanTransmit() const {
  const_cast<NoiseLine*>(this)->Flush();
  // The limit is tested before Damage, so a burst can pass it: 63 waiting plus 16 makes 79.
  return outgoing_.size() < 64;
}

void NoiseLine::Transmit(std::uint8_t byte) {
  Damage(byte, outgoing_);
  Flush();
}

// Only the first two colons split: 7:0.01:tcp:host:23 gives seed 7, rate 0.01 and inner
// tcp:host:23.
bool ParseNoiseSpec(const std::string& text, std::uint64_t& seed, double& rate, std::string& inner, std::string& error) {
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
  if (second == std::string::npos) {
    error = "noise: needs SEED:RATE:SPEC";
    return false;
  }
  const std::string seedText = text.substr(0, first);
  const std::string rateText = text.substr(first + 1, second - first - 1);
  inner = text.substr(second + 1);
  char* end = nullptr;
  seed = std::strtoull(seedText.c_str(), &end, 10);
  if (seedText.empty() || *end != '\0') {
    error = "noise: the seed is a whole number, not \"" + seedText + "\"";
    return false;
  }
  rate = std::strtod(rateText.c_str(), &end);
  // The negated range also refuses NaN, which strtod accepts.
  if (rateText.empty() || *end != '\0' || !(rate >= 0.0 && rate <= 1.0)) {
    error = "noise: the rate is a probability from 0 to 1, not \"" + rateText + "\"";
    return false;
  }
  if (inner.empty()) {
    error = "noise: needs the line it wraps (noise:SEED:RATE:SPEC)";
    return false;
  }
  return true;
}

}  // namespace zx::host
