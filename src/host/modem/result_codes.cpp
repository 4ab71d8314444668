/*
 * Picks the result code for an outcome and renders it as the bytes sent to the terminal. The two
 * steps are separate: the X setting and the rate decide which code is given, while verbosity and
 * the S3 and S4 characters decide only its form. An outcome that the X setting does not know is
 * told as NO CARRIER, so a failed call still gets an answer.
 */
#include "host/modem/result_codes.h"

namespace zx::host::modem {
namespace {

// Rates the table has a CONNECT row for; a rate between two is announced as the lower one, and a rate
// above 19200 as the 19200 row, the highest the table knows.
struct ConnectRow {
  std::uint32_t rate;
  ResultCode code;
};
constexpr ConnectRow kConnectRows[] = {
    {300, {1, "CONNECT"}},         {1200, {5, "CONNECT 1200"}},
    {2400, {10, "CONNECT 2400"}},  {4800, {9, "CONNECT 4800"}},
    {9600, {13, "CONNECT 9600"}},  {19200, {18, "CONNECT 19200/ARQ"}},
};

// The rows must stay in ascending order, as the last one not above `rate` wins: 14400 passes 9600
// but not 19200 and gives code 13. Rates below 300, 0 included, keep the first row.
ResultCode ConnectAt(std::uint32_t rate) {
  ResultCode code = kConnectRows[0].code;
  for (const ConnectRow& row : kConnectRows)
    if (rate >= row.rate) code = row.code;
  return code;
}

}  // namespace

ResultCode ResultFor(Outcome outcome, int resultSet, std::uint32_t rate) {
  constexpr ResultCode kNoCarrier{3, "NO CARRIER"};
  // X2 and X4 tell a missing dial tone; X3 and X4 tell busy and no answer.
  const bool dialTone = resultSet == 2 || resultSet == 4;
  const bool busy = resultSet >= 3;
  switch (outcome) {
    case Outcome::kOk:
      return {0, "OK"};
    case Outcome::kConnect:
      return resultSet == 0 ? ResultCode{1, "CONNECT"} : ConnectAt(rate);
    case Outcome::kRing:
      return {2, "RING"};
    case Outcome::kNoCarrier:
      return kNoCarrier;
    case Outcome::kError:
      return {4, "ERROR"};
    case Outcome::kNoDialTone:
      return dialTone ? ResultCode{6, "NO DIAL TONE"} : kNoCarrier;
    case Outcome::kBusy:
      return busy ? ResultCode{7, "BUSY"} : kNoCarrier;
    case Outcome::kNoAnswer:
      return busy ? ResultCode{8, "NO ANSWER"} : kNoCarrier;
  }
  return kNoCarrier;
}

// With the usual CR and LF, OK is CR LF "OK" CR LF in words but just "0" CR in numbers, where `lf`
// is not used.
std::string FormatResult(const ResultCode& code, bool verbose, std::uint8_t cr, std::uint8_t lf) {
  std::string out;
  if (verbose) {
    out += static_cast<char>(cr);
    out += static_cast<char>(lf);
    out += code.words;
    out += static_cast<char>(cr);
    out += static_cast<char>(lf);
  } else {
    out += std::to_string(code.number);
    out += static_cast<char>(cr);
  }
  return out;
}

}  // namespace zx::host::modem
