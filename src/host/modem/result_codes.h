// The modem's result codes, in words (V1) and numbers (V0), chosen to be exactly the rows of the
// terminal's default result-code table, and filtered by the X setting as on a Hayes modem.
#pragma once

#include <cstdint>
#include <string>

namespace zx::host::modem {

enum class Outcome { kOk, kConnect, kRing, kNoCarrier, kError, kNoDialTone, kBusy, kNoAnswer };

struct ResultCode {
  int number;
  const char* words;
  friend bool operator==(const ResultCode& a, const ResultCode& b) {
    return a.number == b.number && std::string(a.words) == b.words;
  }
};

// The result for `outcome` under X`resultSet`; `rate` is the connect rate for kConnect.
ResultCode ResultFor(Outcome outcome, int resultSet, std::uint32_t rate);

// The whole response as the modem sends it: S3 S4 words S3 S4 in words, number S3 in numbers.
std::string FormatResult(const ResultCode& code, bool verbose, std::uint8_t cr, std::uint8_t lf);

}  // namespace zx::host::modem
