/*
 * Brings a settings record to one canonical form and derives run-time values from it.
 * NormalizeSettings is the pass over the record: it trims and upper-cases texts first, because the
 * derived flags test only the first letter, then settles ranges and speeds. On the way it makes
 * the serial, transfer, core, capture and emulation modules start afresh, so a call has effects
 * beyond the record. Emulation mode is not part of that pass; whoever changes VT has to call
 * RecomputeEmulationMode.
 */
#include "config/normalize_settings.h"

#include <string>

#include "capture/log_file.h"
#include "config/text_rules.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "serial/uart_driver.h"
#include "transfer/external_protocols.h"

namespace zx::config {

namespace {

bool BeginsWith(const std::string& text, char c) { return !text.empty() && text[0] == c; }

char YesNo(char c) { return (c == 'y' || c == 'Y') ? 'Y' : 'N'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Returns whether the row offers a protocol.
bool NormalizeProtocolRow(ProtocolRow& row) {
  // Upper-cased before the test, so a row typed with z is offered under Z; a character that is no
  // letter or digit clears the whole row, its name included.
  row.menuChar = Upper(row.menuChar);
  if (!IsAsciiLetterOrDigit(row.menuChar)) {
    row = ProtocolRow{' ', ' ', ' ', ' ', "  ", ""};
    return false;
  }
  row.batch = YesNo(row.batch);
  row.twoWay = YesNo(row.twoWay);
  row.overlay = YesNo(row.overlay);
  row.batFile.resize(kBatNameMax, ' ');
  SanitizeName(row.batFile);
  UpperCase(row.batFile);
  if (row.name.size() > kProtocolNameMax) row.name.resize(kProtocolNameMax);
  SanitizeName(row.name);
  return true;
}

void NormalizeSpeeds(ConfigRecord& cfg) {
  cfg.BA = AcceptedSpeed(cfg.BA);
  // BA is settled first because it replaces a rejected MB or LB: BA 19 with MB 14400 gives 19200
  // for both.
  if (cfg.BA == 0) cfg.BA = 1200;
  cfg.MB = AcceptedSpeed(cfg.MB);
  if (cfg.MB == 0) cfg.MB = cfg.BA;
  cfg.LB = AcceptedSpeed(cfg.LB);
  if (cfg.LB == 0) cfg.LB = cfg.BA;
}

template <typename T>
void Clamp(T& value, T low, T high) {
  if (value < low) value = low;
  if (value > high) value = high;
}

}  // namespace

std::int32_t AcceptedSpeed(std::int32_t speed) {
  switch (speed) {
    case 19:
      return 19200;
    case 38:
      return 38400;
    case 115:
      return 115200;
    case 300:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 115200:
      return speed;
    default:
      return 0;
  }
}

void RecomputeEmulationMode(ConfigRecord& cfg, DerivedSettings& derived) {
  TrimUpper(cfg.VT);
  const std::int32_t number = LeadingNumber(cfg.VT);
  // The text is already upper-cased here, so vt52 and 52 give 2, true and 100 give 1, and OFF
  // gives 0.
  if (cfg.VT == "VT52" || number == 52) {
    derived.emulationMode = 2;
  } else if (cfg.VT == "ON" || cfg.VT == "VT100" || number == 100 || BeginsWith(cfg.VT, 'T')) {
    derived.emulationMode = 1;
  } else {
    derived.emulationMode = 0;
  }
}

std::uint8_t DataFormatIndex(const ConfigRecord& cfg) {
  const int bits = cfg.DA == 7 ? 0 : 1;
  const int parity = (cfg.PA >= 0 && cfg.PA <= 3) ? cfg.PA : 0;
  // 8 data bits with PA 1 give 1 * 4 + 1 = 5.
  return static_cast<std::uint8_t>(bits * 4 + parity);
}

void NormalizeSettings(ConfigRecord& cfg, DerivedSettings& derived, bool pcjr) {
  serial::ClearCtsHold();

  for (std::string* flag : {&cfg.CS, &cfg.RS, &cfg.FC, &cfg.FD, &cfg.AR}) TrimUpper(*flag);
  NormalizePath(cfg.DP);
  NormalizePath(cfg.LO);

  TrimUpper(cfg.LF);
  derived.autoLinefeed = BeginsWith(cfg.LF, 'T');

  for (std::string* text : {&cfg.EL, &cfg.BP, &cfg.AE, &cfg.LG, &cfg.DM, &cfg.SR, &cfg.AW, &cfg.WN, &cfg.EW,
                            &cfg.MM, &cfg.BS, &cfg.CK, &cfg.BK, &cfg.SO, &cfg.PG}) {
    TrimUpper(*text);
  }
  derived.stripHighBit = BeginsWith(cfg.SR, 'T');
  // Wrapping is on unless the text begins with F, so an empty AW leaves it on, while an empty SR
  // leaves stripping off.
  derived.autoWrap = !BeginsWith(cfg.AW, 'F');
  derived.swapBackspace = BeginsWith(cfg.BS, 'T');
  derived.directVideo = BeginsWith(cfg.SO, 'F');

  for (std::string* path : {&cfg.UP, &cfg.TP, &cfg.SP, &cfg.CP, &cfg.LR}) NormalizePath(*path);

  for (std::string& row : cfg.ResultCodeTable) TrimBlanks(row);

  for (int row = 0; row < kProtocolRows; ++row) {
    ProtocolRow& entry = cfg.ExternalProtocolTable[row];
    const bool available = NormalizeProtocolRow(entry);
    transfer::ProtocolRowChanged(row, entry, available);
  }

  for (std::string* command : {&cfg.PR, &cfg.HU, &cfg.PO, &cfg.MI, &cfg.SY, &cfg.SN, &cfg.HY, &cfg.HN}) {
    TrimBlanks(*command);
  }

  if (cfg.CM < 1 || cfg.CM > 4) cfg.CM = 1;
  // Runs after the general range check: on a PCjr a CM of 3 passes that one and becomes 1 here.
  if (pcjr && cfg.CM > 2) cfg.CM = 1;

  NormalizeSpeeds(cfg);

  // A negative SB (32768 and more cut to 16 bits) never blanks, as 0 does.
  derived.blankTimeout = cfg.SB > 0 ? static_cast<std::int32_t>(cfg.SB) * 6000 : 0;
  core::RestartBlanker();
  capture::CloseLog();
  emulation::ResetRegion();

  Clamp<std::int16_t>(cfg.CL, 8, 256);
  Clamp<std::int16_t>(cfg.MX, 4, 255);
}

}  // namespace zx::config
