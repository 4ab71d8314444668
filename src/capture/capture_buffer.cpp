/*
 * Collects the characters shown on the terminal, with their colours, in a list of fixed-size
 * blocks. CaptureChar fills the last block; when too many pile up, the oldest move to a spill file
 * on disk, so the whole capture is the spill file followed by the blocks in memory. Saving and
 * reviewing both read it in that order. The state is kept in file-level variables, so there is one
 * capture at a time. StartCapture has to come first, because it makes the block that CaptureChar
 * writes into.
 */
#include "capture/capture_buffer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>
#include <vector>

#include "config/config_record.h"
#include "core/status_line.h"
#include "core/terminal_loop.h"
#include "foundation/file_access.h"
#include "foundation/reporters.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/input_line.h"
#include "screen/keyboard.h"
#include "screen/print_marked.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::capture {
namespace {

// The two arrays run in step, and the first count entries are valid. Blocks before the tail are
// full, since a new one is added when the tail fills up; SpillOldest relies on this when it writes
// kBlockBytes from the front.
struct CaptureBlock {
  std::uint16_t count = 0;
  std::uint8_t data[kBlockBytes] = {};
  std::uint8_t colour[kBlockBytes] = {};  // the attribute each character was shown in
};

constexpr std::size_t kNameField = 81;
constexpr int kNameTyped = 40;
constexpr const char* kDefaultName = "CAPTURE.ZX";

std::list<CaptureBlock> blocks;  // front: the oldest (head); back: the one being filled (tail)
int captureState = kOff;
// One less than the length of the list while capturing, because StartCapture does not count its
// first block.
int blocksInMemory = 0;
// Blocks added since StartCapture; those moved to the spill file stay counted.
int capturedBlocks = 0;
char captureName[kNameField] = "CAPTURE.ZX";
char bannerName[32] = "OFF LINE";
char searchText[61] = "";
bool xoffSent = false;

std::string InCaptureDir(const char* name) { return config::settings.CP + "\\" + name; }
std::string SpillPath() { return InCaptureDir("$$SPILL"); }
// Beside the spill file, the colours of its characters (not of its banner), for a save as .ANS.
std::string SpillColoursPath() { return InCaptureDir("$$SPILL.CLR"); }

void SetBannerName() {
  foundation::CopyBounded(bannerName, serial::call.online ? serial::call.callName.c_str() : "OFF LINE",
                          sizeof bannerName);
}

// The name is refreshed here, so the banner tells the call and time of its writing, not those of
// the start of the capture.
std::string BannerLine() {
  SetBannerName();
  char line[128];
  std::snprintf(line, sizeof line, "\r\n=====[ %s ]=====[ %s ]=====[ %s ]=====\r\n\r\n", bannerName,
                foundation::CurrentDateText(), foundation::CurrentTimeText());
  return line;
}

// A short count is a failure too: DOS reports a full disk by writing fewer bytes than asked.
bool WriteAll(int handle, const std::uint8_t* data, long count) {
  return foundation::WriteBlock(handle, data, count) == count;
}
bool WriteText(int handle, const std::string& text) {
  return WriteAll(handle, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<long>(text.size()));
}

void StatusChanged() { core::DrawCaptureField(); }

// The colours file follows the spill file; when it cannot, it is dropped and a save as .ANS shows the
// spilled part in plain colours.
class Colours {
 public:
  // fresh: the spill file was just made, so colours of an older one are not carried on.
  explicit Colours(bool fresh) {
    // If the spill file exists but its colours file does not, a new one starts here and covers
    // just the blocks from now on. CopySpill matches colours from the end, so they still fall on
    // the right characters.
    if (!fresh) handle_ = pc::dos::Open(SpillColoursPath(), foundation::SharedMode(pc::dos::mode::kReadWrite));
    if (handle_ < 0) handle_ = pc::dos::Create(SpillColoursPath(), 0);
    if (handle_ >= 0) pc::dos::Seek(handle_, 0, 2);
  }
  ~Colours() {
    if (handle_ >= 0) pc::dos::Close(handle_);
    // One missing piece would shift the colours before it onto the wrong characters, so the whole
    // file goes. It is closed first.
    if (lost_) pc::dos::Delete(SpillColoursPath());
  }
  Colours(const Colours&) = delete;
  Colours& operator=(const Colours&) = delete;
  void Add(const std::uint8_t* colour, int count) {
    if (handle_ < 0 || !WriteAll(handle_, colour, count)) lost_ = true;
  }

 private:
  int handle_ = -1;
  bool lost_ = false;
};

// Moves up to n blocks from the front of the list to the end of the spill file; kFlushAll empties
// the list, the part-filled tail included. A block leaves memory after its characters have been
// written, so a failure keeps it and the ones behind it.
void SpillOldest(int n) {
  if (blocks.empty()) return;
  const bool flushAll = n == kFlushAll;
  if (!config::settings.DM.empty() && std::toupper(static_cast<unsigned char>(config::settings.DM[0])) == 'S') {
    // No data may arrive while the disk is written.
    serial::PortPutByte(static_cast<std::uint8_t>(config::settings.XF));
    xoffSent = true;
    foundation::PauseSeconds(2);
  }
  const std::string path = SpillPath();
  bool failed = false, fresh = false;
  // An existing spill file is continued. The banner is written just when the file is made, so it
  // stands once, at the top.
  int handle = pc::dos::Open(path, foundation::SharedMode(pc::dos::mode::kReadWrite));
  if (handle < 0) {
    fresh = true;
    handle = pc::dos::Create(path, 0);
    if (handle < 0 || !WriteText(handle, BannerLine())) failed = true;
  }
  if (handle >= 0 && !failed) {
    pc::dos::Seek(handle, 0, 2);
    Colours colours(fresh);
    int written = 0;
    // The last block stays, because CaptureChar goes on writing into it.
    while (written < n && blocks.size() > 1) {
      // A block that could not be written stays in memory.
      if (!WriteAll(handle, blocks.front().data, kBlockBytes)) {
        failed = true;
        break;
      }
      colours.Add(blocks.front().colour, kBlockBytes);
      blocks.pop_front();
      --blocksInMemory;
      ++written;
    }
    // The tail may be part filled, so its count decides how much is written, not the block size.
    if (flushAll && !failed && blocks.size() == 1) {
      const int count = std::min<int>(blocks.front().count, kBlockBytes);
      if (WriteAll(handle, blocks.front().data, count)) {
        colours.Add(blocks.front().colour, count);
        blocks.clear();
        blocksInMemory = 0;
      } else {
        failed = true;
      }
    }
  }
  if (handle >= 0 && pc::dos::Close(handle) < 0) failed = true;
  if (failed) {
    foundation::ReportCannotAccess("SPILL file");
    screen::KeyBuffer key;
    screen::WaitKey(key);
  }
  // After a full flush the host is not released here, and xoffSent stays set.
  if (!flushAll && xoffSent) {
    serial::PortPutByte(static_cast<std::uint8_t>(config::settings.XO));
    xoffSent = false;
  }
}

void NewBlock() {
  blocks.emplace_back();
  ++capturedBlocks;
  ++blocksInMemory;
  StatusChanged();
  // About half the limit is spilled at once, so the disk is not needed for each new block. With CL
  // at 10, the eleventh counted block sends 5 to disk; with CL at 1, the max keeps the number from
  // becoming 0. After a failed spill the count is still above the limit, so the next new block
  // tries again.
  if (config::settings.CL < blocksInMemory) SpillOldest(std::max(config::settings.CL / 2, 1));
}

// The colours file goes together with the spill file, as it has no meaning without it. keepSpill
// leaves both on disk.
void DiscardCapture(bool keepSpill) {
  blocks.clear();
  blocksInMemory = 0;
  if (!keepSpill) {
    pc::dos::Delete(SpillPath());
    pc::dos::Delete(SpillColoursPath());
  }
  StatusChanged();
}

void EndCapture() {
  captureState = kOff;
  core::RequestStatusRedraw();
  core::DrawStatusBase();
}

// One upper-cased key of those accepted, echoed; Esc is 27.
std::uint8_t AskKey(std::string_view accepted) {
  // Extended keys and characters not in the accepted set are passed over without an echo. The set
  // must be given in capitals.
  for (;;) {
    screen::KeyBuffer key;
    screen::WaitKey(key);
    if (key.extended()) continue;
    const auto c = static_cast<std::uint8_t>(std::toupper(key.character()));
    if (c == 27) return c;
    if (accepted.find(static_cast<char>(c)) != std::string_view::npos) {
      screen::PutChar(c);
      return c;
    }
  }
}

// The saved text, plain or, for a name ending in .ANS, with the colours as ANSI sequences.
class SaveWriter {
 public:
  SaveWriter(int handle, bool ansi) : handle_(handle), ansi_(ansi) {}

  // colour: one attribute per byte, or null for text shown in the plain colours (the banner).
  bool Put(const std::uint8_t* data, const std::uint8_t* colour, long count) {
    // The last attribute is remembered from one call to the next, so a sequence is written where
    // the colour changes and not again at each block. It starts at -1, which no attribute equals,
    // so the first character gets one.
    if (!ansi_) return WriteAll(handle_, data, count);
    std::string out;
    for (long i = 0; i < count; ++i) {
      const int attribute = colour != nullptr ? colour[i] : 0x07;
      if (attribute != last_) Sgr(out, attribute);
      out += static_cast<char>(data[i]);
    }
    return WriteText(handle_, out);
  }
  // -1 means that no colour was ever set, and then there is nothing to reset.
  bool Finish() { return !ansi_ || last_ == -1 || WriteText(handle_, "\x1b[0m"); }

 private:
  void Sgr(std::string& out, int attribute) {
    static constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // the PC's blue-green-red order
    // The leading 0 clears bold and blink left by the attribute before. For example, 0x1E has
    // foreground 6 with the bright bit and background 1, which gives ESC[0;33;44;1m.
    out += "\x1b[0;3" + std::to_string(kAnsiColour[attribute & 7]) + ";4" +
           std::to_string(kAnsiColour[(attribute >> 4) & 7]);
    if (attribute & 0x08) out += ";1";
    if (attribute & 0x80) out += ";5";
    out += 'm';
    last_ = attribute;
  }

  int handle_;
  bool ansi_;
  int last_ = -1;
};

bool AnsiName(const char* name) {
  const std::size_t n = std::strlen(name);
  if (n < 4) return false;
  std::string end(name + n - 4);
  for (char& c : end) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return end == ".ANS";
}

// The spill file into the save; with colours, those of its characters from the colours file.
bool CopySpill(int spill, SaveWriter& out, bool ansi) {
  // A plain save copies piece by piece. With colours both files are read whole, because the length
  // of the uncoloured part is known only from the difference of their sizes.
  std::vector<std::uint8_t> text, colour;
  std::uint8_t piece[2048];
  for (;;) {
    const long n = foundation::ReadBlock(spill, piece, sizeof piece);
    if (n <= 0) break;
    if (!ansi) {
      if (!out.Put(piece, nullptr, n)) return false;
      continue;
    }
    text.insert(text.end(), piece, piece + n);
  }
  if (!ansi) return true;
  const int colours = pc::dos::Open(SpillColoursPath(), foundation::SharedMode(pc::dos::mode::kRead));
  if (colours >= 0) {
    for (;;) {
      const long n = foundation::ReadBlock(colours, piece, sizeof piece);
      if (n <= 0) break;
      colour.insert(colour.end(), piece, piece + n);
    }
    pc::dos::Close(colours);
  }
  // More colours than characters cannot be matched up, so all of the text is then written in the
  // plain colours.
  if (colour.size() > text.size()) colour.clear();
  // The colours belong to the end of the text. With 2100 characters and 2048 colours, the first 52
  // characters are plain and the rest take the colours in order.
  const long banner = static_cast<long>(text.size() - colour.size());
  return out.Put(text.data(), nullptr, banner) &&
         out.Put(text.data() + banner, colour.empty() ? nullptr : colour.data(), static_cast<long>(colour.size()));
}

// 0 when saved, non-zero when not.
int SaveCapture(bool quiet) {
  // An empty name counts as saved although nothing is written; a caller that discards the capture
  // afterwards must rule it out first.
  if (captureName[0] == '\0') return 0;
  const std::string path = InCaptureDir(captureName);
  int handle = -1;
  // A quiet save replaces an existing file without asking. Otherwise the answer is to append, to
  // overwrite, or to give up with 1; a file that cannot be opened for appending brings the
  // question back.
  if (!quiet && foundation::FileExists(path.c_str())) {
    for (;;) {
      screen::PutText("\n Append to existing file? ");
      const std::uint8_t answer = AskKey("YN");
      if (answer == 27) return 1;
      if (answer == 'Y') {
        handle = pc::dos::Open(path, foundation::SharedMode(pc::dos::mode::kWrite));
        if (handle < 0) continue;
        pc::dos::Seek(handle, 0, 2);
        break;
      }
      screen::PutText("\n Overwrite existing file? ");
      if (AskKey("YN") != 'Y') return 1;
      break;
    }
  }
  // Still negative when there was no file, when it may be overwritten, or when the save is quiet.
  if (handle < 0) {
    handle = foundation::CreateFile(path.c_str());
    if (handle < 0) {
      foundation::ReportCannot("create capture file");
      return 1;
    }
  }
  const bool ansi = AnsiName(captureName);
  SaveWriter out(handle, ansi);
  bool ok = true;
  const int spill = pc::dos::Open(SpillPath(), foundation::SharedMode(pc::dos::mode::kRead));
  if (spill >= 0) {
    ok = CopySpill(spill, out, ansi);
    pc::dos::Close(spill);
  } else {
    // The spill file carries its own banner at the top, so one is made here just when nothing was
    // spilled.
    const std::string banner = BannerLine();
    ok = out.Put(reinterpret_cast<const std::uint8_t*>(banner.data()), nullptr, static_cast<long>(banner.size()));
  }
  for (const CaptureBlock& block : blocks) {
    if (!ok) break;
    ok = out.Put(block.data, block.colour, std::min<int>(block.count, kBlockBytes));
  }
  if (ok) ok = out.Finish();
  // The file is closed even after a failed write, and a failing close makes the save fail, so the
  // caller does not throw the captured text away.
  if (foundation::CloseFile(handle, path.c_str()) < 0) ok = false;
  if (!ok) {
    foundation::ReportCannot("write capture file");
    return 1;
  }
  return 0;
}

// The name question; false when the user gave up.
bool AskName(std::string_view prompt) {
  // Works on a copy, so giving up leaves captureName as it was. The copy is cut to the 40
  // characters that the field can hold.
  char name[kNameField];
  foundation::CopyBounded(name, captureName, sizeof name);
  name[kNameTyped] = '\0';
  if (screen::PromptAndInput(prompt, name, kNameTyped, 0)) return false;
  foundation::CopyBounded(captureName, name, sizeof captureName);
  return true;
}

// Enter counts as yes, and other letters than Y and N ask again. Esc, or a save that is given up,
// closes the window with the capture still running; the text is discarded after N or a finished
// save.
void ExitCaptureDialog() {
  screen::WindowOpen(11, 8, 67, 14, "Exit Capture Mode");
  std::uint8_t answer = 0;
  for (;;) {
    screen::ClearWindow();
    screen::PutText("\n Save the captured text?");
    screen::PrintMarked("  [Y/n]  ");
    char field[4] = "";
    if (screen::InputNewLine(field, 3, 0)) {
      answer = 27;
      break;
    }
    answer = field[0] == '\0' ? 13 : static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(field[0])));
    if (answer == 13 || answer == 'Y' || answer == 'N') break;
  }
  if (answer == 'N') {
    DiscardCapture(false);
    EndCapture();
  } else if (answer != 27) {
    bool saved = false;
    if (AskName("\n Enter Filename for Capture Save: ")) {
      // The check for an empty name matters: SaveCapture returns 0 for it, and the capture would
      // be discarded unsaved.
      while (captureName[0] != '\0') {
        if (SaveCapture(false) == 0) {
          saved = true;
          break;
        }
        if (!AskName("\n Try another filename: ")) break;
      }
    }
    if (saved) {
      DiscardCapture(false);
      EndCapture();
    }
  }
  screen::WindowClose();
}

// ---- review ----

// The review's text: what was spilled, then what is in memory.
std::string ReviewText() {
  std::string text;
  const int spill = pc::dos::Open(SpillPath(), foundation::SharedMode(pc::dos::mode::kRead));
  if (spill >= 0) {
    std::uint8_t piece[4096];
    for (;;) {
      const long n = pc::dos::Read(spill, piece);
      if (n <= 0) break;
      text.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(n));
    }
    pc::dos::Close(spill);
  }
  return text + CapturedText();
}

struct Line {
  std::size_t start, length;
};

// A CR and LF next to each other, in either order, are one line end, while the same character
// twice is two. "A\r\n\r\nB" gives "A", an empty line and "B". Text after the last line end
// becomes a line of its own.
std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.push_back({start, i - start});
    ++i;
    if (i < text.size() && (text[i] == '\r' || text[i] == '\n') && text[i] != c) ++i;
    start = i;
  }
  if (start < text.size()) lines.push_back({start, text.size() - start});
  return lines;
}

// Looks at no more than the first 100 characters and shows at most 80, so characters taken back by
// backspaces leave room for those behind them. A tab is 8 spaces wherever it stands, and a
// backspace after it removes one of them.
std::string Prepared(const std::string& text, const Line& line) {
  std::string shown;
  const std::size_t n = std::min<std::size_t>(line.length, 100);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[line.start + i];
    if (c == '\t') {
      shown.append(8, ' ');
    } else if (c == '\b') {
      if (!shown.empty()) shown.pop_back();
    } else {
      shown += c;
    }
  }
  if (shown.size() > 80) shown.resize(80);
  return shown;
}

constexpr int kPageLines = 22;

class Review {
 public:
  // text_ has to be declared before lines_, since members are initialised in that order and the
  // lines are offsets into the text. The view opens on the last page: 30 lines give a top line of
  // 8, and 22 or fewer give 0.
  Review() : text_(ReviewText()), lines_(SplitLines(text_)) {
    endTop_ = lines_.size() > kPageLines ? static_cast<int>(lines_.size()) - kPageLines : 0;
    top_ = endTop_;
  }

  void Run() {
    screen::WindowOpen(1, 1, 80, 24, "Review Capture Buffer");
    screen::HideCursor();
    const screen::TextWindow inside = screen::textWindow();
    screen::SetTextWindow(1, 1, 80, 25);  // the help sits on the frame's bottom row
    screen::PrintMarkedAt(6, 24, std::string(1, '\x11') +
                                     " [Home], [End], [PgUp] Backup, [PgDn] Forward, [L]ocate, [Esc] Exit " + '\x10');
    screen::SetTextWindow(inside.left, inside.top, inside.right, inside.bottom);
    Draw();
    for (;;) {
      screen::KeyBuffer key;
      screen::WaitKey(key);
      // The cases below are the PC's scan codes written as letters: 'G' is Home, 'O' End, 'I'
      // PgUp, 'H' Up and 'P' Down. Typed letters reach the same cases, so G also goes to the top.
      const int c = key.extended() ? key.code() : std::toupper(key.character());
      if (!key.extended() && c == 27) break;
      switch (c) {
        case 'G': top_ = 0; Draw(); break;
        case 'O': top_ = endTop_; Draw(); break;
        case 'I': top_ = std::max(0, top_ - kPageLines); Draw(); break;
        case 'H':
          // The rows on screen are moved by one and just the uncovered row is drawn, not the whole
          // page.
          if (top_ > 0) {
            --top_;
            screen::ScrollWindowDown(1);
            ShowLine(1, top_);
          }
          break;
        case 'P':
          if (top_ + kPageLines < Count()) {
            ++top_;
            screen::ScrollWindowUp(1);
            ShowLine(kPageLines, top_ + kPageLines - 1);
          }
          break;
        case 'L': Search(); break;
        default:
          if (top_ + kPageLines < Count()) {
            top_ += kPageLines;
            Draw();
          }
          break;
      }
    }
    screen::ShowCursor();
    screen::WindowClose();
  }

 private:
  int Count() const { return static_cast<int>(lines_.size()); }

  // Cell by cell, so that no captured character acts on the screen and a long line stays on its row.
  void ShowLine(int row, int index) {
    const screen::TextWindow w = screen::textWindow();
    const std::string text =
        index >= 0 && index < Count() ? Prepared(text_, lines_[static_cast<std::size_t>(index)]) : std::string();
    for (int column = w.left; column <= w.right; ++column) {
      const std::size_t i = static_cast<std::size_t>(column - w.left);
      screen::PutCellAt(column, w.top + row - 1, i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ',
                        screen::currentAttribute());
    }
  }

  void Draw() {
    for (int row = 1; row <= kPageLines; ++row) ShowLine(row, top_ + row - 1);
  }

  // The whole captured line is searched, including what lies beyond the 80 columns shown. wanted
  // must already be in capitals.
  bool Matches(int index, const std::string& wanted) const {
    const Line& line = lines_[static_cast<std::size_t>(index)];
    std::string upper = text_.substr(line.start, line.length);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return upper.find(wanted) != std::string::npos;
  }

  void Search() {
    screen::WindowOpen(1, 9, 80, 13, "Search Capture Buffer");
    screen::ShowCursor();
    const int typed = static_cast<int>(std::strlen(searchText));
    // The text is typed into the shared searchText, so it is there again for the next search, even
    // in a later review.
    const bool cancelled = screen::PromptAndInput("\n Search for: ", searchText, 60, typed);
    screen::HideCursor();
    if (cancelled || searchText[0] == '\0') {
      screen::WindowClose();
      return;
    }
    std::string wanted = searchText;
    for (char& ch : wanted) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    screen::WindowOpen(20, 9, 60, 13, "");
    screen::ShowAt(11, 2, "S E A R C H I N G");
    int found = -1;
    // Starts below the top line and wraps round to end with the top line itself, so repeating a
    // search moves on to the next match. With the top at 5 of 20 lines, it tries 6 to 19 and then
    // 0 to 5. With no lines at all, the second limit is -1 and neither loop runs.
    for (int i = top_ + 1; i < Count() && found < 0; ++i)
      if (Matches(i, wanted)) found = i;
    for (int i = 0; i <= std::min(top_, Count() - 1) && found < 0; ++i)
      if (Matches(i, wanted)) found = i;
    // Two windows are open here, the notice on top of the question.
    screen::WindowClose();
    screen::WindowClose();
    if (found >= 0) {
      top_ = found;
      Draw();
    }
  }

  std::string text_;
  std::vector<Line> lines_;
  int top_ = 0, endTop_ = 0;
};

}  // namespace

void CaptureChar(std::uint8_t c) {
  // After a full flush the list is empty, and characters are passed over until StartCapture makes
  // a new block.
  if (captureState != kCapturing || blocks.empty()) return;
  CaptureBlock* tail = &blocks.back();
  // A backspace is not stored but takes back the last character. It reaches no further than
  // memory: with one empty block left, it does nothing.
  if (c != 8) {
    tail->colour[tail->count] = screen::currentAttribute();
    tail->data[tail->count++] = c;
  } else if (tail->count > 0) {
    --tail->count;
  } else if (blocks.size() > 1) {
    // The character taken back is the last one of the block before.
    blocks.pop_back();
    tail = &blocks.back();
    if (tail->count > 0) --tail->count;
    --blocksInMemory;
    --capturedBlocks;
    StatusChanged();
  }
  // The new block is made as soon as the tail is full, so there is room for the next character
  // without a check before it is stored.
  if (tail->count >= kBlockBytes) NewBlock();
}

// Empties memory but leaves the disk alone: a spill file kept from a failed save is continued by
// the next spill.
void StartCapture(int state) {
  blocksInMemory = 0;
  capturedBlocks = 0;
  captureState = state;
  blocks.clear();
  if (state != kOff) {
    core::RequestStatusRedraw();
    StatusChanged();
    blocks.emplace_back();
  }
  SetBannerName();
}

void ToggleSuspend() {
  if (captureState == kCapturing) {
    captureState = kSuspended;
  } else if (captureState == kSuspended) {
    captureState = kCapturing;
  }
  StatusChanged();
  core::RequestStatusRedraw();
}

// With the capture off, this starts one and does not use the name. With it on, a name saves
// without questions and ends the capture, and an empty name opens the dialog.
void CaptureCommand(std::string_view name) {
  if (captureState == kOff) {
    StartCapture(kCapturing);
    return;
  }
  if (!name.empty()) {
    // Cut to 80 characters to leave room for the terminating zero.
    const std::size_t n = std::min(name.size(), kNameField - 1);
    std::memcpy(captureName, name.data(), n);
    captureName[n] = '\0';
    const bool failed = SaveCapture(true) != 0;
    // A failed save loses nothing: what is in memory joins the spill file, which stays.
    if (failed) SpillOldest(kFlushAll);
    DiscardCapture(failed);
    EndCapture();
    return;
  }
  ExitCaptureDialog();
}

void FlushCapture() { SpillOldest(kFlushAll); }

int ReviewCapture() {
  if (captureState == kOff) return 0;
  const screen::OutputPath path = screen::outputPath();
  // The review draws through the BIOS path; the path in use before is put back afterwards, so the
  // terminal goes on as it was.
  screen::SetOutputPath(screen::OutputPath::kBios);
  Review review;
  review.Run();
  screen::SetOutputPath(path);
  return 1;
}

int CaptureStateNow() { return captureState; }
int CapturedBlocks() { return capturedBlocks; }
int BlocksInMemory() { return blocksInMemory; }

std::string CapturedText() {
  std::string text;
  for (const CaptureBlock& block : blocks)
    text.append(reinterpret_cast<const char*>(block.data), std::min<int>(block.count, kBlockBytes));
  return text;
}

std::string CaptureName() { return captureName; }

// Returns the variables to their starting values; files on disk are not touched.
void ResetCapture() {
  blocks.clear();
  captureState = kOff;
  blocksInMemory = capturedBlocks = 0;
  foundation::CopyBounded(captureName, kDefaultName, sizeof captureName);
  foundation::CopyBounded(bannerName, "OFF LINE", sizeof bannerName);
  searchText[0] = '\0';
  xoffSent = false;
}

}  // namespace zx::capture
