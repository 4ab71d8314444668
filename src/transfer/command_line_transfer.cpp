#include "transfer/command_line_transfer.h"

#include <cctype>
#include <cstdio>

#include "config/config_record.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "foundation/time_helpers.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"
#include "transfer/framing.h"
#include "transfer/receive_files.h"
#include "transfer/send_files.h"
#include "transfer/transfer_mode.h"
#include "transfer/transfer_window.h"

namespace zx::transfer {

char ProtocolLetterOf(const std::string& text) {
  if (text.size() != 1) return 0;
  const char l = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return IsInternalProtocol(l) ? l : 0;
}

bool ProtocolIsBatch(char letter) {
  ResetTransferMode();
  ApplyPreset(letter, true);
  const bool batch = mode.batch;
  ResetTransferMode();
  return batch;
}

namespace {

std::string BaseName(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The line feed after a result's CR, when it comes within 100 ms: left in the ring it would be the
// first byte of the receiver's three-byte start request (SEAlink, MegaLink) and put every later one
// out of step. Only a line feed is taken: what else comes is the receiver's.
void SkipLineFeed() {
  const pc::Micros until = pc::Now() + 100 * pc::kMillisecond;
  while (pc::Now() < until) {
    pc::ServicePoint();
    int next = -1;
    {
      pc::InterruptsOff off;
      if (!serial::rxRing.Empty()) next = serial::rxRing.Peek();
    }
    if (next == '\n') serial::TakeRxByte();
    if (next >= 0) return;
    pc::Idle(pc::Now() + 5 * pc::kMillisecond);
  }
}

// Dials through the modem and waits for its CONNECT; false on any other result or after a minute.
bool Dial(const std::string& number, const std::string& init) {
  serial::PurgeRx();
  if (!init.empty()) {
    for (char c : "AT" + init + "\r") serial::PortPutByte(static_cast<std::uint8_t>(c));
    std::string answer;
    const pc::Micros until = pc::Now() + 5 * pc::kSecond;
    while (pc::Now() < until && answer.find("OK") == std::string::npos) {
      const int c = serial::PortGetByte();
      if (c < 0) {
        pc::Idle(pc::Now() + 10 * pc::kMillisecond);
      } else {
        answer += static_cast<char>(c);
      }
    }
    if (answer.find("OK") == std::string::npos) return false;
  }
  // Not SendModemString: its purge after the command would take a quick CONNECT with it.
  for (char c : "ATDT" + number + "\r") serial::PortPutByte(static_cast<std::uint8_t>(c));
  std::string seen;
  const pc::Micros end = pc::Now() + 60 * pc::kSecond;
  while (pc::Now() < end) {
    const int c = serial::PortGetByte();
    if (c < 0) {
      pc::Idle(pc::Now() + 10 * pc::kMillisecond);
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (seen.rfind("CONNECT", 0) == 0) {
        if (c == '\r') SkipLineFeed();
        return true;
      }
      if (seen == "NO CARRIER" || seen == "BUSY" || seen == "ERROR" || seen == "NO ANSWER" || seen == "NO DIALTONE")
        return false;
      seen.clear();
      continue;
    }
    seen += static_cast<char>(c);
  }
  return false;
}

}  // namespace

int RunCommandLineTransfer(const CommandLineRequest& request) {
  core::quiet = true;
  config::settings = config::ConfigRecord{};
  screen::SetOutputPath(screen::OutputPath::kDirectVideo);
  screen::SetTextWindow(1, 1, 80, 25);
  screen::SetColours(7, 0);
  screen::ClearWindow();
  screen::InitWindows();
  serial::portSettings = serial::PortSettings{};
  serial::port = serial::PortState{};
  serial::port.portRate = serial::port.connectRate = static_cast<std::uint32_t>(request.rate);
  serial::port.dataBits = 8;
  serial::port.parity = 0;
  serial::port.stopBits = 1;
  if (serial::PortOpen() != 0) {
    std::fprintf(stderr, "zxpulse: COM1 cannot be opened\n");
    return 2;
  }
  serial::SetRts(true);
  if (!request.dial.empty() && !Dial(request.dial, request.modemInit)) {
    serial::PortClose();
    return 1;
  }
  const bool wasUnattended = tally.unattended;
  tally = TransferTally{};
  tally.unattended = true;
  ResetTransferMode();
  ApplyPreset(request.letter, !request.send);
  int code = 1;
  if (request.send) {
    sendList.clear();
    for (const std::string& f : request.files) sendList.push_back({f, BaseName(f)});
    OpenTransferWindow(false);
    code = SendFiles() == 0 ? 0 : 1;
  } else {
    OpenTransferWindow(true);
    ReceiveFiles(request.target);
    const ReceiveSummary& r = receiveSummary;
    const bool whole = !r.failed && r.filesComplete > 0 && (!mode.batch || r.batchEnded);
    code = whole ? 0 : 1;
  }
  // The window stays: its last words are what the watcher of the screen reports.
  serial::DrainTx();
  if (!request.dial.empty()) serial::HangUp();
  serial::PortClose();
  tally.unattended = wasUnattended;
  return code;
}

}  // namespace zx::transfer
