#include "host/term/term_front_end.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
// curses defines these as macros; keep them from leaking into the code below by name.
#undef timeout

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "host/term/cp437.h"
#include "host/term/terminal_restore.h"
#include "host/term/us_keyboard.h"

namespace zx::host {
namespace {

// PC colour numbers (blue is 1, red 4) to curses' (red is 1, blue 4).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The resize pipe's write end, for the SIGWINCH handler.
int gResizeWrite = -1;
struct sigaction gPreviousWinch;

void OnWindowChange(int) {
  const int saved = errno;
  if (gResizeWrite >= 0) {
    const char b = 0;
    [[maybe_unused]] ssize_t n = write(gResizeWrite, &b, 1);
  }
  errno = saved;
}

std::string TerminfoString(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

// The message for a terminal too small for the screen, broken into lines at blanks to fit `width`.
std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::unique_ptr<TermFrontEnd> TermFrontEnd::Create(const pc::Clock& clock, KeyHandler onKey,
                                                   ScanCodeHandler onScanCodes, std::string* error,
                                                   const TermOptions& options) {
  std::unique_ptr<TermFrontEnd> front(new TermFrontEnd(clock, std::move(onKey), std::move(onScanCodes)));
  std::string reason;
  if (!front->Start(options, &reason)) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  return front;
}

TermFrontEnd::TermFrontEnd(const pc::Clock& clock, KeyHandler onKey, ScanCodeHandler onScanCodes)
    : clock_(clock), onKey_(std::move(onKey)), onScanCodes_(std::move(onScanCodes)) {}

bool TermFrontEnd::Start(const TermOptions& options, std::string* error) {
  if (!isatty(options.inFd)) {
    *error = "the terminal front end needs a terminal, but standard input is not one";
    return false;
  }
  if (!isatty(options.outFd)) {
    *error = "the terminal front end needs a terminal, but standard output is not one";
    return false;
  }
  const char* type = options.termType != nullptr ? options.termType : getenv("TERM");
  if (type == nullptr || *type == '\0') {
    *error = "the terminal type is not known: TERM is not set";
    return false;
  }
  inFd_ = options.inFd;
  outFd_ = options.outFd;

  // The screen is drawn in Unicode; a terminal that speaks xterm speaks UTF-8 too, even where the
  // locale was left at C. Only the character type is taken from the locale: numbers, dates and sort
  // order stay as the program expects them.
  setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");

  if (tcgetattr(outFd_, &savedModes_) != 0) {
    *error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  resizeRead_ = pipeFds[0];
  resizeWrite_ = pipeFds[1];
  watchFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (watchFd_ < 0) {
    *error = std::string("cannot watch the terminal: ") + std::strerror(errno);
    return false;
  }
  epoll_event input{};
  input.events = EPOLLIN;
  input.data.fd = inFd_;
  epoll_event resized{};
  resized.events = EPOLLIN;
  resized.data.fd = resizeRead_;
  if (epoll_ctl(watchFd_, EPOLL_CTL_ADD, inFd_, &input) != 0 ||
      epoll_ctl(watchFd_, EPOLL_CTL_ADD, resizeRead_, &resized) != 0) {
    *error = std::string("cannot watch the terminal: ") + std::strerror(errno);
    return false;
  }

  // Our handlers go in before curses starts, so that it leaves these signals to us.
  InstallTerminalRestore(outFd_, savedModes_, "\x1b[0m\x1b[?25h\x1b[?1049l");
  gResizeWrite = resizeWrite_;
  struct sigaction winch {};
  winch.sa_handler = OnWindowChange;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &gPreviousWinch);

  FILE* out = fdopen(fcntl(outFd_, F_DUPFD_CLOEXEC, 0), "w");
  FILE* in = fdopen(fcntl(inFd_, F_DUPFD_CLOEXEC, 0), "r");
  if (out == nullptr || in == nullptr) {
    if (out != nullptr) fclose(out);
    if (in != nullptr) fclose(in);
    *error = std::string("cannot open the terminal: ") + std::strerror(errno);
    return false;
  }
  // A frame in one write: the stream of a terminal is line-buffered otherwise, and a busy screen went
  // out in pieces of a row or less, each a system call and a wake-up of the terminal.
  setvbuf(out, nullptr, _IOFBF, 1 << 16);
  screen_ = newterm(type, out, in);
  if (screen_ == nullptr) {
    fclose(out);
    fclose(in);
    *error = std::string("the terminal type \"") + type + "\" is not known here";
    return false;
  }
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  // A screen that scrolls between two frames goes out as a scroll and the new rows, not as every row
  // drawn again.
  idlok(stdscr, TRUE);
  // A frame goes out in one write: otherwise curses stops between rows to look for typed keys, and
  // flushes each time, which on a busy screen costs more than the drawing.
  typeahead(-1);
  SetUpColours();

  cursorShapeSet_ = TerminfoString("Ss");
  cursorShapeReset_ = TerminfoString("Se");
  const std::string leave = TerminfoString("sgr0") + TerminfoString("cnorm") + cursorShapeReset_ +
                            TerminfoString("rmcup");
  if (!leave.empty()) InstallTerminalRestore(outFd_, savedModes_, leave);

  erase();
  refresh();
  return true;
}

TermFrontEnd::~TermFrontEnd() {
  if (screen_ != nullptr) {
    curs_set(1);
    refresh();
    WriteToTerminal(cursorShapeReset_);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (resizeWrite_ >= 0) {
    sigaction(SIGWINCH, &gPreviousWinch, nullptr);
    gResizeWrite = -1;
    UninstallTerminalRestore();
  }
  for (int fd : {watchFd_, resizeRead_, resizeWrite_})
    if (fd >= 0) close(fd);
}

void TermFrontEnd::SetUpColours() {
  if (!has_colors() || start_color() != OK || COLORS < 8) return;
  const int foregrounds = COLORS >= 16 && COLOR_PAIRS >= 128 ? 16 : 8;
  const int needed = foregrounds * 8;
  if (COLOR_PAIRS < needed) return;
  colourMode_ = foregrounds == 16 ? ColourMode::kSixteen : ColourMode::kEight;
  // Pair 0 cannot be set; when every other pair is taken it must stand for light grey on black.
  pairZeroIsDefault_ = COLOR_PAIRS <= needed;
  if (pairZeroIsDefault_) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < foregrounds; ++fg) {
      const int pair = ColourPair(fg, bg);
      if (pair == 0) continue;
      const short cursesFg = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
      init_pair(static_cast<short>(pair), cursesFg, kPcToCurses[bg]);
    }
  }
}

int TermFrontEnd::ColourPair(int pcForeground, int pcBackground) const {
  const int foregrounds = colourMode_ == ColourMode::kSixteen ? 16 : 8;
  const int fg = colourMode_ == ColourMode::kSixteen ? pcForeground : pcForeground & 7;
  const int index = pcBackground * foregrounds + fg;
  return pairZeroIsDefault_ ? index ^ 7 : index + 1;  // index ^ 7 puts 7-on-0 at pair 0
}

void TermFrontEnd::OnReady(short /*revents*/) {
  epoll_event events[2];
  const int n = epoll_wait(watchFd_, events, 2, 0);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.fd == resizeRead_) {
      char drain[64];
      while (read(resizeRead_, drain, sizeof drain) > 0) {
      }
      Resize();
      continue;
    }
    // One read per readiness: the descriptor stays blocking, since it is usually shared with the
    // output, and a read after poll() said readable returns at once.
    std::uint8_t buffer[4096];
    const ssize_t got = read(inFd_, buffer, sizeof buffer);
    if (got > 0) {
      lastInput_ = clock_.Now();
      std::vector<DecodedKey> keys;
      decoder_.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), keys);
      Deliver(keys);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      inputClosed_ = true;
      epoll_ctl(watchFd_, EPOLL_CTL_DEL, inFd_, nullptr);
    }
  }
}

pc::Micros TermFrontEnd::NextDeadline() const {
  return decoder_.Pending() ? lastInput_ + KeyDecoder::kEscTimeout : pc::kNever;
}

void TermFrontEnd::OnTime(pc::Micros now) {
  if (!decoder_.Pending() || now < lastInput_ + KeyDecoder::kEscTimeout) return;
  std::vector<DecodedKey> keys;
  decoder_.Flush(keys);
  Deliver(keys);
}

void TermFrontEnd::Deliver(const std::vector<DecodedKey>& keys) {
  for (const DecodedKey& key : keys) {
    if (key.kind == DecodedKey::Kind::kStroke) {
      if (onKey_) onKey_(key.stroke);
    } else if (onScanCodes_) {
      const std::vector<std::uint8_t> codes = AltKeypadScanCodes(key.cp437);
      if (!codes.empty()) onScanCodes_(codes);
    }
  }
}

void TermFrontEnd::Present(const pc::VideoFrame& frame) {
  frame_ = frame;
  const std::size_t size = static_cast<std::size_t>(std::max(0, frame.columns * frame.rows)) * 2;
  frameCells_.assign(frame.cells.begin(), frame.cells.begin() + std::min(size, frame.cells.size()));
  frameCells_.resize(size, 0);
  frame_.cells = frameCells_;
  if (!handedOver_) Draw();
}

void TermFrontEnd::HandOver() {
  if (handedOver_ || screen_ == nullptr) return;
  handedOver_ = true;
  curs_set(1);
  refresh();
  WriteToTerminal(cursorShapeReset_);
  endwin();  // the saved modes and the normal screen again
}

void TermFrontEnd::TakeBack() {
  if (!handedOver_) return;
  handedOver_ = false;
  decoder_ = KeyDecoder();
  cursorVisibility_ = -1;
  cursorShape_ = -1;
  refresh();  // back in screen mode: curses puts its modes and the alternate screen back
  Resize();   // the child may have changed the size and the screen: all of it is drawn again
}

void TermFrontEnd::Resize() {
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resizeterm(ws.ws_row, ws.ws_col);
  shownCells_.clear();
  showingTooSmall_ = false;
  erase();
  clearok(stdscr, TRUE);
  Draw();
}

void TermFrontEnd::Draw() {
  if (frameCells_.empty()) {
    refresh();
    return;
  }
  if (LINES < frame_.rows || COLS < frame_.columns) {
    DrawTooSmall();
    return;
  }
  if (showingTooSmall_) {
    erase();
    showingTooSmall_ = false;
    shownCells_.clear();
  }
  if (shownMonochrome_ != frame_.monochrome || shownCells_.size() != frameCells_.size()) {
    shownCells_.clear();
    shownMonochrome_ = frame_.monochrome;
  }
  for (int row = 0; row < frame_.rows; ++row) {
    for (int column = 0; column < frame_.columns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * frame_.columns + column) * 2;
      if (!shownCells_.empty() && shownCells_[at] == frameCells_[at] && shownCells_[at + 1] == frameCells_[at + 1])
        continue;
      DrawCell(row, column, frameCells_[at], frameCells_[at + 1]);
    }
  }
  shownCells_ = frameCells_;
  const std::string shape = PlaceCursor();
  refresh();
  WriteToTerminal(shape);  // after curses has flushed, so it lands where it belongs
}

void TermFrontEnd::WriteToTerminal(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(outFd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void TermFrontEnd::DrawCell(int row, int column, std::uint8_t ch, std::uint8_t attr) {
  attr_t attrs = A_NORMAL;
  int pair = 0;
  bool invisible = false;
  if (frame_.monochrome) {
    // The monochrome adapter's rules: 0x00 blank, 0x70 reverse, foreground 1 underlined, bit 3 bright.
    const int look = attr & 0x77;
    if (look == 0x00) {
      invisible = true;
    } else if (look == 0x70) {
      attrs |= A_REVERSE;
    } else if ((attr & 0x07) == 0x01) {
      attrs |= A_UNDERLINE;
    }
    if (attr & 0x08) attrs |= A_BOLD;
    if (colourMode_ != ColourMode::kNone) pair = ColourPair(7, 0);
  } else {
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (colourMode_ == ColourMode::kNone) {
      if (bg > (fg & 7)) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
    } else {
      pair = ColourPair(fg, bg);
      if (colourMode_ == ColourMode::kEight && (fg & 8)) attrs |= A_BOLD;
    }
  }
  if (attr & 0x80) attrs |= A_BLINK;
  wchar_t text[2] = {invisible ? L' ' : static_cast<wchar_t>(Cp437ToUnicode(ch)), L'\0'};
  cchar_t cell;
  setcchar(&cell, text, attrs, static_cast<short>(pair), nullptr);
  // The bottom-right cell reports ERR on terminals that would scroll; it is drawn all the same.
  mvadd_wch(row, column, &cell);
}

void TermFrontEnd::DrawTooSmall() {
  if (showingTooSmall_) return;
  showingTooSmall_ = true;
  shownCells_.clear();
  erase();
  const std::string message = "ZX PULSE needs a terminal of at least " + std::to_string(frame_.columns) + "x" +
                              std::to_string(frame_.rows) + " (this one is " + std::to_string(COLS) + "x" +
                              std::to_string(LINES) + ")";
  const std::vector<std::string> lines = WrapWords(message, std::max(1, COLS));
  const int top = std::max(0, (LINES - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < LINES; ++i) {
    const int width = static_cast<int>(lines[i].size());
    mvaddnstr(top + static_cast<int>(i), std::max(0, (COLS - width) / 2), lines[i].c_str(), COLS);
  }
  curs_set(0);
  cursorVisibility_ = 0;
  refresh();
}

std::string TermFrontEnd::PlaceCursor() {
  const bool onScreen = frame_.cursorRow >= 0 && frame_.cursorRow < frame_.rows && frame_.cursorColumn >= 0 &&
                        frame_.cursorColumn < frame_.columns;
  // The cursor's start scan line: high up makes a block, low down an underline.
  const bool block = frame_.cursorStart <= 3;
  const int visibility = frame_.cursorVisible && onScreen ? (block ? 2 : 1) : 0;
  if (visibility != 0) move(frame_.cursorRow, frame_.cursorColumn);
  if (visibility != cursorVisibility_) {
    curs_set(visibility);
    cursorVisibility_ = visibility;
  }
  const int shape = block ? 1 : 3;  // blinking block, blinking underline
  if (visibility == 0 || shape == cursorShape_ || cursorShapeSet_.empty()) return {};
  cursorShape_ = shape;
  const char* sequence = tiparm(cursorShapeSet_.c_str(), shape);
  return sequence != nullptr ? sequence : "";
}

}  // namespace zx::host
