// Terminal-mode commands: one row per extended key. The dispatcher, the Help screen, doorway mode and
// the key names of macros and scripts all read this table; a subsystem's commands are its rows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "screen/keyboard.h"

namespace zx::core {

// What a command did, for the dispatcher.
struct CommandResult {
  enum class Kind : std::uint8_t { kDone, kScreenReplaced, kThenKey };
  Kind kind = Kind::kDone;
  std::uint8_t nextKey = 0;  // with kThenKey: the key code dispatched next

  static constexpr CommandResult Done() { return {}; }
  // The command took over the terminal screen; the caller draws it again.
  static constexpr CommandResult ScreenReplaced() { return {Kind::kScreenReplaced, 0}; }
  static constexpr CommandResult ThenKey(std::uint8_t code) { return {Kind::kThenKey, code}; }
};

// fromHelp: the Help window is open (commands that take over the screen close it first).
using CommandHandler = CommandResult (*)(bool fromHelp);

struct CommandRow {
  enum Flags : std::uint8_t {
    kNone = 0,
    kInDoorway = 1,   // still a command in doorway mode (every other key goes to the line there)
    kLeavesHelp = 2,  // Help closes every window before it runs and ends after it
  };
  std::uint8_t code;         // a screen::keycode
  std::string_view name;     // as the user knows the key: "Alt-Q", "PgUp"
  std::string_view keyName;  // the key's name in macro texts and scripts ("PGUP"), or empty
  CommandHandler handler;
  std::uint8_t flags = kNone;
};

std::span<const CommandRow> CommandTable();
// The row of a key code, or null: a key without a row does nothing.
const CommandRow* FindCommand(std::uint8_t code);
// False while the row's subsystem is not built yet (its handler does nothing).
bool CommandAvailable(std::uint8_t code);

// The key text of a name of macro texts and scripts ("UP", "BS", "^HOME"); false for an unknown name.
bool KeyByName(std::string_view name, screen::KeyBuffer& key);
// The Alt-key code of the macro notation "@c" ('A'..'Z', '0'..'9', '-', '=', '>', '.', '<', '/', ';'), or 0.
std::uint8_t AltKeyCode(char c);

}  // namespace zx::core
