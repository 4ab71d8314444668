// Function-key macros (48 texts in KY.KEY in the program directory) and recorded keyboard macros (.MAC
// files), both played through one macro buffer that the key reader drains before the keyboard.
#pragma once

#include <string>
#include <string_view>

#include "screen/keyboard.h"

namespace zx::capture {

constexpr int kMacroSlots = 48;
constexpr int kSlotLoaded = 73;  // characters kept from the file
constexpr int kSlotEdited = 72;  // characters the editor's field holds

// Puts the next key of a playing macro or keyboard-macro file into `key` (left empty when none plays).
void NextMacroKey(screen::KeyBuffer& key);
bool KeyMacroFilePlaying();
void StopKeyMacroFile();
// Every key the reader delivers: written to the .MAC file while recording; Enter or Esc typed while a
// macro waits at {?} lets it go on or abandons it.
void RecordKey(const screen::KeyBuffer& key);
// F1..F12 with their shifts (number 0..47) start that key's macro text; false when the key has none
// (nothing plays; the key stays an extended key that no command uses).
bool StartFunctionKeyMacro(int number);
// The ENQ answer-back text (setting EQ), played as macro text straight to the line.
void PlayAnswerBack(const char* text);

// Text not empty: it plays; otherwise slot (k, s) (k 1..12, s 0, 10, 20, 30), or slot k when s is -1.
void PlayMacro(int k, int s, std::string_view text);
// A macro is being played or waits at {?}.
bool MacroPending();

// Clears the slots and reads KY.KEY (creating it with 48 empty lines when it is missing).
void LoadMacroFile();
// Writes KY.KEY when a slot was changed.
void SaveMacroFile();
std::string MacroSlot(int slot);
void SetMacroSlot(int slot, std::string_view text);
// Slot of key k (1..12) in the set that starts at s (0, 10, 20, 30).
int SlotOf(int k, int s);

// Alt-M: the editor; Alt->: start recording; Alt-.: stop recording; Alt-<: play a .MAC file.
void EditFunctionKeys();
void StartRecording();
void StopRecording();
void StartPlayback();
bool Recording();
// The recording and playback files closed (at exit).
void CloseKeyMacroFiles();

// The directory entry dialed last, for %N1, %N2 and %P (the dialer tells it here).
void NoteDialedEntry(std::string_view firstName, std::string_view secondName, std::string_view password);

// Back to the state at program start.
void ResetMacros();

}  // namespace zx::capture
