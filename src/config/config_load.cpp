// Reading ZX.CNF lines into the record.
#include <cstdint>

#include "config/config_keys.h"
#include "config/config_text.h"
#include "config/normalize_settings.h"
#include "config/text_rules.h"

namespace zx::config {

namespace {

constexpr char kCtrlZ = 26;
// The name starts at position 11 and keeps up to 14 characters: 11 + 14 = 25.
constexpr std::size_t kProtocolValueMax = 25;  // positions 0..24

// Protocol row of a key E0..E9, EA..EC, EE..EF, or -1.
int ProtocolRowOfKey(std::string_view key) {
  if (key.size() != 2 || key[0] != 'E') return -1;
  const char c = key[1];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'C') return 10 + (c - 'A');
  // ED is left out because it is a named key (the pause after each line), so EE follows EC
  // directly as row 13 and EF is row 14.
  if (c == 'E' || c == 'F') return 13 + (c - 'E');
  return -1;
}

// Speed slot of a key S1..S9 (S2..S9 are slots 0..7, S1 is slot 8), or -1.
int SpeedSlotOfKey(std::string_view key) {
  if (key.size() != 2 || key[0] != 'S' || key[1] < '1' || key[1] > '9') return -1;
  return key[1] == '1' ? 8 : key[1] - '2';
}

// Format slot of a key P0..P7, or -1. P3..P5 are the 8-bit slots 4..6 and P6 is 7-M.
int FormatSlotOfKey(std::string_view key) {
  if (key.size() != 2 || key[0] != 'P' || key[1] < '0' || key[1] > '7') return -1;
  // Indexed by the key's digit: P3 gives slot 4 and P6 gives slot 3. kFormatSlotOrder, used for
  // saving, must hold the same order.
  static constexpr int kSlots[] = {0, 1, 2, 4, 5, 6, 3, 7};
  return kSlots[key[1] - '0'];
}

// Positions past the end read as a blank, so a short value still gives a complete row.
char CharAt(std::string_view value, std::size_t pos) { return pos < value.size() ? value[pos] : ' '; }

// Fields are taken by position and the commas are not checked. "J,N,N,N,JM,Jmodem" has its single
// characters at 0, 2, 4 and 6, the batch file at 8 and the name at 11.
ProtocolRow ProtocolRowFrom(std::string_view value) {
  value = value.substr(0, kProtocolValueMax);
  ProtocolRow row;
  row.menuChar = CharAt(value, 0);
  row.batch = CharAt(value, 2);
  row.twoWay = CharAt(value, 4);
  row.overlay = CharAt(value, 6);
  // The size tests are needed because substr throws when its start lies beyond the end.
  row.batFile = value.size() > 8 ? std::string(value.substr(8, kBatNameMax)) : std::string();
  row.name = value.size() > 11 ? std::string(value.substr(11, kProtocolNameMax)) : std::string();
  return row;
}

// Only the first comma separates: "5,5,CONNECT 1200" puts "5,CONNECT 1200" into row 5. A value
// with no comma, with nothing before it, or with a row outside 0..18 leaves the table unchanged.
void ApplyResultCode(ConfigRecord& cfg, std::string_view value, std::int32_t row) {
  const std::size_t comma = value.find(',');
  if (comma == std::string_view::npos || comma == 0) return;
  if (row < 0 || row >= kResultCodeRows) return;
  cfg.ResultCodeTable[row] = Bounded(value.substr(comma + 1), kResultCodeMax);
}

void ApplyNamedKey(ConfigRecord& cfg, const NamedKey& entry, std::string_view value, std::int32_t n,
                   DerivedSettings& derived) {
  switch (entry.kind) {
    case KeyKind::Int16:
      cfg.*entry.int16 = Cut16(n);
      break;
    case KeyKind::Int32:
      cfg.*entry.int32 = n;
      break;
    case KeyKind::Text:
      cfg.*entry.text = Bounded(value, entry.max);
      // The emulation mode is the one derived value refreshed during loading; it must follow the
      // new VT text, so it is recomputed after the assignment.
      if (entry.text == &ConfigRecord::VT) RecomputeEmulationMode(cfg, derived);
      break;
    case KeyKind::Char:
      cfg.*entry.character = value.empty() ? '\0' : value[0];
      break;
    case KeyKind::DialIndicator:
      cfg.DialIndicatorTable[entry.slot] = Bounded(value, entry.max);
      break;
  }
}

}  // namespace

// Splits by position: "ba=2400" gives key "BA" and value "2400", and the character between them is
// not checked. An empty line or an unknown key changes nothing.
void ApplyConfigLine(ConfigRecord& cfg, std::string_view line, DerivedSettings& derived) {
  line = line.substr(0, kConfigLineMax);
  // A text setting ends at a NUL, as it does in the file's fixed-size fields.
  line = line.substr(0, line.find_first_of(std::string_view("\r\n\0", 3)));
  if (!line.empty() && line[0] == kCtrlZ) return;

  std::string key(line.substr(0, 2));
  UpperCase(key);
  const std::string_view value = line.size() > 3 ? line.substr(3) : std::string_view();
  const std::int32_t n = LeadingNumber(value);

  // Named keys are tried first; the families get only what the table does not hold, so ST or PA
  // never reaches the slot functions.
  if (const NamedKey* entry = FindNamedKey(key)) {
    ApplyNamedKey(cfg, *entry, value, n, derived);
  } else if (key == "RC") {
    ApplyResultCode(cfg, value, n);
  } else if (const int row = ProtocolRowOfKey(key); row >= 0) {
    cfg.ExternalProtocolTable[row] = ProtocolRowFrom(value);
  } else if (const int slot = SpeedSlotOfKey(key); slot >= 0) {
    cfg.NonHayesSpeedCommands[slot] = Bounded(value, kNonHayesMax);
  } else if (const int slot = FormatSlotOfKey(key); slot >= 0) {
    cfg.NonHayesFormatCommands[slot] = Bounded(value, kNonHayesMax);
  }
}

// Works on top of the record as it stands: settings absent from the text keep their values, and of
// two lines for one setting the later wins.
void ApplyConfigText(ConfigRecord& cfg, std::string_view text, DerivedSettings& derived) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    ApplyConfigLine(cfg, text.substr(0, end), derived);
    // The last line may lack its line feed. Without this exit, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace zx::config
