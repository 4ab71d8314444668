/*
 * Turns macro text into keys, one at a time, from function-key slots, a .MAC file or text given
 * directly, and also records keys and edits the slots. NextMacroKey tops up one shared buffer from
 * the playback file and takes a key from it, expanding pauses, key names and % codes on the way.
 * RecordKey resumes text halted by {?} and writes keys to the recording, coding the characters
 * that the player would read as notation. The slot table is loaded from and saved to the .KEY file
 * named by setting KY, and the editor changes it through SetMacroSlot.
 */
#include "capture/macros.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/config_file.h"
#include "config/config_record.h"
#include "core/command_table.h"
#include "core/config_file_io.h"
#include "foundation/file_access.h"
#include "foundation/paths.h"
#include "foundation/reporters.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/input_line.h"
#include "screen/print_marked.h"
#include "screen/questions.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace zx::capture {
namespace {

namespace key = screen::keycode;

constexpr int kBufferMax = 255;
// Counted in cells: with fewer than 32 waiting the buffer is filled to 128, or to 129 when the
// last byte read was a prefix. Both stay under kBufferMax because the played part is dropped
// first.
constexpr int kRefillBelow = 32, kRefillTo = 128;

std::array<std::string, kMacroSlots> macroTable;
// Set by SetMacroSlot and cleared by a load, a reset or a complete save; while it is false
// SaveMacroFile writes nothing.
bool macroModified = false;

struct DialedEntry {
  std::string firstName, secondName, password;
};
// Read at the moment %N1, %N2 or %P is played, so a macro gets the entry noted last.
DialedEntry dialed;

// The text being played. A cell is a character, or a marker standing for the extended-key prefix read
// from a .MAC file (its scan code is the next cell).
class MacroBuffer {
 public:
  enum Kind : std::uint8_t { kPlain = 0, kPrefixEsc = 1, kPrefix224 = 2 };

  // Replaces whatever was being played and cuts the text at 255 characters. All cells are plain
  // here, because key markers come only from a file, through Refill. Empty text is active too,
  // until Next finds nothing in it.
  void Load(std::string_view text) {
    length_ = static_cast<int>(std::min<std::size_t>(text.size(), kBufferMax));
    for (int i = 0; i < length_; ++i) {
      text_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]);
      kind_[static_cast<std::size_t>(i)] = kPlain;
    }
    position_ = 0;
    active = true;
    awaitsInput = false;
  }
  void Clear() {
    length_ = position_ = 0;
    active = awaitsInput = false;
  }
  int Waiting() const { return length_ - position_; }
  // The played part is dropped, so that a file's bytes can follow.
  void DropPlayed() {
    // The two ranges can overlap, hence memmove. Text and kind must move together, or a marker
    // would end up on the wrong cell.
    std::memmove(text_.data(), text_.data() + position_, static_cast<std::size_t>(Waiting()));
    std::memmove(kind_.data(), kind_.data() + position_, static_cast<std::size_t>(Waiting()));
    length_ -= position_;
    position_ = 0;
  }
  void Append(std::uint8_t c, Kind kind) {
    if (length_ >= kBufferMax) return;
    text_[static_cast<std::size_t>(length_)] = c;
    kind_[static_cast<std::size_t>(length_++)] = kind;
  }
  // The text takes the place of the `replaced` cells before the read position.
  void Insert(int replaced, std::string_view text) {
    // With position_ at 2 after %B and 9600 as the new text, at is 0: the unread rest moves to
    // cell 4, the digits fill cells 0 to 3 and reading goes on at 0. The inserted text is
    // therefore read as macro text in its turn.
    const int at = position_ - replaced;
    // The cells free once the replaced ones are gone; a longer text is cut, so that the unread
    // rest is kept whole.
    const int room = kBufferMax - (length_ - replaced);
    const int n = std::clamp(static_cast<int>(text.size()), 0, std::max(room, 0));
    const int rest = length_ - position_;
    std::memmove(text_.data() + at + n, text_.data() + position_, static_cast<std::size_t>(rest));
    std::memmove(kind_.data() + at + n, kind_.data() + position_, static_cast<std::size_t>(rest));
    for (int i = 0; i < n; ++i) {
      text_[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]);
      kind_[static_cast<std::size_t>(at + i)] = kPlain;
    }
    length_ = at + n + rest;
    position_ = at;
  }

  // The next key, or nothing when the text is played out. A "~" pauses, and is written to the .MAC
  // file being recorded so that the pause is kept.
  void Next(screen::KeyBuffer& out, bool recording, int recordHandle) {
    out.Clear();
    // Pauses, replaced codes and names that play nothing leave out empty, so the loop goes on
    // within the same call until a key comes or the text ends or halts.
    while (active && out.empty()) {
      if (position_ >= length_) {
        active = false;
        return;
      }
      const std::size_t at = static_cast<std::size_t>(position_++);
      const std::uint8_t c = text_[at];
      // A marker and the cell behind it make one key: the file bytes 0 and 59 come out as code 59
      // with prefix 27, while 224 and 59 keep the prefix 224. A marker in the last cell gets code
      // 0.
      if (kind_[at] != kPlain) {
        const std::uint8_t code = position_ < length_ ? text_[static_cast<std::size_t>(position_++)] : 0;
        out.SetExtended(code, kind_[at] == kPrefixEsc ? 27 : 224);
      } else if (c == static_cast<std::uint8_t>(config::settings.CC)) {
        // The comment character drops all that is left in the buffer; the next round then finds
        // the text played out.
        position_ = length_;
      } else if (c == '|') {
        out.SetChar(13);
      } else if (c == '~') {
        foundation::DelayUnits(config::settings.TL);
        if (recording) {
          const std::uint8_t tilde = '~';
          pc::dos::Write(recordHandle, {&tilde, 1});
        }
        continue;
      } else if (c == '{') {
        KeyName(out);
      } else if (c == '%') {
        Escape(out);
      } else {
        out.SetChar(c);
      }
    }
    // The pace between keys. It is added after a key was produced, on top of the pauses made by ~.
    if (!out.empty() && config::settings.MD > 0) foundation::DelayUnits(config::settings.MD);
  }

  bool active = false;
  bool awaitsInput = false;

 private:
  // Looks ahead without consuming. The end of the text and a key marker both give -1, so a name or
  // a number stops there instead of running across an extended key.
  int Peek(int ahead) const {
    const int at = position_ + ahead;
    return at < length_ && kind_[static_cast<std::size_t>(at)] == kPlain ? text_[static_cast<std::size_t>(at)] : -1;
  }

  // Entered with position_ just behind the %. A number becomes a character; B, C, N1, N2 and P are
  // replaced in the buffer and leave out empty, so that Next goes on with the new text. Anything
  // else plays the % itself, and what follows it is played as usual.
  void Escape(screen::KeyBuffer& out) {
    const int next = Peek(0);
    const int upper = next < 0 ? -1 : std::toupper(next);
    if (upper >= '0' && upper <= '9') {
      int value = 0;
      while (Peek(0) >= '0' && Peek(0) <= '9') {
        // Kept to 16 bits here, and the low byte is played: %65 gives A, and %321 gives 321 - 256
        // = 65, the same character.
        value = (value * 10 + (Peek(0) - '0')) & 0xFFFF;
        ++position_;
      }
      out.SetChar(static_cast<std::uint8_t>(value & 0xFF));
      return;
    }
    char text[24];
    if (upper == 'B') {
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(serial::port.portRate));
      ++position_;
      Insert(2, text);
      return;
    }
    if (upper == 'C') {
      std::snprintf(text, sizeof text, "%d", serial::portSettings.comPort);
      ++position_;
      Insert(2, text);
      return;
    }
    if (upper == 'N' && (Peek(1) == '1' || Peek(1) == '2')) {
      const bool first = Peek(1) == '1';
      position_ += 2;
      // Three cells are replaced, the %, the N and the digit; the one-letter codes replace two.
      Insert(3, first ? dialed.firstName : dialed.secondName);
      return;
    }
    if (upper == 'P') {
      ++position_;
      Insert(2, dialed.password);
      return;
    }
    out.SetChar('%');
  }

  // Searches the seven cells behind the { for a closing brace, so a name has one to six
  // characters. An empty or longer name, or a missing brace, plays { as a character and the rest
  // follows as text. For {F1} close is 2 and position_ moves on by 3.
  void KeyName(screen::KeyBuffer& out) {
    int close = -1;
    for (int i = 0; i <= 6; ++i) {
      const int c = Peek(i);
      if (c < 0) break;
      if (c == '}') {
        close = i;
        break;
      }
    }
    if (close < 1) {
      out.SetChar('{');
      return;
    }
    std::string name;
    for (int i = 0; i < close; ++i) name += static_cast<char>(std::toupper(Peek(i)));
    position_ += close + 1;
    // Halts the text but keeps its place: RecordKey makes it active again on Enter and discards it
    // on Esc.
    if (name == "?") {
      active = false;
      awaitsInput = true;
      return;
    }
    // Must run before the Alt test for the long names: {@F1} is Alt-F1 here, while {@F} has no
    // number, is refused and becomes Alt-F below.
    if (FunctionKey(name, out)) return;
    if (name.size() == 2 && name[0] == '@' &&
        (std::isalnum(static_cast<unsigned char>(name[1])) || std::strchr(";=-></.", name[1]) != nullptr)) {
      const std::uint8_t code = core::AltKeyCode(name[1]);
      if (code != 0) out.SetExtended(code);
      return;
    }
    core::KeyByName(name, out);  // any other name plays nothing
  }

  static bool FunctionKey(const std::string& name, screen::KeyBuffer& out) {
    std::size_t at = 0;
    int set = 0;  // 0 plain, 1 Shift, 2 Ctrl, 3 Alt
    if (!name.empty() && (name[0] == '$' || name[0] == '^' || name[0] == '@')) {
      set = name[0] == '$' ? 1 : name[0] == '^' ? 2 : 3;
      at = 1;
    }
    if (name.size() < at + 2 || name[at] != 'F') return false;
    int n = 0;
    for (std::size_t i = at + 1; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
      n = n * 10 + (name[i] - '0');
    }
    // A number outside 1 to 12 is no function key, and KeyName goes on to its other lookups.
    if (n < 1 || n > 12) return false;
    static constexpr int kBase[4] = {58, 83, 93, 103};
    // F1 to F10 count up from the base of their set, so {$F3} gives 83 + 3 = 86. F11 and F12 lie
    // in pairs, two codes for each set: {@F12} gives 167 + 6 + 1 = 174.
    const int code = n <= 10 ? kBase[set] + n : 167 + set * 2 + (n - 11);
    out.SetExtended(static_cast<std::uint8_t>(code));
    return true;
  }

  std::array<std::uint8_t, kBufferMax + 1> text_{};
  std::array<std::uint8_t, kBufferMax + 1> kind_{};
  int length_ = 0, position_ = 0;
};

// Shared by function keys, PlayMacro and file playback, so loading a new text replaces what was
// left of the old one.
MacroBuffer buffer;

bool recording = false;
int recordHandle = -1;
bool playingBack = false;
int playbackHandle = -1;

std::string KeyFilePath() { return foundation::ProgramPath((config::settings.KY + ".KEY").c_str()); }

// Closes the file only. Cells already read stay in the buffer and still play, which Refill depends
// on when it reaches the end of the file.
void StopPlaybackFile() {
  if (playbackHandle >= 0) pc::dos::Close(playbackHandle);
  playbackHandle = -1;
  playingBack = false;
}

// Keeps at least a few keys of the .MAC file ahead of the player.
void Refill() {
  if (!playingBack || buffer.Waiting() >= kRefillBelow) return;
  buffer.DropPlayed();
  // A prefix is never left without its scan code behind it.
  for (bool prefix = false; buffer.Waiting() < kRefillTo || prefix;) {
    std::uint8_t c = 0;
    // A failed read counts as the end of the file.
    if (pc::dos::Read(playbackHandle, {&c, 1}) != 1) {
      StopPlaybackFile();
      break;
    }
    // The byte behind a prefix is a scan code whatever its value, so a second 0 or 224 does not
    // start another key.
    prefix = !prefix && (c == 0 || c == 224);
    if (prefix) {
      // The 255 only fills the cell and is not played; Next goes by the kind.
      buffer.Append(255, c == 0 ? MacroBuffer::kPrefixEsc : MacroBuffer::kPrefix224);
    } else {
      buffer.Append(c, MacroBuffer::kPlain);
    }
  }
  buffer.active = buffer.Waiting() > 0;
}

// Keys that RecordKey leaves out. The ranges span several sets at once, from Shift-F1 to Alt-F10
// and from F11 to Alt-F12, so they depend on those codes being adjacent.
bool IsFunctionKeyCode(std::uint8_t code) {
  return (code >= key::kF1 && code <= key::kF10) || (code >= key::kShiftF1 && code <= key::kAltF10) ||
         code == key::kAltPeriod || (code >= key::kF11 && code <= key::kAltF12);
}

void WriteRecorded(std::string_view bytes) {
  pc::dos::Write(recordHandle, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The name typed for a .MAC file, with ".MAC" added and placed in the program directory unless it
// names a path; empty when cancelled.
std::string AskMacroFile(const char* title) {
  screen::WindowOpen(1, 8, 80, 12, title);
  char name[78] = "";
  const bool esc = screen::PromptAndInput("\n Enter Name of Macro File: ", name, 77, 0);
  screen::WindowClose();
  foundation::TrimBlanks(name);
  std::string text = name;
  // Esc cancels even when a name was typed; the callers take an empty result as cancelled.
  if (esc || text.empty()) return {};
  if (text.find('.') == std::string::npos) text += ".MAC";
  if (text.find_first_of("\\/:") == std::string::npos) text = foundation::ProgramPath(text.c_str());
  return text;
}

void CannotAccess(const std::string& path) {
  foundation::ReportCannotAccess(path.c_str());
  screen::KeyBuffer k;
  // Keeps the message up until a key is pressed; the key is thrown away.
  screen::WaitKey(k);
}

}  // namespace

void NextMacroKey(screen::KeyBuffer& key) {
  key.Clear();
  // A key typed during a playback is read first (Esc stops the playback); the file's next key waits
  // for the next call instead of being overwritten by it.
  if (playingBack && screen::KeyPending()) return;
  Refill();
  buffer.Next(key, recording, recordHandle);
  // The cells at hand may have held nothing but pauses or names that play nothing. While the file
  // is still open, a second fill lets this call return a key all the same.
  if (key.empty() && playingBack) {
    Refill();
    buffer.Next(key, recording, recordHandle);
  }
}

bool KeyMacroFilePlaying() { return playingBack; }

// Ends a playback at once: unlike CloseKeyMacroFiles it also drops the cells already read.
void StopKeyMacroFile() {
  StopPlaybackFile();
  buffer.Clear();
}

void RecordKey(const screen::KeyBuffer& key) {
  // This part works whether or not a recording runs. Characters other than Enter and Esc leave the
  // text halted, so an answer of any length can be typed.
  if (buffer.awaitsInput && !key.extended()) {
    if (key.character() == 13) {
      buffer.awaitsInput = false;
      buffer.active = true;
    } else if (key.character() == 27) {
      buffer.Clear();
    }
  }
  if (!recording || key.empty()) return;
  if (key.extended()) {
    if (IsFunctionKeyCode(key.code())) return;
    // A zero byte and the scan code, the form Refill reads. The prefix the key came with is not
    // stored, so it plays back with prefix 27.
    const char bytes[2] = {0, static_cast<char>(key.code())};
    WriteRecorded({bytes, 2});
    return;
  }
  const std::uint8_t c = key.character();
  // Characters the player would take as its own notation are written as their codes.
  if (c == '%' || c == '{' || c == '|' || c == '~' || c == 224 ||
      c == static_cast<std::uint8_t>(config::settings.CC)) {
    // A ~ has code 126 and is written as %126. The 224 is coded as well, because Refill would take
    // the bare byte for a prefix.
    char text[8];
    std::snprintf(text, sizeof text, "%%%d", c);
    WriteRecorded(text);
    return;
  }
  const char one = static_cast<char>(c);
  WriteRecorded({&one, 1});
}

// An unused slot or a number out of range gives false and leaves the text now playing untouched.
bool StartFunctionKeyMacro(int number) {
  if (number < 0 || number >= kMacroSlots || macroTable[static_cast<std::size_t>(number)].empty()) return false;
  buffer.Load(macroTable[static_cast<std::size_t>(number)]);
  return true;
}

// Plays the text to its end before returning, pauses included. A buffer of its own keeps a running
// keyboard macro intact, and its pauses are not recorded. Extended keys are skipped, and {?} ends
// the text because Next then returns no key.
void PlayAnswerBack(const char* text) {
  MacroBuffer answer;
  answer.Load(text);
  for (;;) {
    screen::KeyBuffer k;
    answer.Next(k, false, -1);
    if (k.empty()) break;
    if (!k.extended()) serial::SendText(std::string_view(reinterpret_cast<const char*>(k.bytes), 1));
  }
}

// Here k is the key, 1 to 12, and s is ten times the set. F1 to F10 take slots 0 to 39 and the F11
// and F12 pairs follow: Shift-F3 is 3 + 10 - 1 = 12, plain F11 is 11 + 0 + 29 = 40, Alt-F12 is 12
// + 6 + 29 = 47. The lines of the .KEY file are in this order, so another numbering would move
// saved macros to other keys.
int SlotOf(int k, int s) { return k <= 10 ? k + s - 1 : k + (s / 10) * 2 + 29; }

// Text that is given wins over the numbers, and a negative s means that k is already a slot
// number. Unlike StartFunctionKeyMacro this loads an empty slot too, which ends what was playing.
void PlayMacro(int k, int s, std::string_view text) {
  if (!text.empty()) {
    buffer.Load(text);
    return;
  }
  const int slot = s < 0 ? k : SlotOf(k, s);
  if (slot < 0 || slot >= kMacroSlots) return;
  buffer.Load(macroTable[static_cast<std::size_t>(slot)]);
}

// The three are tested separately because text halted by {?} is inactive but unfinished, and a
// file just opened has no cells in the buffer yet.
bool MacroPending() { return buffer.active || buffer.awaitsInput || playingBack; }

// The lines fill the slots in order, and slots beyond the last line stay empty. When the file
// cannot be opened for reading, one with an empty line for each slot is created and the table
// stays empty.
void LoadMacroFile() {
  for (std::string& slot : macroTable) slot.clear();
  macroModified = false;
  const std::string path = KeyFilePath();
  foundation::TextStream* stream = foundation::OpenTextForRead(path.c_str());
  if (stream == nullptr) {
    const int handle = foundation::CreateFile(path.c_str());
    if (handle < 0) return;
    std::string empty;
    for (int i = 0; i < kMacroSlots; ++i) empty += "\r\n";
    foundation::WriteBlock(handle, reinterpret_cast<const std::uint8_t*>(empty.data()), static_cast<long>(empty.size()));
    foundation::CloseFile(handle, path.c_str());
    return;
  }
  char line[252];
  for (int slot = 0; slot < kMacroSlots; ++slot) {
    if (foundation::ReadTextLine(stream, line, sizeof line) == nullptr) break;
    std::string text(line);  // a NUL in the line ends its text
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() > kSlotLoaded) text.resize(kSlotLoaded);
    macroTable[static_cast<std::size_t>(slot)] = text;
  }
  foundation::CloseText(stream);
}

void SaveMacroFile() {
  if (!macroModified) return;
  const std::string path = KeyFilePath();
  const int handle = foundation::CreateFile(path.c_str());
  // The changes stay marked, so a later save tries again.
  if (handle < 0) return;
  std::string text;
  for (const std::string& slot : macroTable) text += slot + "\r\n";
  const long written =
      foundation::WriteBlock(handle, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<long>(text.size()));
  const int closed = foundation::CloseFile(handle, path.c_str());
  // A file not written whole keeps the changes marked, so that the next save tries again.
  if (written == static_cast<long>(text.size()) && closed >= 0) macroModified = false;
}

std::string MacroSlot(int slot) {
  return slot >= 0 && slot < kMacroSlots ? macroTable[static_cast<std::size_t>(slot)] : std::string();
}

// Marks the table as changed even when the text is the same; a slot out of range is ignored.
void SetMacroSlot(int slot, std::string_view text) {
  if (slot < 0 || slot >= kMacroSlots) return;
  macroTable[static_cast<std::size_t>(slot)] = std::string(text.substr(0, kSlotLoaded));
  macroModified = true;
}

void StartRecording() {
  if (recording) return;
  const std::string path = AskMacroFile("Record Keyboard Macro");
  if (path.empty()) return;
  const int handle = pc::dos::Create(path, 0);
  if (handle < 0) {
    CannotAccess(path);
    return;
  }
  // Set only once the file exists, so a cancelled question or a failed create leaves recording
  // off.
  recordHandle = handle;
  recording = true;
}

void StopRecording() {
  if (!recording) return;
  pc::dos::Close(recordHandle);
  recordHandle = -1;
  recording = false;
  screen::PutText("\nKeyboard Recording Stopped.\n");
}

void StartPlayback() {
  // Ends before the name is asked, so cancelling the question does not bring the old playback
  // back.
  if (playingBack) StopKeyMacroFile();
  const std::string path = AskMacroFile("Playback Keyboard Macro");
  if (path.empty()) return;
  const int handle = pc::dos::Open(path, foundation::SharedMode(pc::dos::mode::kRead));
  if (handle < 0) {
    CannotAccess(path);
    return;
  }
  playbackHandle = handle;
  playingBack = true;
  // Cells left from another macro would otherwise play before the file. The first keys are read by
  // Refill at the next NextMacroKey.
  buffer.Clear();
}

bool Recording() { return recording; }

// Gives no message and leaves the buffer alone, so cells already loaded can still play;
// ResetMacros clears the buffer separately.
void CloseKeyMacroFiles() {
  if (recording) pc::dos::Close(recordHandle);
  recording = false;
  recordHandle = -1;
  StopPlaybackFile();
}

void NoteDialedEntry(std::string_view firstName, std::string_view secondName, std::string_view password) {
  dialed = {std::string(firstName), std::string(secondName), std::string(password)};
}

void ResetMacros() {
  for (std::string& slot : macroTable) slot.clear();
  macroModified = false;
  dialed = {};
  buffer.Clear();
  CloseKeyMacroFiles();
}

// ---- the editor ----

namespace {

constexpr const char* kSetTitles[4] = {"[ Unshifted ]", "[ Shifted ]", "[ Ctrl ]", "[ Alt ]"};
constexpr int kFirstKeyRow = 4;

// Shows one set of twelve keys at a time, with set_ and key_ choosing the slot. An edit goes into
// the table at once, but reaches the file only when the editor is left or another file is chosen.
class MacroEditor {
 public:
  void Run() {
    char title[96];
    std::snprintf(title, sizeof title, "Function Keys: | = CR, ~ = delay, %c = comment, %%P = password.",
                  config::settings.CC);
    screen::WindowOpen(1, 2, 80, 21, title);
    screen::HideCursor();
    Draw();
    for (;;) {
      screen::KeyBuffer k;
      screen::WaitKey(k);
      if (k.extended()) {
        switch (k.code()) {
          case key::kUp: Select(key_ == 1 ? 12 : key_ - 1); break;
          case key::kDown: Select(key_ == 12 ? 1 : key_ + 1); break;
          case key::kRight: case key::kPgDn: set_ = (set_ + 1) % 4; Draw(); break;
          // Adding 3 modulo 4 goes back one set without a negative value: set 0 becomes 3.
          case key::kLeft: case key::kPgUp: set_ = (set_ + 3) % 4; Draw(); break;
          default: break;
        }
        continue;
      }
      const std::uint8_t c = k.character();
      if (c == 27) break;
      if (c == 13) {
        Edit();
      } else if (c >= '1' && c <= '9') {
        PickByNumber(c);
      } else if (std::toupper(c) == 'E') {
        Exchange();
      }
    }
    SaveMacroFile();
    screen::ShowCursor();
    screen::WindowClose();
  }

 private:
  int Slot() const { return SlotOf(key_, set_ * 10); }

  void KeyLine(int k, bool highlighted) {
    const int fg = screen::foregroundColour(), bg = screen::backgroundColour();
    if (highlighted) screen::SetColours(config::settings.WV, config::settings.WU);
    char line[96];
    // The number part takes five columns, so the text starts in column 6, where Edit places its
    // field. Padding to 73 wipes what a longer text left behind.
    std::snprintf(line, sizeof line, " %2d. %-73.73s", k, MacroSlot(SlotOf(k, set_ * 10)).c_str());
    // Cell by cell: a control character in a slot is shown, not obeyed, and the row never wraps.
    const screen::TextWindow w = screen::textWindow();
    // PutCellAt is given screen positions here, not window ones: key 1 is in window row 4, which
    // is w.top + 4 + 1 - 2 = w.top + 3.
    for (int i = 0; line[i] != '\0' && w.left + i <= w.right; ++i)
      screen::PutCellAt(w.left + i, w.top + kFirstKeyRow + k - 2, static_cast<std::uint8_t>(line[i]),
                        screen::currentAttribute());
    screen::SetColours(fg, bg);
  }

  void Draw() {
    screen::ClearWindow();
    screen::ShowAt(2, 2, kSetTitles[set_]);
    for (int k = 1; k <= 12; ++k) KeyLine(k, k == key_);
    screen::PrintMarkedAt(1, 18, " [#] Chg  [E]xchg files  [->] forward  [<-] backward  [Esc] Exit.  ");
  }

  void Select(int k) {
    // The old line loses its highlight while key_ still names it; only these two lines are
    // redrawn.
    KeyLine(key_, false);
    key_ = k;
    KeyLine(key_, true);
  }

  void Edit() {
    // The field holds at most kSlotEdited characters, and its content then replaces the whole
    // slot.
    char text[kSlotEdited + 1];
    foundation::CopyBounded(text, MacroSlot(Slot()).c_str(), sizeof text);
    const int row = kFirstKeyRow + key_ - 1;
    screen::ClearLineAt(6, row);
    screen::ShowAt(6, row, text);
    screen::GotoXY(6, row);
    screen::ShowCursor();
    screen::InputLine(text, kSlotEdited, 0, screen::InputEnd::kEnterEscTab);
    screen::HideCursor();
    SetMacroSlot(Slot(), text);
    KeyLine(key_, true);
  }

  // The digit already typed opens a field of two characters with the cursor behind it, so 1 and
  // then 2 picks key 12. Esc or a number outside 1 to 12 keeps the old selection, whose line is
  // redrawn first to remove the typed digits. A valid number goes straight on to editing.
  void PickByNumber(std::uint8_t digit) {
    const int row = kFirstKeyRow + key_ - 1;
    char number[3] = {static_cast<char>(digit), 0, 0};
    screen::ShowAt(2, row, "  ");
    screen::ShowAt(2, row, number);
    screen::GotoXY(3, row);
    screen::ShowCursor();
    const int end = screen::InputLine(number, 2, 1, screen::InputEnd::kEnterEscTab);
    screen::HideCursor();
    const int k = std::atoi(number);
    KeyLine(key_, true);
    if (end == 27 || k < 1 || k > 12) return;
    Select(k);
    Edit();
  }

  void Exchange() {
    // Must come first: KY still names the old file here, and the later load clears the table.
    SaveMacroFile();
    screen::WindowOpen(33, 6, 77, 12, "New Macro File");
    char name[16];
    bool changed = false;
    for (;;) {
      screen::ClearLineAt(1, 2);
      screen::GotoXY(1, 1);
      foundation::CopyBounded(name, config::settings.KY.c_str(), 9);
      screen::ShowCursor();
      const bool esc = screen::PromptAndInput("\n Enter Filename: ", name, 8, 0);
      screen::HideCursor();
      if (esc || name[0] == '\0') break;
      // KeyFilePath adds .KEY itself, so a typed extension is cut off. A name that begins with a
      // dot becomes empty and leaves the current file in use.
      if (char* dot = std::strchr(name, '.')) *dot = '\0';
      foundation::UpperCase(name);
      bool replaced = false;
      for (char* p = name; *p != '\0'; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        // Letters, digits and $ & - _ are accepted; any other character makes the loop ask again.
        if (!std::isalnum(ch) && std::strchr("$&-_", ch) == nullptr) {
          *p = '_';
          replaced = true;
        }
      }
      if (name[0] == '\0') break;
      if (!replaced) {
        changed = true;
        break;
      }
      screen::ShowAt(1, 4, " Invalid character in filename.");
    }
    screen::WindowClose();
    if (!changed) return;
    // Set before the load, which builds its path from KY; saving the configuration afterwards
    // stores the new name.
    config::settings.KY = name;
    LoadMacroFile();
    core::ConfigFileIoOverDos io;
    config::SaveConfig(io);
    set_ = 0;
    Draw();
  }

  int set_ = 0;  // 0 plain, 1 Shift, 2 Ctrl, 3 Alt
  int key_ = 1;
};

}  // namespace

void EditFunctionKeys() {
  MacroEditor editor;
  editor.Run();
}

}  // namespace zx::capture
