// The settings record: every user-adjustable setting, named by its two-letter key in ZX.CNF, the tables
// kept inside it, the values derived from it, and the process-wide instances.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zx::config {

// Longest text each kind of setting keeps; longer values are cut when a file is loaded.
constexpr std::size_t kFlagMax = 5;
constexpr std::size_t kModemCommandMax = 21;  // PR PO HU SY SN HN HY AS
constexpr std::size_t kInitCommandMax = 41;   // MI
constexpr std::size_t kEnqMax = 41;           // EQ
constexpr std::size_t kShortTextMax = 5;      // VT SO DM PC EL
constexpr std::size_t kBaseNameMax = 13;      // KY PD
constexpr std::size_t kPathMax = 61;          // DP UP TP SP CP LO LR
constexpr std::size_t kNodeNameMax = 9;       // LD
constexpr std::size_t kResultCodeMax = 40;
constexpr std::size_t kDialIndicatorMax = 30;
constexpr std::size_t kNonHayesMax = 15;
constexpr std::size_t kBatNameMax = 2;
constexpr std::size_t kProtocolNameMax = 14;

constexpr int kProtocolRows = 15;
constexpr int kResultCodeRows = 19;
constexpr int kDialIndicators = 6;
constexpr int kSpeedSlots = 9;
constexpr int kFormatSlots = 8;

// Row letters of the external protocol rows in ZX.CNF (keys E0..EF; there is no ED row).
constexpr char kProtocolRowLetters[] = "0123456789ABCEF";
// Indicator characters of the dial indicator texts, in table order (keys PF P+ P* P! P? P&).
constexpr char kDialIndicatorChars[] = "-+*!?&";

// One external protocol row. A row whose menu character is not a letter or digit is empty.
struct ProtocolRow {
  char menuChar = ' ';   // key that selects the protocol in the transfer menu
  char batch = ' ';      // Y/N: batch transfer
  char twoWay = ' ';     // Y/N
  char overlay = ' ';    // Y/N: needs the /V:E option
  std::string batFile;   // two-character name of the batch file that runs it
  std::string name;      // protocol name

  bool operator==(const ProtocolRow&) const = default;
};

struct ConfigRecord {
  // Serial line and modem.
  std::int16_t CM = 1;      // serial port number
  std::int16_t ST = 1;      // stop bits
  std::int16_t DA = 8;      // data bits
  std::int16_t PA = 0;      // parity: 0 None, 1 Even, 2 Odd, 3 Mark
  std::int32_t BA = 1200;   // default line speed
  std::int32_t LB = 300;    // minimum line speed
  std::int32_t MB = 19200;  // maximum line speed
  std::int16_t XO = 17;     // XON character code
  std::int16_t XF = 19;     // XOFF character code
  std::string CS = "FALSE";  // CTS flow control
  std::string RS = "FALSE";  // RTS flow control during disk writes
  std::string FD = "FALSE";  // fixed DTE speed
  std::string SR = "FALSE";  // strip bit 7 of received characters
  std::string FC = "FALSE";  // carrier forced
  std::int16_t CT = 60;      // carrier timeout, seconds
  std::int16_t RT = 90;      // seconds until redial
  std::string AR = "TRUE";   // auto redial on BUSY
  std::int16_t BL = 250;     // BREAK length, ms
  std::int16_t TL = 1000;    // pause for each ~ in a modem command, ms
  std::string PR = "ATDT";   // dial prefix
  std::string PO = "|~";     // dial postfix
  std::string MI = "AT V1 Q0 E0 X1 S0=0 S2=43|";  // modem initialisation
  std::string HU = "~+++~ATH|";                   // hang-up
  std::string SY;            // speaker on
  std::string SN;            // speaker off
  std::string HN = "ATH1|";  // off hook
  std::string HY = "ATH0|";  // on hook
  std::string AS = "ATA|";   // answer (kept, not used)

  // Terminal, screen and keyboard.
  std::string VT = "FALSE";  // emulation choice
  std::string LF = "FALSE";  // auto linefeed
  std::string AW = "TRUE";   // auto line wrap
  std::string EQ;            // ENQ answer-back
  std::string MM = "TRUE";   // play music from the line
  std::string WN = "FALSE";  // stop the window whistle
  std::string EW = "FALSE";  // exploding windows
  std::string SO = "MIXED";  // BIOS video: TRUE, FALSE or MIXED
  std::string BK = "TRUE";   // BIOS keyboard
  std::string BS = "FALSE";  // swap BackSpace and Del
  std::int16_t SB = 0;       // minutes until the screen blanks, 0 never
  std::string DM = "FAST";   // disk option FAST or SLOW
  std::string CK = "TRUE";   // check free space before a download
  std::int16_t CL = 16;      // capture buffer, KB
  std::int16_t MX = 8;       // 128-byte transfer buffers
  std::string LG = "FALSE";  // keep a log file
  std::string PG = "FALSE";  // paginate printer output
  std::int16_t LP = 60;      // lines per printed page

  // ASCII transmit and macros.
  std::string PC;            // line pacing character
  std::string EL = "CR";     // end of line: LF, CR or CRLF
  std::int16_t ED = 0;       // pause after each line, ms
  std::int16_t AD = 0;       // pause after each character, ms
  std::string AE = "FALSE";  // local echo
  std::string BP = "FALSE";  // pad empty lines with a blank
  std::int16_t MD = 0;       // pause between macro characters, ms
  char CC = ';';             // macro comment character
  std::string KY = "ZX";     // macro file base name

  // Paths and files.
  std::string DP;            // phone directory path
  std::string PD = "ZX";     // phone directory base name
  std::string UP;            // upload directory
  std::string TP;            // download directory
  std::string SP;            // script directory
  std::string CP;            // capture directory
  std::string LO;            // log file path
  std::int16_t LN = 0;       // LAN node number
  std::string LD;            // LAN node name
  std::string LR;            // directory of the LAN node file

  // Colours (colour-screen defaults; InitDefaults gives the monochrome ones).
  std::int16_t FG = 7, BG = 0;   // on-line text
  std::int16_t WF = 2, WB = 0;   // window text
  std::int16_t WR = 1, WS = 0;   // window frame
  std::int16_t WU = 14, WV = 4;  // window title
  std::int16_t HF = 14, HB = 0;  // highlighted option
  std::int16_t OF = 6, OB = 0;   // other options
  std::int16_t TF = 3, TB = 6;   // status line
  std::int16_t DU = 11, DV = 0;  // phone directory highlight
  std::int16_t CR = 11;          // chat mode, remote text
  std::int16_t CF = 2;           // chat mode, local text

  // Tables.
  std::array<ProtocolRow, kProtocolRows> ExternalProtocolTable{};  // keys E0..EF
  std::array<std::string, kResultCodeRows> ResultCodeTable{};       // key RC
  std::array<std::string, kDialIndicators> DialIndicatorTable{};    // keys PF P+ P* P! P? P&
  std::array<std::string, kSpeedSlots> NonHayesSpeedCommands{};     // keys S2..S9, S1
  std::array<std::string, kFormatSlots> NonHayesFormatCommands{};   // keys P0..P7

  ConfigRecord();
  bool operator==(const ConfigRecord&) const = default;
};

// Values recomputed from the record (NormalizeSettings, and emulationMode whenever VT is loaded or edited).
struct DerivedSettings {
  bool autoLinefeed = false;        // LF
  bool stripHighBit = false;        // SR
  bool autoWrap = true;             // AW
  bool swapBackspace = false;       // BS
  bool directVideo = false;         // SO
  std::uint8_t emulationMode = 0;   // VT: 0 ANSI, 1 VT100, 2 VT52
  std::int32_t blankTimeout = 0;    // SB in hundredths of a second
  std::uint8_t dataFormatIndex = 4; // DA/PA, set when the port is opened (DataFormatIndex)

  bool operator==(const DerivedSettings&) const = default;
};

// Process-wide state.
extern ConfigRecord settings;
extern DerivedSettings derived;
extern std::string configFileName;  // the name given to the last LoadConfig, initially "ZX.CNF"

}  // namespace zx::config
