// ASCII file transmit: a text file sent line by line as if it were typed, paced by the settings of the
// "ASCII Xmit & Macros" menu (line and character delays, line ending, a pacing prompt, echo, padding).
#pragma once

#include <string>
#include <string_view>

namespace zx::capture {

// Sends the file; an empty name asks for one. Returns 0 when the file was sent to its end, 1 when it
// was cancelled or could not be opened, 2 when the user or a lost carrier stopped it.
int TransmitAsciiFile(std::string_view name);
bool Transmitting();

// What the settings ask for: the character awaited after each line (-1: none) and the line ending.
int PaceChar(const std::string& pc);
std::string LineEnd(const std::string& el);

}  // namespace zx::capture
