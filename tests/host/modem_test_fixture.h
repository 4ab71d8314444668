// The modem as the UART sees it, in virtual time: type at it, read what it answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/loop/event_loop.h"
#include "host/modem/hayes_modem.h"
#include "host/tcp_test_peer.h"
#include "pc/clock.h"

namespace zx::test {

class ModemFixture : public ::testing::Test {
 protected:
  ModemFixture() {
    dir_ = std::filesystem::temp_directory_path() /
           ("zx_modem_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    host::modem::ModemOptions options;
    options.programDir = dir_.string();
    // The clock stands still while these tests wait for the network; the call-setup time (S91) has a
    // test of its own.
    options.factory.s[host::modem::reg::kCallSetup] = 0;
    modem_ = std::make_unique<host::modem::HayesModem>(loop_, clock_, options);
    SetRate(2400);
    modem_->SetModemControl({true, true});
  }
  ~ModemFixture() override {
    modem_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void SetRate(std::uint32_t bps) { modem_->SetLineSettings(pc::LineSettings{bps, 8, pc::Parity::kNone, 1, false}); }

  void WritePhoneBook(const std::string& text) { std::ofstream(dir_ / "MODEM.PHN") << text; }

  void Type(const std::string& text) {
    for (char c : text) {
      ASSERT_TRUE(modem_->CanTransmit());
      modem_->Transmit(static_cast<std::uint8_t>(c));
    }
  }

  // What the modem has for the UART now, after one pass of the loop.
  std::string Read() {
    loop_.PollReady();
    std::string out;
    std::uint8_t buf[16];
    while (std::size_t n = modem_->Receive(buf)) out.append(buf, buf + n);
    return out;
  }

  // Reads (real-time waits for the network, virtual clock still) until `want` appears.
  std::string ReadUntil(const std::string& want, int ms = 3000) {
    std::string got;
    PumpUntil([&] { got += Read(); }, [&] { return got.find(want) != std::string::npos; }, ms);
    return got;
  }

  // Lets virtual time run to `t` through the loop's deadlines.
  std::string RunUntil(pc::Micros t) {
    std::string got;
    while (clock_.Now() < t) {
      loop_.WaitUntil(t);
      got += Read();
    }
    return got;
  }

  // Dials the peer and waits for the CONNECT line; returns what the modem said.
  std::string DialPeer(TcpTestPeer& peer, const std::string& prefix = "ATDT") {
    Type(prefix + peer.address() + "\r");
    std::string got = ReadUntil("CONNECT");
    EXPECT_TRUE(peer.Accept());
    got += ReadUntil("\n", 200);
    return got;
  }

  pc::VirtualClock clock_;
  host::EventLoop loop_{clock_, &clock_};
  std::filesystem::path dir_;
  std::unique_ptr<host::modem::HayesModem> modem_;
  static inline int counter_ = 0;
};

}  // namespace zx::test
