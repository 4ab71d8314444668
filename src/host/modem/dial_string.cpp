/*
 * Turns the text after the dial command into pauses plus either a phone number or a network
 * address, and splits such an address into protocol, host and port. ParseDialString classifies the
 * text by its characters and rejects nothing; ParseDialTarget is the step that can fail, on an
 * address ParseHostPort does not accept.
 */
#include "host/modem/dial_string.h"

#include <cctype>

namespace zx::host::modem {
namespace {

bool IsNumberCharacter(char c) {
  const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::isdigit(static_cast<unsigned char>(c)) || u == '*' || u == '#' || u == 'T' || u == 'P' ||
         u == 'W' || u == '@' || u == '!' || u == ',' || u == '-' || u == '(' || u == ')' || u == ' ';
}

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

DialString ParseDialString(std::string_view text) {
  DialString out;
  const auto semicolon = text.find(';');
  if (semicolon != std::string_view::npos) {
    out.stayInCommandMode = true;
    text = text.substr(0, semicolon);
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // One leading T or P picks tone or pulse; neither means anything on a network.
  if (!text.empty() && (std::toupper(static_cast<unsigned char>(text.front())) == 'T' ||
                        std::toupper(static_cast<unsigned char>(text.front())) == 'P'))
    text.remove_prefix(1);
  // Empty text stays a "number" here but has no digit, so it ends with isNumber false and an empty
  // address. "555-12,3" gives number "555123" and one pause.
  bool number = true;
  for (char c : text) number = number && IsNumberCharacter(c);
  bool anyDigit = false;
  for (char c : text) anyDigit = anyDigit || std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#';
  if (number) {
    // Modifiers alone ("ATDTW,") count their pauses and dial nothing.
    out.isNumber = anyDigit;
    for (char c : text) {
      if (c == ',') ++out.pauses;
      if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#') out.number += c;
    }
    return out;
  }
  // A comma is a pause only before the address starts: ",,host" gives two pauses and "host", while
  // a later comma stays in the address.
  for (char c : text) {
    if (c == ',' && out.address.empty())
      ++out.pauses;
    else if (c != ' ')
      out.address += c;
  }
  return out;
}

std::optional<DialTarget> ParseDialTarget(std::string_view address) {
  DialTarget out;
  if (StartsWithNoCase(address, "raw:")) {
    out.telnet = false;
    address.remove_prefix(4);
  } else if (StartsWithNoCase(address, "telnet:")) {
    address.remove_prefix(7);
  }
  // Without a prefix telnet stays true; "raw:host" also gets port 23 when it names none.
  const auto where = net::ParseHostPort(address, 23);
  if (!where) return std::nullopt;
  out.where = *where;
  return out;
}

}  // namespace zx::host::modem
