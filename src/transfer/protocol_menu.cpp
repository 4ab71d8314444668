/*
 * Lets the user choose a transfer protocol and file names, then runs the transfer. ReceiveCommand
 * and TransmitCommand both go through ChooseProtocolAndName, which hands back a protocol letter
 * and a name; the letter then decides between RunCisB, RunExternalProtocol and
 * RunInternalProtocol. Sending by an internal protocol first turns the typed masks into fileList,
 * which PickList may thin out. The list and uploadPrefix are shared and grow by appending, so
 * ClearFileList has to run before BuildFileList. Both commands change the current directory and
 * must restore it on each way out.
 */
#include "transfer/protocol_menu.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "config/config_record.h"
#include "config/window_texts.h"
#include "core/sounds.h"
#include "directory/phone_directory.h"
#include "foundation/text_helpers.h"
#include "foundation/paths.h"
#include "foundation/reporters.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/input_line.h"
#include "screen/keyboard.h"
#include "screen/print_marked.h"
#include "screen/questions.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"
#include "transfer/external_protocols.h"
#include "transfer/receive_files.h"
#include "transfer/send_files.h"
#include "transfer/transfer_mode.h"

namespace zx::transfer {

std::vector<ListedFile> fileList;
long fileListBytes = 0;
std::string uploadPrefix;
// 0 while no mask has failed, 1 when BuildFileList ran short of memory, 3 when a mask matched
// nothing. A later good mask does not clear it; TransmitCommand resets it before each build.
int listResult = 0;

namespace {

namespace key = screen::keycode;

// Also the slot width in the name text, and the name's room in a menu line: 8 columns before it
// plus 15 make the 23 of kLineWidth.
constexpr std::size_t kNameWidth = 15;
constexpr std::size_t kLineWidth = 23;
constexpr int kNameMax = 60;
// The keys of the internal letters A..L; a blank where no protocol is assigned.
constexpr char kInternalKeys[] = "T1 XWYB SCM ";
const char kEnterGlyph[] = "\x11\xC4\xD9";

// Cuts or pads to exactly `width` characters, so callers may index the result without checking its
// length.
std::string Fixed(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The letter must be 'M' or above: 'M' is row 0 and '[' is row 14. A lower letter would wrap to a
// huge index, so callers test against kFirstExternal first.
const config::ProtocolRow& RowOf(char letter) {
  return config::settings.ExternalProtocolTable[static_cast<std::size_t>(letter - kFirstExternal)];
}

// A row counts as assigned when its key is a letter or digit; the other fields of the row are not
// looked at.
bool RowAvailable(char letter) {
  const char c = RowOf(letter).menuChar;
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The letter a key stands for in the internal part of the key table, or 0.
char KeyOfLetter(char letter) {
  // The position in the string is the letter: 'A' has key 'T', 'B' has '1', and 'J' at index 9 has
  // 'C'.
  if (letter < kFirstExternal) return kInternalKeys[letter - kFirstLetter];
  return RowAvailable(letter) ? RowOf(letter).menuChar : ' ';
}

// 0 when the call target holds no valid letter, which makes ChooseProtocolAndName open the menu.
char CallTargetLetter() {
  const char c = directory::callTarget.protocol;
  return IsProtocolLetter(c) ? c : 0;
}

// The first character of a menu line is a flag: a blank or '0' shows it. The "x" that
// ProtocolMenuLine returns for an unassigned row therefore hides that row.
bool LineShown(char letter) {
  const std::string line = ProtocolMenuLine(letter);
  return line[0] == ' ' || line[0] == '0';
}

// With these letters an empty name is a valid request, as the sender supplies the names. The name
// prompt, the guess from the screen and the empty-name check in ReceiveCommand depend on this.
bool IsBatchReceive(char letter) {
  return letter == 'A' || letter == 'B' || letter == 'G' || letter == 'I' || letter == 'K';
}

}  // namespace

bool IsProtocolLetter(char c) { return c >= kFirstLetter && c <= kLastLetter; }

std::string ProtocolName(char letter) {
  if (!IsProtocolLetter(letter)) return std::string(kNameWidth, ' ');
  // An unassigned row gives blanks even if its record still holds a name.
  if (letter >= kFirstExternal) return Fixed(RowAvailable(letter) ? RowOf(letter).name : "", kNameWidth);
  const std::string_view names = config::WindowText(6);
  // The names stand end to end without separators, so 'C' starts at 2 * 15 = 30. A text too short
  // for the letter gives blanks.
  const std::size_t at = static_cast<std::size_t>(letter - kFirstLetter) * kNameWidth;
  return Fixed(at < names.size() ? names.substr(at) : "", kNameWidth);
}

std::string ProtocolMenuLine(char letter) {
  if (!IsProtocolLetter(letter)) return Fixed("x", kLineWidth);
  if (letter >= kFirstExternal) {
    if (!RowAvailable(letter)) return Fixed("x", kLineWidth);
    // Built to the same layout as the internal lines: the key in brackets at 2 to 4, the name from
    // 8 to 22. The leading blank is what makes LineShown accept it.
    std::string line(kLineWidth, ' ');
    line[2] = '[';
    line[3] = RowOf(letter).menuChar;
    line[4] = ']';
    line.replace(8, kNameWidth, Fixed(RowOf(letter).name, kNameWidth));
    return line;
  }
  const std::string_view lines = config::WindowText(7);
  const std::size_t at = static_cast<std::size_t>(letter - kFirstLetter) * kLineWidth;
  // A text that ends before this letter's slot gives "x", so the letter stays hidden instead of
  // showing an empty line.
  const std::string line = Fixed(at < lines.size() ? lines.substr(at) : "x", kLineWidth);
  return line;
}

int TranslateProtocolKey(int keyCode) {
  // Enter, Esc and Space pass through as codes. Stopping here also keeps a typed blank from
  // matching the letters whose key is blank because nothing is assigned to them.
  if (keyCode <= 32) return keyCode;
  const char want = static_cast<char>(std::toupper(keyCode));
  // The first match wins, so an internal key takes precedence over an external row with the same
  // key. Typing 'c' becomes 'C' and gives 'J'.
  for (char letter = kFirstLetter; letter <= kLastLetter; ++letter) {
    if (KeyOfLetter(letter) == want) return letter;
  }
  return 0;
}

char LetterOfKey(char k) {
  const int letter = TranslateProtocolKey(static_cast<unsigned char>(k));
  // Control codes come back from the translation unchanged; the letter test turns them into 0.
  return IsProtocolLetter(static_cast<char>(letter)) ? static_cast<char>(letter) : 0;
}

int ProtocolMenu(char current, bool allowNone) {
  screen::WindowOpen(1, 3, 80, 20, "Select Protocol");
  bool currentShown = false;
  int place = 0;
  for (char letter = kFirstLetter; letter <= kLastLetter && place < 24; ++letter) {
    if (!LineShown(letter)) continue;
    // Two columns of twelve: place 13 lands at column 4 + 39 = 43, row 2 + 1 = 3. Hidden letters
    // use up no place, so the shown lines stay together.
    screen::GotoXY(4 + 39 * (place / 12), 2 + place % 12);
    if (letter == current) {
      screen::PutText("->  ");
      currentShown = true;
    } else {
      screen::PutText("    ");
    }
    screen::PrintMarked(ProtocolMenuLine(letter).substr(0, 22));
    ++place;
  }
  // The places left over are filled with empty slots, continuing the same count.
  for (; place < 24; ++place) {
    screen::GotoXY(4 + 39 * (place / 12), 2 + place % 12);
    screen::PutText("    ");
    screen::PrintMarked(" [_]   _______________");
  }
  screen::GotoXY(8, 15);
  screen::PrintMarked("[Esc]  Exit");
  if (allowNone) {
    screen::GotoXY(31, 15);
    screen::PrintMarked("[Space]  None");
  }
  if (currentShown) {
    screen::GotoXY(allowNone ? 54 : 47, 15);
    screen::PrintMarked(std::string("[") + kEnterGlyph + "]  No Change");
  }
  int result = 0;
  for (;;) {
    screen::KeyBuffer k;
    screen::WaitKey(k);
    // Extended keys become 0, which none of the exits below accepts.
    const int code = k.extended() ? 0 : TranslateProtocolKey(k.character());
    // Enter is accepted only if the current protocol was drawn; otherwise the caller would be told
    // to keep a protocol that is not on offer.
    if (code == 27 || (code == 13 && currentShown) || (code == 32 && allowNone) ||
        IsProtocolLetter(static_cast<char>(code))) {
      result = code;
      break;
    }
  }
  screen::WindowClose();
  return result;
}

// Reads the screen backwards from the cursor, keeping the 16 nearest characters in `window`, until
// its second one is a prompt mark. With "Download: TEST.ZIP" the window reaches "d: TEST.ZIP", and
// what follows the colon is the name.
std::string GuessNameFromScreen() {
  const char letter = CallTargetLetter();
  if (IsBatchReceive(letter)) return "";
  const screen::TextWindow tw = screen::textWindow();
  // The cursor is relative to the text window while CellAt takes screen positions, so the window's
  // corner is added and the result held within 80 by 25.
  const int column = std::clamp(tw.left + screen::WhereX() - 1, 1, 80);
  const int startRow = std::clamp(tw.top + screen::WhereY() - 1, 1, 25);
  for (int row = startRow; row >= 1; --row) {
    std::string window;
    for (int col = (row == startRow ? column : 80); col >= 1; --col) {
      const char c = static_cast<char>(screen::CellAt(col, row) & 0xFF);
      // A run of blanks counts as one, so a wide gap between prompt and name does not use up the
      // 16 characters.
      if (c == ' ' && !window.empty() && window[0] == ' ') continue;
      window.insert(window.begin(), c);
      if (window.size() > 16) window.pop_back();
      if (window.size() <= 2) continue;
      const char mark = window[1];
      if (mark != '?' && mark != ';' && mark != ':') continue;
      // A colon after a digit is more likely a time such as 12:30 than a prompt.
      if (mark == ':' && std::isdigit(static_cast<unsigned char>(window[0]))) continue;
      std::string text = window.substr(2);
      text.erase(0, text.find_first_not_of(' '));
      text = text.substr(0, text.find(' '));
      const std::size_t dot = text.find('.');
      // The word must hold a dot with something before it, and the next test turns away two dots
      // in a row; otherwise the search goes on backwards.
      if (dot == std::string::npos || dot == 0 || text[dot - 1] == ' ') continue;
      if (dot + 1 < text.size() && text[dot + 1] == '.') continue;
      // A name from the screen is the remote's text: no directory part goes with it.
      const std::size_t cut = text.find_last_of("\\/:");
      if (cut != std::string::npos) text.erase(0, cut + 1);
      if (text.empty()) continue;
      return Upper(text);
    }
  }
  return "";
}

// Loops between menu and name prompt: Esc at the prompt sets `letter` to 0, which reopens the
// menu, and Esc in the menu gives up with 27. The Receive or Transmit window opened here is still
// open on each return.
int ChooseProtocolAndName(char direction, char& letter, std::string& name) {
  if (name.empty()) name = GuessNameFromScreen();
  const bool receiving = direction == 'R';
  if (receiving) {
    screen::WindowOpen(14, 1, 67, 14, "Receive");
    if (config::settings.CK.size() > 0 && std::toupper(static_cast<unsigned char>(config::settings.CK[0])) == 'T') {
      pc::dos::DiskFree space;
      pc::dos::FreeSpace(0, space);
      screen::PrintFormatted(" Bytes Available: %ldk.  Continue? ", static_cast<long>(space.freeBytes / 1024));
      const std::uint8_t answer = screen::AskYesNo();
      // Any answer but yes leaves the same way as Esc in the menu: an empty name and letter 27.
      if (answer != 'Y') {
        name.clear();
        letter = 27;
        return 0;
      }
    }
  } else {
    screen::WindowOpen(14, 4, 67, 17, "Transmit");
  }
  letter = CallTargetLetter();
  for (;;) {
    if (letter == 0 || !LineShown(letter)) {
      const int chosen = ProtocolMenu(CallTargetLetter(), false);
      if (chosen == 27) {
        name.clear();
        letter = 27;
        return 0;
      }
      // 13 keeps the call target's letter. The result is checked again because a key can belong to
      // a letter whose line is hidden; the menu then opens once more.
      letter = chosen == 13 ? CallTargetLetter() : static_cast<char>(chosen);
      if (letter == 0 || !LineShown(letter)) continue;
    }
    screen::ClearWindow();
    const bool external = letter >= kFirstExternal;
    std::string title = ProtocolName(letter);
    title.erase(title.find_last_not_of(' ') + 1);
    screen::GotoXY(2, 1);
    screen::PrintFormatted("%s selected.", title.c_str());
    screen::ShowAt(1, 4, " [ Esc ] Change protocol\n");
    screen::ShowAt(1, 5, std::string(" [ ") + kEnterGlyph + " ] Begin Transfer\n");
    bool askName = true;
    bool pickList = true;
    // Receiving never offers the pick list, and asks no name when the protocol or the external row
    // is a batch. Sending drops the list for 'J' and external rows, and the name for a two-way
    // row.
    if (receiving) {
      pickList = false;
      if (IsBatchReceive(letter) || (external && RowOf(letter).batch == 'Y')) askName = false;
    } else {
      if (letter == 'J' || external) pickList = false;
      if (external && RowOf(letter).twoWay == 'Y') askName = false;
    }
    int result = 0;
    if (askName) {
      screen::GotoXY(2, 2);
      screen::PrintFormatted("Enter filename: %s", name.c_str());
      const int x = screen::WhereX(), y = screen::WhereY();
      screen::ShowAt(1, 6, " [^Home] Change filename\n");
      if (pickList) screen::ShowAt(1, 7, " [ Tab ] Pick List");
      char buffer[kNameMax + 1] = {};
      // A guessed name longer than 60 characters is cut to fit the edit buffer with its
      // terminator.
      foundation::CopyBounded(buffer, name.c_str(), sizeof buffer);
      screen::GotoXY(x, y);
      const int end = screen::InputLine(buffer, kNameMax, static_cast<int>(std::string_view(buffer).size()),
                                        screen::InputEnd::kEnterEscTab);
      name = buffer;
      if (end == 27) {
        letter = 0;
        continue;
      }
      // Tab with no pick list on offer falls through and starts the transfer as Enter does.
      if (end == 9 && pickList) {
        result = 9;
        if (name.empty()) name = "*.*";
      }
    } else {
      screen::KeyBuffer k;
      do screen::WaitKey(k);
      while (k.extended() || (k.character() != 13 && k.character() != 27));
      if (k.character() == 27) {
        letter = 0;
        continue;
      }
    }
    screen::ClearWindow();
    if (!name.empty()) screen::PrintFormatted(" Filename: %s", name.c_str());
    return result;
  }
}

void ClearFileList() {
  fileList.clear();
  fileListBytes = 0;
  uploadPrefix.clear();
}

// What one file of the send list takes: name, mark and two links.
constexpr long kListNodeBytes = 23;

int BuildFileList(std::string_view names) {
  std::string text(names);
  std::replace(text.begin(), text.end(), ';', ' ');
  int count = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string mask = text.substr(start, end - start);
    at = end;
    // The directory part is kept apart because a directory search returns bare names;
    // TransmitCommand joins the two again. "C:\UP\*.ZIP" gives the prefix "C:\UP\".
    const std::size_t slash = mask.find_last_of(":\\");
    if (uploadPrefix.empty() && slash != std::string::npos && slash + 1 < 60) uploadPrefix = mask.substr(0, slash + 1);
    pc::dos::Dta dta;
    // The searches write their result to the current transfer area, so it points at `dta`
    // meanwhile. It must be put back before either return, as `dta` dies with this round of the
    // loop.
    pc::dos::Dta* saved = pc::dos::SetDta(&dta);
    int matched = 0;
    bool outOfCore = false;
    for (int rc = pc::dos::FindFirst(mask, 0x11); rc >= 0; rc = pc::dos::FindNext()) {
      // Directories match the search as well and are passed over by their attribute bit.
      if (dta.attribute & 0x10) continue;
      // The list is charged against the memory the machine has left, a node a file.
      const long left = static_cast<long>(pc::dos::LargestFree()) * 16 - kListNodeBytes * static_cast<long>(fileList.size());
      // LargestFree counts paragraphs of 16 bytes. With 125 of them free, 2000 bytes let the first
      // file in; the second finds 2000 - 23 = 1977 and stops the build.
      if (left < 2000) {
        outOfCore = true;
        break;
      }
      fileList.push_back({dta.name, dta.size, true});
      fileListBytes += static_cast<long>(dta.size);
      ++matched;
    }
    pc::dos::SetDta(saved);
    // Files listed so far stay in the list and in the count; the remaining masks are not searched.
    if (outOfCore) {
      screen::PrintFormatted("\nOut of core!");
      listResult = 1;
      return count + matched;
    }
    if (matched == 0 && mask != "*.*") {
      foundation::ReportCannotAccess(mask.c_str());
      listResult = 3;
    }
    count += matched;
  }
  return count;
}

// Starts with nothing marked, so Esc straight away empties the list and TransmitCommand sends
// nothing. Esc after marking keeps the marked files; it is the way to finish, not to cancel.
void PickList() {
  auto& list = fileList;
  std::stable_sort(list.begin(), list.end(), [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
  for (ListedFile& f : list) f.marked = false;
  if (list.empty()) return;
  screen::WindowOpen(61, 1, 80, 24, "[Esc] Exit");
  const int count = static_cast<int>(list.size());
  constexpr int kRows = 22;
  int top = 0, current = 0;
  for (;;) {
    // The keys below move `current` freely and may overshoot; it is brought into range here. Then
    // `top` follows: from top 0, current 25 gives 25 - 22 + 1 = 4.
    current = std::clamp(current, 0, count - 1);
    if (current < top) top = current;
    if (current >= top + kRows) top = current - kRows + 1;
    const int fg = screen::foregroundColour(), bg = screen::backgroundColour();
    for (int line = 0; line < kRows; ++line) {
      const int i = top + line;
      if (i == current) screen::SetColours(config::settings.DU, config::settings.DV);
      screen::GotoXY(1, line + 1);
      screen::ClearToEndOfLine();
      if (i < count) {
        screen::GotoXY(3, line + 1);
        screen::PutChar(list[static_cast<std::size_t>(i)].marked ? 0x10 : ' ');
        screen::PrintFormatted("%-12s", list[static_cast<std::size_t>(i)].name.c_str());
      }
      if (i == current) screen::SetColours(fg, bg);
    }
    screen::KeyBuffer k;
    screen::WaitKey(k);
    if (!k.extended()) {
      if (k.character() == 27) break;
      if (k.character() == 13 || k.character() == ' ') {
        list[static_cast<std::size_t>(current)].marked = !list[static_cast<std::size_t>(current)].marked;
      }
      continue;
    }
    switch (k.code()) {
      case key::kUp: case key::kLeft: --current; break;
      case key::kDown: case key::kRight: ++current; break;
      // A page moves 21 of the 22 rows, so one row stays in view.
      case key::kPgUp: current -= 21; break;
      case key::kPgDn: current += 21; break;
      case key::kHome: current = 0; top = 0; break;
      case key::kEnd: current = count - 1; top = std::max(0, count - kRows); break;
      default: break;
    }
  }
  screen::WindowClose();
  std::erase_if(list, [](const ListedFile& f) { return !f.marked; });
}

void TransferDoneAlarm() {
  // Without a carrier there is neither message nor wait, so a lost line returns straight to the
  // caller.
  if (!serial::CarrierPresent()) return;
  screen::PutText(" Strike any key...");
  if (core::Alarm(0) == 0) {
    screen::KeyBuffer k;
    screen::WaitKey(k);
  }
}

int RunInternalProtocol(char letter, char direction, const std::vector<std::string>& files) {
  // The mode is reset before the preset is applied, so nothing set for the previous transfer
  // carries over. The engines read that mode, so both must come before them.
  ResetTransferMode();
  if (!ApplyPreset(letter, direction == 'R')) return 2;
  if (direction == 'R') return ReceiveFiles(files.empty() ? std::string() : files[0]);
  sendList.clear();
  for (const std::string& path : files) {
    const std::size_t cut = path.find_last_of("\\/:");
    // Each entry holds the path to open and the bare name: "C:\UP\A.ZIP" goes with "A.ZIP".
    sendList.push_back({path, cut == std::string::npos ? path : path.substr(cut + 1)});
  }
  return SendFiles();
}

void ReceiveCommand() {
  const std::string back = foundation::CurrentDirectoryText();
  commandDirectory = back;
  const std::string& downloads = config::settings.TP;
  // Changed before the dialog, so relative names typed there are created in the download
  // directory.
  if (!downloads.empty()) foundation::ChangeDirectory(downloads.c_str());
  std::string name;
  char letter = 0;
  ChooseProtocolAndName('R', letter, name);
  if (letter == 27) {
    screen::WindowClose();
  } else if (letter == 'J') {
    RunCisB("RX", "RX", name);
  } else if (letter >= kFirstExternal) {
    screen::WindowClose();
    RunExternalProtocol("RX", RowOf(letter).batch == 'Y' ? "*.*" : name, letter);
  } else {
    // An empty name starts nothing unless the protocol is a batch, where it means that the sender
    // names the files.
    if (!name.empty() || IsBatchReceive(letter)) {
      ClearFileList();
      RunInternalProtocol(letter, 'R', {name});
      ClearFileList();
      TransferDoneAlarm();
    }
    screen::WindowClose();
  }
  foundation::ChangeDirectory(back.c_str());
}

// Goes round again only when the masks matched nothing; each other outcome returns.
void TransmitCommand() {
  const std::string back = foundation::CurrentDirectoryText();
  commandDirectory = back;
  for (;;) {
    std::string names;
    char letter = 0;
    const int choice = ChooseProtocolAndName('T', letter, names);
    if (letter == 27) {
      screen::WindowClose();
      return;
    }
    if (letter == 'J') {
      RunCisB("TX", "TX", names);
      return;
    }
    const std::string& uploads = config::settings.UP;
    if (letter >= kFirstExternal) {
      screen::WindowClose();
      if (!uploads.empty()) foundation::ChangeDirectory(uploads.c_str());
      RunExternalProtocol("TX", names, letter);
      foundation::ChangeDirectory(back.c_str());
      return;
    }
    // Used for the message below; the prefix of a typed mask replaces it there.
    std::string dirText = uploads + "\\";
    if (!uploads.empty()) foundation::ChangeDirectory(uploads.c_str());
    ClearFileList();
    listResult = 0;
    if (!names.empty()) {
      const int found = BuildFileList(names);
      if (!uploadPrefix.empty()) dirText = Upper(uploadPrefix);
      if (found == 0) {
        screen::PrintFormatted("\n No matching files found in %s", dirText.c_str());
        foundation::PauseSeconds(5);
        // With no valid protocol stored, the one just chosen is kept, so the next round goes to
        // the name prompt instead of the menu.
        if (!IsProtocolLetter(directory::callTarget.protocol)) directory::callTarget.protocol = letter;
        // Directory and window are restored before going round, because the next round opens its
        // own window.
        foundation::ChangeDirectory(back.c_str());
        screen::WindowClose();
        continue;
      }
      if (choice == 9) PickList();
      // Empty here when the user left the pick list without marking a file.
      if (!fileList.empty()) {
        std::vector<std::string> paths;
        for (const ListedFile& f : fileList) paths.push_back(uploadPrefix + f.name);
        RunInternalProtocol(letter, 'T', paths);
        TransferDoneAlarm();
      }
    }
    ClearFileList();
    screen::WindowClose();
    foundation::ChangeDirectory(back.c_str());
    return;
  }
}

}  // namespace zx::transfer
