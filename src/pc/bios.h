// The BIOS services the program calls: video (INT 10h), keyboard (INT 16h), printer (INT 17h), and the
// data area at 0040:0000.
#pragma once

#include <cstdint>

namespace zx::pc::bios {

constexpr std::uint16_t kDataSegment = 0x0040;
namespace bda {  // offsets in the BIOS data area
constexpr std::uint16_t kComPorts = 0x00, kShiftFlags = 0x17, kKeyHead = 0x1A, kKeyTail = 0x1C,
                        kKeyBufferStart = 0x1E, kKeyBufferEnd = 0x3E, kVideoMode = 0x49, kColumns = 0x4A,
                        kCursorPos = 0x50, kCursorShape = 0x60, kActivePage = 0x62, kCrtcPort = 0x63,
                        kRows = 0x84;
}
constexpr std::uint16_t kModelSegment = 0xF000, kModelOffset = 0xFFFE;
constexpr std::uint8_t kModelAt = 0xFC, kModelPcJr = 0xFD;  // the model byte at F000:FFFE
constexpr std::uint16_t kColourSegment = 0xB800, kMonoSegment = 0xB000;

// INT 10h.
void SetVideoMode(std::uint8_t mode);                                    // 00h
void SetCursorShape(std::uint8_t start, std::uint8_t end);               // 01h; start 0x20 hides it
void SetCursorPosition(int column, int row);                             // 02h, 0-based
void GetCursorPosition(int& column, int& row);                           // 03h
void ScrollUp(int lines, std::uint8_t attr, int left, int top, int right, int bottom);    // 06h
void ScrollDown(int lines, std::uint8_t attr, int left, int top, int right, int bottom);  // 07h
std::uint16_t ReadCharAttr();                                            // 08h: attr << 8 | char
void WriteCharAttr(std::uint8_t ch, std::uint8_t attr, int count);       // 09h
void WriteChar(std::uint8_t ch, int count);                              // 0Ah
void Teletype(std::uint8_t ch);                                          // 0Eh
std::uint8_t GetVideoMode();                                             // 0Fh
std::uint16_t VideoSegment();  // B800 or B000 by the mode

// INT 16h.
std::uint16_t ReadKey();     // 00h: waits; scan code << 8 | character
bool KeyAvailable();         // 01h
std::uint8_t ShiftFlags();   // 02h

// The key ring itself, as a program that hooks INT 09h or reads the ring directly uses it. Each call is
// one critical section; none is a service point.
bool KeyRingPut(std::uint16_t word);   // false when the ring is full (the key is dropped)
bool KeyRingTake(std::uint16_t& word);  // false when the ring is empty
bool KeyRingEmpty();

// INT 17h, printer 0 (LPT1). Returns the status byte.
std::uint8_t PrintChar(std::uint8_t ch);
std::uint8_t PrinterStatus();

std::uint8_t ModelByte();

}  // namespace zx::pc::bios
