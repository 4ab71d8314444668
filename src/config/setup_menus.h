// The setup menus (Alt-I): the Reconfigure menu and its submenus, each a framed list of numbered
// settings edited in place, and what a changed setting needs beyond its new value.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zx::config {

// How an item's value is shown and edited.
enum class ValueKind : std::uint8_t { kText, kNumber, kParity, kSubmenu, kCharacter, kLongNumber, kAbsent };

struct MenuItem {
  const char* label;
  ValueKind kind;
  void* setting;            // std::string, std::int16_t (kNumber, kParity), char or std::int32_t
  int fieldLength;          // characters the input field takes
  void (*submenu)() = nullptr;
  void (*afterEdit)() = nullptr;  // runs after the value was edited
};

struct MenuDescriptor {
  int left, top, right, bottom;  // the window, screen corners
  const char* title;
  std::span<const MenuItem> items;
  int labelWidth;
  int valueWidth;      // columns a value may take when another column lies to its right
  int rowsPerColumn;
  const char* prompt;  // shown two lines under the list
  int firstRow = 2;    // the row of the first item (under a blank line)
  void (*decorate)() = nullptr;  // draws what the menu shows beside its list
  // A menu whose lines are not label and value: its own line text and its own editor.
  std::string (*line)(int index) = nullptr;
  void (*edit)(int index) = nullptr;
};

// Kept while the Reconfigure menu runs (and read by ApplyReconfigure).
extern bool anythingChosen;
extern bool portChosen;
extern bool coloursChosen;

// Runs the menu of `menu` until Esc; true when an item was edited or a submenu opened.
bool RunMenu(const MenuDescriptor& menu);
// The line of item `index` (0-based) as the menu shows it: " %2d. ", the label, the value.
std::string ItemLine(const MenuDescriptor& menu, int index);

// Runs the Reconfigure menu and its submenus; when anything was chosen, normalises the settings,
// redraws the screen for new colours and writes ZX.CNF. Returns 0 (the menu ends on Esc).
int ReconfigureMenu();
// The changes that need more than a new value: on-line colours, the port, the transfer buffers.
void ApplyReconfigure();
// The attribute of the on-line colours FG and BG; after they changed, RedrawForColours recolours the
// terminal area and the status line that show the old one.
std::uint8_t OnlineAttribute();
void RedrawForColours(std::uint8_t oldAttribute);

// The submenus, for the tests and the menus of other modules.
void BaudRatesMenu();
void ExternalProtocolsMenu();
void AsciiMacrosMenu();
void PathNamesMenu();
void PrefixesMenu();
void ScreenColorsMenu();
void MiscellaneousMenu();
void FlowOptionsMenu();
void LanSetupMenu();
void ResultCodesMenu();
void NonHayesMenu();

}  // namespace zx::config
