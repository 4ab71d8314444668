/*
 * Holds the default tables of a new settings record and the process-wide instances that loading
 * and saving work on. Scalar defaults come from the member initialisers in the header; the
 * constructor body adds the protocol rows and result codes.
 */
#include "config/config_record.h"

namespace zx::config {

namespace {

ProtocolRow Row(char menu, char batch, char twoWay, char overlay, const char* bat, const char* name) {
  return ProtocolRow{menu, batch, twoWay, overlay, bat, name};
}

}  // namespace

ConfigRecord::ConfigRecord() {
  ExternalProtocolTable[0] = Row('J', 'N', 'N', 'N', "JM", "Jmodem");
  ExternalProtocolTable[1] = Row('K', 'Y', 'N', 'N', "KR", "Kermit");
  ExternalProtocolTable[2] = Row('Z', 'Y', 'N', 'N', "ZM", "Zmodem");
  ExternalProtocolTable[3] = Row('G', 'Y', 'N', 'N', "YG", "Ymodem-G");
  ExternalProtocolTable[4] = Row('I', 'Y', 'Y', 'Y', "BI", "BiModem");
  // The unused rows 5..14 get a blank menu character, which marks them empty.
  for (int row = 5; row < kProtocolRows; ++row) ExternalProtocolTable[row] = Row(' ', ' ', ' ', ' ', "  ", "");

  // Each text includes its own code, so row 5 is saved as "RC=5,5,CONNECT 1200" and loads back
  // unchanged.
  ResultCodeTable = {"0,OK",           "1,CONNECT",           "2,RING",
                     "3,NO CARRIER",   "4,ERROR",             "5,CONNECT 1200",
                     "6,NO DIAL TONE", "7,BUSY",              "8,NO ANSWER",
                     "9,CONNECT 4800", "10,CONNECT 2400",     "11,RINGING",
                     "12,VOICE",       "13,CONNECT 9600",     "14,CONNECT 4800/ARQ",
                     "15,CONNECT 1200/ARQ", "16,CONNECT 2400/ARQ", "17,CONNECT 9600/ARQ",
                     "18,CONNECT 19200/ARQ"};
}

ConfigRecord settings;
DerivedSettings derived;
std::string configFileName = "ZX.CNF";

}  // namespace zx::config
