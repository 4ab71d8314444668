// Writing the record as ZX.CNF text, in the key order existing files have.
#include <string>

#include "config/config_keys.h"
#include "config/config_text.h"

namespace zx::config {

namespace {

// The three key lists fix the order of the named lines only; the slots, protocol rows and result
// codes are written between and after them by FormatConfigText.
constexpr const char* kHeadKeys[] = {"CM", "ST", "DA", "PA", "SR", "BA", "LB", "MB", "CS", "RS", "CL"};

constexpr const char* kModemKeys[] = {"PR", "HU", "PF", "P+", "P*", "P!", "P?", "P&", "PO", "MI", "SY",
                                      "SN", "RT", "HY", "HN", "FC", "AR", "CT", "DP", "TP", "UP", "SP",
                                      "LN", "LD", "LR"};

constexpr const char* kTailKeys[] = {
    "LF", "LO", "TL", "BL", "CP", "XO", "XF", "VT",                                            //
    "EW", "WN", "SO", "BK",                                                                    //
    "FG", "BG", "CC", "MX", "PC", "EL", "BP", "WF", "WB", "WR", "WS", "WU", "WV", "DU", "DV",  //
    "CR", "CF", "HF", "HB",                                                                    //
    "OF", "OB", "TF", "TB", "LG", "AD", "AE", "MD", "ED", "PD", "DM", "FD",                    //
    "MM", "EQ",                                                                                //
    "LP", "KY", "BS", "AW", "CK", "SB", "AS", "PG"};

// Key order of the format slots: P0..P2 are slots 0..2, P3..P5 slots 4..6, then P6 (slot 3) and P7.
constexpr int kFormatSlotOrder[] = {0, 1, 2, 4, 5, 6, 3, 7};
// Runs in step with kFormatSlotOrder: index 3 pairs P3 with slot 4, and index 6 pairs P6 with slot
// 3, as FormatSlotOfKey reads them.
constexpr char kFormatKeyDigits[] = "01234567";
// Key order of the speed slots: S2..S9 are slots 0..7, then S1 (slot 8).
constexpr char kSpeedKeyDigits[] = "234567891";

// A value never carries a line end or a NUL into the file: it would split the line or end the text.
std::string_view LineSafe(std::string_view value) {
  return value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
}

// Replaces with a blank instead of dropping the character, since a protocol row is read back by
// position and a missing one would shift the rest.
char CharSafe(char c) { return (c == '\0' || c == '\r' || c == '\n') ? ' ' : c; }

// A two-letter key and '=' put the value at position 3, where ApplyConfigLine starts reading it.
void PutLine(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += '=';
  out += LineSafe(value);
  out += "\r\n";
}

// Mirrors ApplyNamedKey: the kind decides which member pointer of the entry may be used.
void PutNamed(std::string& out, const ConfigRecord& cfg, const char* key) {
  const NamedKey* entry = FindNamedKey(key);
  if (entry == nullptr) return;
  switch (entry->kind) {
    case KeyKind::Int16:
      PutLine(out, key, std::to_string(cfg.*entry->int16));
      break;
    case KeyKind::Int32:
      PutLine(out, key, std::to_string(cfg.*entry->int32));
      break;
    case KeyKind::Text:
      PutLine(out, key, cfg.*entry->text);
      break;
    case KeyKind::Char:
      // A single char has no closing NUL, so the length is given. A NUL character is cut by
      // LineSafe and written as "CC=", which loads as NUL again.
      PutLine(out, key, std::string_view(&(cfg.*entry->character), 1));
      break;
    case KeyKind::DialIndicator:
      PutLine(out, key, cfg.DialIndicatorTable[entry->slot]);
      break;
  }
}

// N is deduced from the array passed, so the lists can grow without a separate count.
template <std::size_t N>
void PutNamedKeys(std::string& out, const ConfigRecord& cfg, const char* const (&keys)[N]) {
  for (const char* key : keys) PutNamed(out, cfg, key);
}

// Must keep the positions ProtocolRowFrom expects. Row 0 by default gives "J,N,N,N,JM,Jmodem"; an
// empty row gives blanks and commas with nothing after the last comma.
std::string ProtocolRowValue(const ProtocolRow& row) {
  std::string value;
  value += CharSafe(row.menuChar);
  value += ',';
  value += CharSafe(row.batch);
  value += ',';
  value += CharSafe(row.twoWay);
  value += ',';
  value += CharSafe(row.overlay);
  value += ',';
  std::string bat(LineSafe(row.batFile));
  // Padding to two characters keeps the name at position 11 when the batch file name is shorter.
  if (bat.size() < kBatNameMax) bat.resize(kBatNameMax, ' ');
  value += bat;
  value += ',';
  value += LineSafe(row.name);
  return value;
}

}  // namespace

// Builds the whole file in memory from the record alone; derived values are not written. Lines the
// loader did not recognise are not in the record, so they vanish from the file at the next save.
std::string FormatConfigText(const ConfigRecord& cfg) {
  std::string out;
  out.reserve(4096);
  PutNamedKeys(out, cfg, kHeadKeys);
  for (int i = 0; i < kFormatSlots; ++i) {
    // The braces build a two-character string from the family letter and the digit; for i = 3 the
    // line is P3 with the text of slot 4.
    PutLine(out, std::string{'P', kFormatKeyDigits[i]}, cfg.NonHayesFormatCommands[kFormatSlotOrder[i]]);
  }
  for (int slot = 0; slot < kSpeedSlots; ++slot) {
    // Slot order is also file order here: slot 0 is written as S2 and slot 8, the last, as S1.
    PutLine(out, std::string{'S', kSpeedKeyDigits[slot]}, cfg.NonHayesSpeedCommands[slot]);
  }
  PutNamedKeys(out, cfg, kModemKeys);
  for (int row = 0; row < kProtocolRows; ++row) {
    PutLine(out, std::string{'E', kProtocolRowLetters[row]}, ProtocolRowValue(cfg.ExternalProtocolTable[row]));
  }
  PutNamedKeys(out, cfg, kTailKeys);
  for (int row = 0; row < kResultCodeRows; ++row) {
    // The row number goes before the first comma, where ApplyResultCode looks for it; the table
    // text follows with any commas of its own.
    PutLine(out, "RC", std::to_string(row) + "," + std::string(LineSafe(cfg.ResultCodeTable[row])));
  }
  return out;
}

}  // namespace zx::config
