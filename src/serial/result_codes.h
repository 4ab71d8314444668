// The modem's result lines: reading one line from the port, finding its row in the user's result-code
// table, and following the speed that a CONNECT line reports.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zx::serial {

constexpr int kResultRows = 19;
constexpr int kResultEmptyLine = 98;  // a bare carriage return
constexpr int kResultNone = 99;       // nothing came, or a line no row knows
constexpr std::size_t kResultLineMax = 40;

// What the program knows of each row, whatever text the user gave it.
struct ResultRowFacts {
  std::uint8_t speedHundreds;  // connect speed / 100; 0 for rows that are not a connection
  const char* standardText;    // shown for a numeric response; nullptr when the row has none
  bool alarm;                  // the user must notice this one
};
extern const std::array<ResultRowFacts, kResultRows> resultRowFacts;

// How the dialer and scripts treat a row.
enum class ResultClass : std::uint8_t { kOther, kConnected, kRinging, kBusy, kFailed };
ResultClass ClassOfRow(int row);
// Rows above 13 are error-corrected connections.
inline bool IsErrorCorrectedRow(int row) { return row > 13 && row < kResultRows; }

// The first row of `table` that holds `line` as one whole alternative (alternatives are separated by
// "," or "|"); -1 when none does.
int MatchResultRow(std::string_view line, const std::array<std::string, kResultRows>& table);

// Reads one result line and classifies it against the configured table: the row 0..18,
// kResultEmptyLine or kResultNone. Unless `column` is 0 the line is shown at (column, row) of the
// current window.
int ReadResultCode(int column, int row);

// Follows a CONNECT at `speed`: the connect rate, the port rate unless the DTE rate is fixed, the line
// and the rate text. Returns the text to show: `text`, or "CONNECT <rate>" for a numeric response.
std::string ApplyConnectRate(std::uint32_t speed, bool errorCorrected, std::string_view text);

}  // namespace zx::serial
