#include "serial/result_codes.h"

#include <algorithm>
#include <cstdio>

#include "config/config_record.h"
#include "core/sounds.h"
#include "foundation/time_helpers.h"
#include "screen/console.h"
#include "serial/uart_driver.h"

namespace zx::serial {

const std::array<ResultRowFacts, kResultRows> resultRowFacts = {{
    {0, nullptr, false},             // 0 OK
    {3, nullptr, false},             // 1 CONNECT
    {0, "RING", false},              // 2
    {0, "NO CARRIER", false},        // 3
    {0, "ERROR", true},              // 4
    {12, nullptr, false},            // 5 CONNECT 1200
    {0, "NO DIAL TONE", true},       // 6
    {0, "BUSY", false},              // 7
    {0, "NO ANSWER", false},         // 8
    {48, nullptr, false},            // 9 CONNECT 4800
    {24, nullptr, false},            // 10 CONNECT 2400
    {0, "RINGING", false},           // 11
    {0, "VOICE", true},              // 12
    {96, nullptr, false},            // 13 CONNECT 9600
    {48, nullptr, false},            // 14 CONNECT 4800/ARQ
    {12, nullptr, false},            // 15 CONNECT 1200/ARQ
    {24, nullptr, false},            // 16 CONNECT 2400/ARQ
    {96, nullptr, false},            // 17 CONNECT 9600/ARQ
    {192, nullptr, false},           // 18 CONNECT 19200/ARQ
}};

namespace {

// Polls between the characters of a line: about four seconds.
constexpr int kPollsPerCharacter = 4001;
constexpr int kPollsForFirstCharacter = 6;

bool IsSeparator(char c) { return c == ',' || c == '|'; }

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The next received byte stripped to 7 bits, or -1 after `polls` polls without one.
int NextByte(int polls) {
  for (int i = 0; i < polls; ++i) {
    foundation::DelayUnits(1);
    const int c = PortGetByte();
    if (c >= 0) return c & 0x7F;
  }
  return -1;
}

}  // namespace

ResultClass ClassOfRow(int row) {
  switch (row) {
    case 1: case 5: case 9: case 10: case 13: case 14: case 15: case 16: case 17: case 18:
      return ResultClass::kConnected;
    case 2: case 11: return ResultClass::kRinging;
    case 7: return ResultClass::kBusy;
    case 3: case 4: case 6: case 8: case 12: return ResultClass::kFailed;
    default: return ResultClass::kOther;
  }
}

int MatchResultRow(std::string_view line, const std::array<std::string, kResultRows>& table) {
  if (line.empty()) return -1;
  for (int r = 0; r < kResultRows; ++r) {
    const std::string_view text = table[static_cast<std::size_t>(r)];
    // Only the first occurrence is looked at: stored tables are written for that rule, so a row that
    // lists "NO CARRIER" before "CARRIER" does not take a bare CARRIER.
    const std::size_t at = text.find(line);
    if (at == std::string_view::npos) continue;
    const std::size_t end = at + line.size();
    const bool startsAlternative = at == 0 || IsSeparator(text[at - 1]);
    const bool endsAlternative = end == text.size() || IsSeparator(text[end]);
    if (startsAlternative && endsAlternative) return r;
  }
  return -1;
}

std::string ApplyConnectRate(std::uint32_t speed, bool errorCorrected, std::string_view text) {
  port.connectRate = speed;
  if (!portSettings.fixedDteRate) {
    if (speed == 300 && port.portRate < 4800) {
      // A plain CONNECT from a modem that does not report its speed: the line runs at the port rate.
      port.connectRate = port.portRate;
    } else if (port.connectRate < port.portRate && port.portRate < 19200) {
      port.portRate = port.connectRate;
    }
  }
  PortSetLine(port.portRate, port.connectRate, port.stopBits, port.dataBits, port.parity);
  port.rateText = RateText(port.connectRate);
  if (!AllDigits(text)) return std::string(text);
  char shown[48];
  std::snprintf(shown, sizeof shown, "CONNECT %ld%s", static_cast<long>(port.connectRate),
                errorCorrected ? "/ECC" : "");
  return shown;
}

int ReadResultCode(int column, int row) {
  int c;
  do {
    c = NextByte(kPollsForFirstCharacter);
    if (c < 0) return kResultNone;
    if (c == '\r') return kResultEmptyLine;
  } while (c < ' ');

  std::string line(1, static_cast<char>(c));
  for (;;) {
    c = NextByte(kPollsPerCharacter);
    if (c < 0 || c == '\r' || c == '\n') break;
    // A longer line is read to its end so that its tail is not taken for the next response.
    if (c >= ' ' && line.size() < kResultLineMax) line.push_back(static_cast<char>(c));
  }

  const bool show = column != 0;
  if (show) screen::GotoXY(column, row);
  const int r = MatchResultRow(line, config::settings.ResultCodeTable);
  if (r < 0) {
    // The modem's echo of our own dial command is no news.
    const std::string& prefix = config::settings.PR;
    const bool echo = !prefix.empty() && line[0] == prefix[0];
    if (show && !echo) screen::PutText(line + " ??");
    return kResultNone;
  }

  if (show) {
    screen::ClearToEndOfLine();
    screen::GotoXY(column, row);
  }
  const ResultRowFacts& facts = resultRowFacts[static_cast<std::size_t>(r)];
  if (facts.speedHundreds != 0) {
    const std::string shown = ApplyConnectRate(facts.speedHundreds * 100u, IsErrorCorrectedRow(r), line);
    if (show) screen::PutText(shown);
    return r;
  }
  if (r == 0) return 0;
  if (show) {
    screen::PutText(AllDigits(line) && facts.standardText ? std::string_view(facts.standardText) : line);
    if (facts.alarm) {
      screen::ClearToEndOfLine();
      core::Alarm(0);
      foundation::PauseSeconds(4);
    }
  }
  return r;
}

}  // namespace zx::serial
