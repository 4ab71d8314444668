// Shared by the settings tests and the fuzz entry point: the first-run file line by line, an in-memory
// file layer and the invariants a loaded record keeps whatever the file held.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_defaults.h"
#include "config/config_file.h"
#include "config/config_record.h"
#include "config/config_text.h"
#include "config/normalize_settings.h"

namespace zx::config::testing {

// The file a first run writes, with the program directory C:\ZX.
inline std::vector<std::string> FirstRunLines() {
  std::vector<std::string> lines = {
      "CM=1", "ST=1", "DA=8", "PA=0", "SR=FALSE", "BA=1200", "LB=300", "MB=19200", "CS=FALSE", "RS=FALSE",
      "CL=16", "P0=", "P1=", "P2=", "P3=", "P4=", "P5=", "P6=", "P7=", "S2=", "S3=", "S4=", "S5=", "S6=",
      "S7=", "S8=", "S9=", "S1=", "PR=ATDT", "HU=~+++~ATH|", "PF=", "P+=", "P*=", "P!=", "P?=", "P&=",
      "PO=|~", "MI=AT V1 Q0 E0 X1 S0=0 S2=43|", "SY=", "SN=", "RT=90", "HY=ATH0|", "HN=ATH1|", "FC=FALSE",
      "AR=TRUE", "CT=60", "DP=C:\\ZX", "TP=", "UP=", "SP=", "LN=0", "LD=", "LR=",
      "E0=J,N,N,N,JM,Jmodem", "E1=K,Y,N,N,KR,Kermit", "E2=Z,Y,N,N,ZM,Zmodem", "E3=G,Y,N,N,YG,Ymodem-G",
      "E4=I,Y,Y,Y,BI,BiModem"};
  for (char row : std::string_view("56789ABCEF")) lines.push_back(std::string("E") + row + "= , , , ,  ,");
  const std::vector<std::string> tail = {
      "LF=FALSE", "LO=C:\\ZX", "TL=1000", "BL=250", "CP=C:\\ZX", "XO=17", "XF=19", "VT=FALSE", "EW=FALSE",
      "WN=FALSE", "SO=MIXED", "BK=TRUE", "FG=7", "BG=0", "CC=;", "MX=8", "PC=", "EL=CR", "BP=FALSE", "WF=2",
      "WB=0", "WR=1", "WS=0", "WU=14", "WV=4", "DU=11", "DV=0", "CR=11", "CF=2", "HF=14", "HB=0", "OF=6",
      "OB=0", "TF=3", "TB=6", "LG=FALSE", "AD=0", "AE=FALSE", "MD=0", "ED=0", "PD=ZX", "DM=FAST",
      "FD=FALSE", "MM=TRUE", "EQ=", "LP=60", "KY=ZX", "BS=FALSE", "AW=TRUE", "CK=TRUE", "SB=0", "AS=ATA|",
      "PG=FALSE", "RC=0,0,OK", "RC=1,1,CONNECT", "RC=2,2,RING", "RC=3,3,NO CARRIER", "RC=4,4,ERROR",
      "RC=5,5,CONNECT 1200", "RC=6,6,NO DIAL TONE", "RC=7,7,BUSY", "RC=8,8,NO ANSWER",
      "RC=9,9,CONNECT 4800", "RC=10,10,CONNECT 2400", "RC=11,11,RINGING", "RC=12,12,VOICE",
      "RC=13,13,CONNECT 9600", "RC=14,14,CONNECT 4800/ARQ", "RC=15,15,CONNECT 1200/ARQ",
      "RC=16,16,CONNECT 2400/ARQ", "RC=17,17,CONNECT 9600/ARQ", "RC=18,18,CONNECT 19200/ARQ"};
  lines.insert(lines.end(), tail.begin(), tail.end());
  return lines;
}

inline std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Files by name; names in `unreadable` fail to read, and writes fail while `writesFail` is set.
class FakeConfigFiles : public ConfigFileIo {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> unreadable;
  bool writesFail = false;
  std::vector<std::string> writes;  // names, in order

  ReadResult Read(const std::string& name, std::string& text) override {
    if (unreadable.count(name)) return ReadResult::Failed;
    const auto it = files.find(name);
    if (it == files.end()) return ReadResult::Missing;
    text = it->second;
    return ReadResult::Read;
  }
  bool Write(const std::string& name, std::string_view text) override {
    writes.push_back(name);
    if (writesFail) return false;
    files[name] = std::string(text);
    return true;
  }
};

// Empty when the record keeps every text within its length and free of line ends and NULs; else the
// first text that breaks the rule.
inline std::string InvariantViolation(const ConfigRecord& c) {
  struct Text {
    const char* what;
    const std::string& text;
    std::size_t max;
  };
  std::vector<Text> texts = {
      {"CS", c.CS, 5}, {"RS", c.RS, 5}, {"FD", c.FD, 5}, {"SR", c.SR, 5}, {"FC", c.FC, 5}, {"AR", c.AR, 5},
      {"LF", c.LF, 5}, {"AW", c.AW, 5}, {"MM", c.MM, 5}, {"WN", c.WN, 5}, {"EW", c.EW, 5}, {"BK", c.BK, 5},
      {"BS", c.BS, 5}, {"CK", c.CK, 5}, {"LG", c.LG, 5}, {"PG", c.PG, 5}, {"AE", c.AE, 5}, {"BP", c.BP, 5},
      {"PR", c.PR, 21}, {"PO", c.PO, 21}, {"MI", c.MI, 41}, {"HU", c.HU, 21}, {"SY", c.SY, 21},
      {"SN", c.SN, 21}, {"HN", c.HN, 21}, {"HY", c.HY, 21}, {"AS", c.AS, 21}, {"VT", c.VT, 5},
      {"EQ", c.EQ, 41}, {"SO", c.SO, 5}, {"DM", c.DM, 5}, {"PC", c.PC, 5}, {"EL", c.EL, 5},
      {"KY", c.KY, 13}, {"PD", c.PD, 13}, {"LD", c.LD, 9}, {"DP", c.DP, 61}, {"UP", c.UP, 61},
      {"TP", c.TP, 61}, {"SP", c.SP, 61}, {"CP", c.CP, 61}, {"LO", c.LO, 61}, {"LR", c.LR, 61}};
  for (const std::string& t : c.ResultCodeTable) texts.push_back({"RC", t, 40});
  for (const std::string& t : c.DialIndicatorTable) texts.push_back({"dial indicator", t, 30});
  for (const std::string& t : c.NonHayesSpeedCommands) texts.push_back({"speed command", t, 15});
  for (const std::string& t : c.NonHayesFormatCommands) texts.push_back({"format command", t, 15});
  for (const ProtocolRow& row : c.ExternalProtocolTable) {
    texts.push_back({"protocol BAT name", row.batFile, 2});
    texts.push_back({"protocol name", row.name, 14});
  }
  for (const Text& t : texts) {
    if (t.text.size() > t.max) return std::string(t.what) + " too long";
    if (t.text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return std::string(t.what) + " holds a line end or NUL";
    }
  }
  for (const ProtocolRow& row : c.ExternalProtocolTable) {
    for (char ch : {row.menuChar, row.batch, row.twoWay, row.overlay}) {
      if (ch == '\0' || ch == '\r' || ch == '\n') return "protocol row holds a line end or NUL";
    }
  }
  return "";
}

// Empty when text is a well-formed ZX.CNF as written: the fixed number of lines, each ending in CR LF,
// no NUL and no CR or LF elsewhere.
inline std::string FormatViolation(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') return "NUL in the file";
    if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return "CR without LF";
      ++lines;
      ++i;
    } else if (c == '\n') {
      return "LF without CR";
    }
  }
  if (!text.empty() && text.back() != '\n') return "last line without CR LF";
  if (lines != FirstRunLines().size()) return "wrong number of lines: " + std::to_string(lines);
  return "";
}

// Loads input over the defaults and checks what must hold for any input: the record keeps its limits,
// it is written as a well-formed file, writing what was read back is stable, and a normalised record
// comes back unchanged from its file. Empty when all holds.
inline std::string LoadPropertyViolation(std::string_view input) {
  ConfigRecord defaults;
  InitDefaults(defaults, DefaultPaths{"C:\\ZX", "", false, false});
  ConfigRecord cfg = defaults;
  DerivedSettings derived;
  ApplyConfigText(cfg, input, derived);
  if (derived.emulationMode > 2) return "emulation mode out of range";
  if (std::string v = InvariantViolation(cfg); !v.empty()) return "loaded: " + v;
  const std::string text = FormatConfigText(cfg);
  if (std::string v = FormatViolation(text); !v.empty()) return "written: " + v;

  ConfigRecord again = defaults;
  ApplyConfigText(again, text, derived);
  if (FormatConfigText(again) != text) return "writing what was read back is not stable";

  NormalizeSettings(cfg, derived, false);
  if (std::string v = InvariantViolation(cfg); !v.empty()) return "normalised: " + v;
  ConfigRecord reloaded = defaults;
  ApplyConfigText(reloaded, FormatConfigText(cfg), derived);
  if (!(reloaded == cfg)) return "a normalised record does not come back from its file";
  return "";
}

}  // namespace zx::config::testing
