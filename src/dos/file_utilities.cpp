/*
 * Carries out the file commands, with one function for each. PrintFile and ViewFile share
 * AskAndOpenText, which leaves the typed name in currentFileName and hands over an open stream
 * that the caller must close; ViewFile then builds its window title from that name. A command that
 * opens a window closes it on every return path, and Esc or an empty answer is the way out of the
 * prompt loops. SaveScreen opens no window, so the cells it reads are those already on display.
 */
#include "dos/file_utilities.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "foundation/file_access.h"
#include "foundation/paths.h"
#include "foundation/print.h"
#include "foundation/reporters.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/input_line.h"
#include "screen/keyboard.h"
#include "screen/questions.h"
#include "screen/windows.h"

namespace zx::dos {

// Holds kNameField characters and the NUL. The line editor writes straight into it, so a larger
// kNameField needs a larger array here and in the header.
char currentFileName[41];

namespace {

constexpr int kNameField = 40;
constexpr int kLineBuffer = 258;  // a line of up to 255 characters, its line feed and the NUL

// The line without its line feed.
std::string_view Chomp(const char* line) {
  // The view points into the caller's buffer, so it must be used before the next line is read
  // there. A last line without a line feed comes back whole.
  std::string_view text(line);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

void ToPrinter(std::string_view text) {
  for (const char c : text) pc::bios::PrintChar(static_cast<std::uint8_t>(c));
}

// Console output through the BIOS while it lives (the directory listing scrolls its window).
class BiosOutput {
 public:
  // The path in force is saved before the switch, so the destructor can restore it on every
  // return, the Esc exit of DiskDirectory included.
  BiosOutput() : saved_(screen::outputPath()) { screen::SetOutputPath(screen::OutputPath::kBios); }
  ~BiosOutput() { screen::SetOutputPath(saved_); }
  BiosOutput(const BiosOutput&) = delete;
  BiosOutput& operator=(const BiosOutput&) = delete;

 private:
  screen::OutputPath saved_;
};

// Compares resolved full names, so a relative name and its absolute form count as one file,
// whatever their case. If either name cannot be resolved the answer is false, and CopyFile goes on
// to try creating the target.
bool SameFile(const char* a, const char* b) {
  std::string first, second;
  if (pc::dos::Truename(a, first) < 0 || pc::dos::Truename(b, second) < 0) return false;
  return strcasecmp(first.c_str(), second.c_str()) == 0;
}

}  // namespace

foundation::TextStream* AskAndOpenText(std::string_view directory, std::string_view defaultExtension) {
  for (;;) {
    screen::PutText(" Enter Filename: ");
    const bool escape = screen::InputNewLine(currentFileName, kNameField, 0);
    screen::NewLine();
    if (escape || currentFileName[0] == '\0') {
      currentFileName[0] = '\0';
      return nullptr;
    }
    // The extension and directory are added to a copy; currentFileName keeps just what was typed.
    std::string name = currentFileName;
    if (name.find('.') == std::string::npos) name += defaultExtension;
    const bool placed = name.find_first_of("\\:") != std::string::npos;
    // With directory "C:\DL" and extension ".TXT", "NOTES" opens "C:\DL\NOTES.TXT", while
    // "A:NOTES" ignores the directory and opens "A:NOTES.TXT".
    const std::string path = placed || directory.empty() ? name : std::string(directory) + "\\" + name;
    if (foundation::TextStream* stream = foundation::OpenTextForRead(path.c_str())) return stream;
    foundation::ReportCannotAccess(name.c_str());
  }
}

std::string ExpandForView(std::string_view text) {
  std::string line(text);
  int length = static_cast<int>(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\t') {
      line[i] = ' ';
      // The growth is counted before anything is inserted. A tab in a line of 92 characters makes
      // 99 and is expanded; in one of 93 it would make 100, so it stays the single blank already
      // written and the scan ends.
      length += 7;
      if (length >= 100) break;
      line.insert(i + 1, 7, ' ');
      // Steps over the blanks just made. A tab is a fixed 8 blanks, not a move to the next
      // multiple of 8, so in "a\tb" the b lands in column 10.
      i += 8;
    } else if (line[i] == '\b') {
      // At the very start there is nothing before it: the backspace alone goes.
      const std::size_t from = i == 0 ? 0 : i - 1;
      line.erase(from, i - from + 1);
      // Resuming at the gap lets a run of backspaces work backwards: "abc\b\bd" becomes "ab\bd"
      // and then "ad".
      i = from;
      length -= 2;
      if (length < 2) break;
    } else {
      ++i;
    }
  }
  // ViewFile counts one window row for each line of the file, which holds only while no line is
  // long enough to wrap.
  if (line.size() > 77) line.resize(77);
  return line;
}

void DiskDirectory() {
  // Declared before the window opens, so the old output path comes back only after WindowClose has
  // run.
  BiosOutput bios;
  screen::WindowOpen(1, 1, 80, 24, "Disk Directory");
  char drive = foundation::ShowCurrentDirectory();
  screen::PutText("            Dir Mask: ");
  // Room for a full entry, the three characters of "*.*" that may be appended, and the NUL.
  char mask[kNameField + 1 + 3];
  if (screen::InputNewLine(mask, kNameField, 0)) {
    screen::WindowClose();
    return;
  }
  foundation::Print("\n\n");
  const std::size_t length = std::strlen(mask);
  // An empty mask, a trailing backslash or a bare drive means everything there: "B:" becomes
  // "B:*.*".
  if (length == 0 || mask[length - 1] == '\\' || mask[length - 1] == ':') std::strcat(mask, "*.*");
  // The mask is no longer empty here, so index 1 is at worst the NUL. A drive in the mask replaces
  // the current one, so that the free space shown belongs to the disk listed.
  if (mask[1] == ':') drive = static_cast<char>(std::toupper(static_cast<unsigned char>(mask[0])));

  pc::dos::Dta dta;
  // The searches deliver their results through the current DTA. It must be this one throughout the
  // listing, and the old one again before dta goes out of scope.
  pc::dos::Dta* saved = pc::dos::SetDta(&dta);
  bool lineHasNames = false;
  if (pc::dos::FindFirst(mask, pc::dos::attr::kReadOnly | pc::dos::attr::kDirectory) < 0) {
    foundation::Print("   File %s not found.\n", mask);
  } else {
    int column = 3;
    bool first = true;
    do {
      const bool skip = first ? dta.name == "." : dta.name == "..";
      first = false;
      // In a do loop, continue still evaluates the condition, so FindNext moves on to the next
      // entry.
      if (skip) continue;
      screen::GotoXY(column, screen::WhereY());
      foundation::Print("%c%s", foundation::AttributeChar(dta.attribute), dta.name.c_str());
      lineHasNames = true;
      column += 15;
      // Names start at columns 3, 18, 33, 48 and 63; the next would be 78, so a row holds five.
      if (column > 69) {
        screen::NewLine();
        column = 3;
        lineHasNames = false;
      }
    } while (pc::dos::FindNext() >= 0);
  }
  pc::dos::SetDta(saved);

  screen::NewLine();
  if (lineHasNames) screen::NewLine();
  pc::dos::DiskFree space;
  // The first factor below is widened to 64 bits, so the whole product is computed at that width.
  std::uint64_t freeBytes = 0;
  // Drives are numbered from 1 here, so 'C' gives 3. If the query fails, 0 bytes are shown.
  if (pc::dos::FreeSpace(drive - 'A' + 1, space) >= 0)
    freeBytes = static_cast<std::uint64_t>(space.bytesPerSector) * space.sectorsPerCluster * space.freeClusters;
  foundation::Print("  Bytes Available: %llu\n", static_cast<unsigned long long>(freeBytes));
  screen::GotoXY(2, screen::WhereY());
  screen::StrikeAnyKey(false);
  screen::WindowClose();
}

void PrintFile() {
  screen::WindowOpen(33, 4, 77, 10, "Print File");
  screen::GotoXY(1, 3);
  foundation::TextStream* stream = AskAndOpenText("", "");
  if (stream == nullptr) {
    screen::WindowClose();
    return;
  }
  foundation::Print("\n Make printer ready.");
  screen::StrikeAnyKey(true);
  screen::WindowClose();

  // An empty PG counts as 'F'; only a first letter T, in either case, turns page breaks on.
  const bool paginate = std::toupper(static_cast<unsigned char>(config::settings.PG.empty() ? 'F' : config::settings.PG[0])) == 'T';
  const int pageLines = config::settings.LP;
  ToPrinter("\r\n\r\n\r\n");
  char line[kLineBuffer];
  int printed = 0;
  while (foundation::ReadTextLine(stream, line, sizeof line - 1) != nullptr) {
    // 26 is Ctrl-Z, the DOS end-of-file character. A line starting with it is neither printed nor
    // counted, and reading goes on.
    if (line[0] == 26) continue;
    ToPrinter(Chomp(line));
    ToPrinter("\r\n");
    if (paginate && ++printed >= pageLines) {
      ToPrinter("\f\r\n\r\n\r\n");
      printed = 0;
    }
  }
  foundation::CloseText(stream);
  // The last page is ejected whatever PG says.
  ToPrinter("\f\r\n");
}

void KillFile() {
  screen::WindowOpen(33, 4, 77, 10, "Kill File");
  screen::GotoXY(1, 3);
  for (;;) {
    screen::PutText(" Enter Filename to Kill: ");
    // Esc and an empty name leave without deleting; a failed deletion is reported and the question
    // comes again.
    if (screen::InputNewLine(currentFileName, kNameField, 0) || currentFileName[0] == '\0') break;
    screen::NewLine();
    if (pc::dos::Delete(currentFileName) >= 0) break;
    foundation::ReportCannotAccess(currentFileName);
  }
  screen::WindowClose();
}

void CopyFile() {
  screen::WindowOpen(10, 3, 71, 11, "File Copy");
  screen::NewLine();
  foundation::ShowCurrentDirectory();
  screen::NewLine();
  char from[kNameField + 1];
  int source = -1;
  while (source < 0) {
    screen::PutText("   Copy from: ");
    if (screen::InputNewLine(from, kNameField, 0) || from[0] == '\0') {
      screen::WindowClose();
      return;
    }
    screen::NewLine();
    // The source is opened before the target is asked for, so a bad name shows at once. From here
    // on, each exit has to close this handle.
    source = pc::dos::Open(from, foundation::SharedMode(pc::dos::mode::kRead));
    if (source < 0) foundation::ReportCannotAccess(from);
  }
  char to[kNameField + 1];
  int target = -1;
  while (target < 0) {
    screen::PutText("   Copy to  : ");
    if (screen::InputNewLine(to, kNameField, 0) || to[0] == '\0') {
      pc::dos::Close(source);
      screen::WindowClose();
      return;
    }
    screen::NewLine();
    // Creating the target would empty the source first.
    if (SameFile(from, to)) {
      foundation::ReportError("A file cannot be copied onto itself");
      continue;
    }
    target = foundation::CreateFile(to);
    if (target < 0) foundation::ReportCannotAccess(to);
  }
  // MX counts units of 128 bytes: 64 gives a buffer of 8192.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(config::settings.MX) * 128);
  const long whole = static_cast<long>(buffer.size());
  long got = 0;
  do {
    got = foundation::ReadBlock(source, buffer.data(), whole);
    // A short read is written and then ends the loop: with an 8192-byte buffer, 20000 bytes arrive
    // as 8192, 8192 and 3616. A file that is an exact multiple needs one more read, which returns
    // 0 and writes nothing.
    if (got > 0) foundation::WriteBlock(target, buffer.data(), got);
  } while (got == whole);
  foundation::CloseFile(target, to);
  pc::dos::Close(source);
  screen::WindowClose();
}

void ChangeDirectoryCommand() {
  screen::WindowOpen(12, 5, 69, 12, "Change Directory");
  const std::string current = foundation::CurrentDirectoryText().substr(0, 60);
  foundation::Print("\n    Current Directory: %s\n\n  Enter New Directory: ", current.c_str());
  // Remembering the prompt's position lets each retry overwrite the rejected answer in place.
  const int column = screen::WhereX(), row = screen::WhereY();
  char answer[kNameField + 1];
  for (;;) {
    screen::GotoXY(column, row);
    screen::ClearToEndOfLine();
    answer[0] = '\0';
    // Esc is turned into an empty answer, so one test below handles both ways of giving up.
    if (screen::InputLineAt(column, row, answer, kNameField, 0)) answer[0] = '\0';
    screen::NewLine();
    if (answer[0] == '\0' || foundation::ChangeDirectory(answer) == 1) break;
    foundation::Print(" Can't access that directory!\n");
  }
  screen::WindowClose();
}

void ViewFile() {
  screen::WindowOpen(33, 4, 77, 10, "View File");
  screen::GotoXY(1, 3);
  foundation::TextStream* stream = AskAndOpenText("", "");
  screen::WindowClose();
  if (stream == nullptr) return;
  const std::string title = std::string("View File '") + currentFileName + "', [Esc] Exit";
  screen::WindowOpen(1, 1, 80, 24, title);
  char line[kLineBuffer];
  int shown = 0;          // lines since the last <<MORE>>
  int nextPause = 21;
  bool escaped = false;
  while (!escaped && foundation::ReadTextLine(stream, line, sizeof line - 1) != nullptr) {
    screen::PutText(ExpandForView(Chomp(line)));
    screen::NewLine();
    ++shown;
    if (shown == nextPause) {
      screen::PutText(" <<MORE>> ");
      screen::KeyBuffer key;
      screen::WaitKey(key);
      if (!key.extended() && key.character() == 27) {
        escaped = true;
      } else {
        // Wipes the <<MORE>> prompt so that the next line of the file takes its row.
        screen::GotoXY(1, screen::WhereY());
        screen::ClearToEndOfLine();
      }
      shown = 0;
      nextPause = 16;
    }
  }
  foundation::CloseText(stream);
  // There is no wait after Esc, nor when the file ended exactly at a pause, since a key was
  // pressed just then.
  if (!escaped && shown > 0) screen::StrikeAnyKey(true);
  screen::WindowClose();
}

void SaveScreen() {
  const std::string path = config::settings.CP + "\\$$SCREEN";
  int handle = -1;
  if (foundation::FileExists(path.c_str())) {
    handle = pc::dos::Open(path, foundation::SharedMode(pc::dos::mode::kReadWrite));
    // Origin 2 is the end of the file, so this screen goes after those saved earlier.
    if (handle >= 0) pc::dos::Seek(handle, 0, 2);
  } else {
    handle = foundation::CreateFile(path.c_str());
  }
  if (handle < 0) return;
  for (int row = 1; row <= 24; ++row) {
    // Trailing blanks are trimmed. On a blank row last reaches 0 and only CR LF is written, so
    // each screen still takes 24 lines.
    int last = 80;
    while (last >= 1 && (screen::CellAt(last, row) & 0xFF) == ' ') --last;
    std::string text;
    for (int column = 1; column <= last; ++column) text += static_cast<char>(screen::CellAt(column, row) & 0xFF);
    text += "\r\n";
    foundation::WriteBlock(handle, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<long>(text.size()));
  }
  foundation::CloseFile(handle, path.c_str());
}

}  // namespace zx::dos
