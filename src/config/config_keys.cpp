/*
 * Maps a two-letter key to the setting it stands for, through one constant table that serves both
 * loading and saving. Each entry holds a pointer to a member of ConfigRecord rather than an
 * address, so the same table works on whichever record the caller supplies. The small constexpr
 * builders fill in the one pointer or slot that belongs to the entry's kind; users must switch on
 * the kind first, because the other pointers stay null.
 */
#include "config/config_keys.h"

#include <array>

namespace zx::config {

namespace {

using R = ConfigRecord;

// The array reference takes exactly two letters and the closing NUL, so a literal of another
// length does not compile. Values are positional: the order must follow the members of NamedKey.
constexpr NamedKey I16(const char (&k)[3], std::int16_t R::*m) { return {{k[0], k[1], 0}, KeyKind::Int16, 0, m}; }
constexpr NamedKey I32(const char (&k)[3], std::int32_t R::*m) {
  return {{k[0], k[1], 0}, KeyKind::Int32, 0, nullptr, m};
}
// max is the longest text kept on loading; the two nullptrs skip the int16 and int32 members.
constexpr NamedKey Txt(const char (&k)[3], std::string R::*m, std::size_t max) {
  return {{k[0], k[1], 0}, KeyKind::Text, max, nullptr, nullptr, m};
}
// Flags are kept as text, not bool; kFlagMax is 5, just enough for "FALSE".
constexpr NamedKey Flag(const char (&k)[3], std::string R::*m) { return Txt(k, m, kFlagMax); }
constexpr NamedKey Chr(const char (&k)[3], char R::*m) {
  return {{k[0], k[1], 0}, KeyKind::Char, 0, nullptr, nullptr, nullptr, m};
}
// Holds an index instead of a member pointer, since the six texts are elements of one array: "P*"
// has slot 2 and addresses DialIndicatorTable[2].
constexpr NamedKey Dial(const char (&k)[3], int slot) {
  return {{k[0], k[1], 0}, KeyKind::DialIndicator, kDialIndicatorMax, nullptr, nullptr, nullptr, nullptr, slot};
}

// The array's size is deduced from the entries. A key added here is loaded at once, but it is
// saved only if it also stands in one of the key lists of FormatConfigText.
constexpr std::array kNamedKeys = {
    // Numbers kept in 16 bits.
    I16("XO", &R::XO), I16("XF", &R::XF), I16("ST", &R::ST), I16("DA", &R::DA), I16("PA", &R::PA),
    I16("BL", &R::BL), I16("TL", &R::TL), I16("RT", &R::RT), I16("CT", &R::CT), I16("LN", &R::LN),
    I16("CM", &R::CM), I16("CL", &R::CL), I16("FG", &R::FG), I16("BG", &R::BG), I16("MX", &R::MX),
    I16("WF", &R::WF), I16("WS", &R::WS), I16("WU", &R::WU), I16("WV", &R::WV), I16("DU", &R::DU),
    I16("DV", &R::DV), I16("WB", &R::WB), I16("HF", &R::HF), I16("HB", &R::HB), I16("OF", &R::OF),
    I16("TB", &R::TB), I16("AD", &R::AD), I16("MD", &R::MD), I16("ED", &R::ED), I16("SB", &R::SB),
    I16("TF", &R::TF), I16("LP", &R::LP), I16("WR", &R::WR), I16("CR", &R::CR), I16("CF", &R::CF),
    I16("OB", &R::OB),
    // Speeds.
    I32("BA", &R::BA), I32("MB", &R::MB), I32("LB", &R::LB),
    // Flags.
    Flag("CS", &R::CS), Flag("RS", &R::RS), Flag("FD", &R::FD), Flag("SR", &R::SR), Flag("FC", &R::FC),
    Flag("AR", &R::AR), Flag("LF", &R::LF), Flag("AW", &R::AW), Flag("MM", &R::MM), Flag("WN", &R::WN),
    Flag("EW", &R::EW), Flag("BK", &R::BK), Flag("BS", &R::BS), Flag("CK", &R::CK), Flag("LG", &R::LG),
    Flag("PG", &R::PG), Flag("AE", &R::AE), Flag("BP", &R::BP),
    // Modem commands.
    Txt("PR", &R::PR, kModemCommandMax), Txt("PO", &R::PO, kModemCommandMax), Txt("MI", &R::MI, kInitCommandMax),
    Txt("HU", &R::HU, kModemCommandMax), Txt("SY", &R::SY, kModemCommandMax), Txt("SN", &R::SN, kModemCommandMax),
    Txt("HN", &R::HN, kModemCommandMax), Txt("HY", &R::HY, kModemCommandMax), Txt("AS", &R::AS, kModemCommandMax),
    // Other texts.
    Txt("VT", &R::VT, kShortTextMax), Txt("EQ", &R::EQ, kEnqMax), Txt("SO", &R::SO, kShortTextMax),
    Txt("DM", &R::DM, kShortTextMax), Txt("PC", &R::PC, kShortTextMax), Txt("EL", &R::EL, kShortTextMax),
    Txt("KY", &R::KY, kBaseNameMax), Txt("PD", &R::PD, kBaseNameMax), Txt("LD", &R::LD, kNodeNameMax),
    // Paths.
    Txt("DP", &R::DP, kPathMax), Txt("UP", &R::UP, kPathMax), Txt("TP", &R::TP, kPathMax),
    Txt("SP", &R::SP, kPathMax), Txt("CP", &R::CP, kPathMax), Txt("LO", &R::LO, kPathMax),
    Txt("LR", &R::LR, kPathMax),
    // Single character.
    Chr("CC", &R::CC),
    // Dial indicator texts, in the order of "-+*!?&".
    Dial("PF", 0), Dial("P+", 1), Dial("P*", 2), Dial("P!", 3), Dial("P?", 4), Dial("P&", 5),
};

}  // namespace

// Linear search. The size test comes first so that key[1] exists; the entry returned lives as long
// as the program. On nullptr the loader goes on to the key families and the saver skips the key.
const NamedKey* FindNamedKey(std::string_view key) {
  if (key.size() != 2) return nullptr;
  for (const NamedKey& entry : kNamedKeys) {
    if (entry.key[0] == key[0] && entry.key[1] == key[1]) return &entry;
  }
  return nullptr;
}

}  // namespace zx::config
