#include "app/transfer_console.h"

#include <unistd.h>

#include <algorithm>


namespace zx::app {

namespace {

// The row's text inside the window frame, trimmed; empty for a row of frame or blanks only.
std::string RowText(const pc::VideoFrame& frame, int row) {
  std::string text;
  for (int col = 0; col < frame.columns; ++col) {
    const std::uint8_t c = frame.cells[static_cast<std::size_t>((row * frame.columns + col) * 2)];
    // Frame and arrow characters are left out; the words are what matter.
    if (c < 0x20 || (c >= 0xB3 && c <= 0xDF)) {
      text += ' ';
      continue;
    }
    text += static_cast<char>(c);
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool IsCounters(const std::string& text) {
  // The counters row is numbers and a time only.
  if (text.empty()) return false;
  for (char c : text)
    if (!(c == ' ' || c == ':' || c == '.' || (c >= '0' && c <= '9') || c == 'S' || c == 'T' || c == 'R' || c == 'E' ||
          c == 'A' || c == 'M'))
      return false;
  return true;
}

void Write(int fd, const std::string& line) {
  std::string out = line + "\n";
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void TransferConsole::Present(const pc::VideoFrame& frame) {
  // The machine presents before every wait, several times a block on a fast line: an unchanged
  // screen costs a compare, and a changed one is read at most every few milliseconds (Flush tells
  // the last state).
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRead_ < std::chrono::milliseconds(20)) return;
  if (frame.cells.size() == last_.size() && std::equal(frame.cells.begin(), frame.cells.end(), last_.begin())) return;
  Read(frame, now);
}

void TransferConsole::Read(const pc::VideoFrame& frame, std::chrono::steady_clock::time_point now) {
  last_.assign(frame.cells.begin(), frame.cells.end());
  lastRead_ = now;
  for (int row = 0; row < frame.rows && row < 25; ++row) {
    std::string text = RowText(frame, row);
    latest_[static_cast<std::size_t>(row)] = text;
    if (text.empty() || text == shown_[static_cast<std::size_t>(row)]) continue;
    if (IsCounters(text)) {
      if (now - lastCounters_ < std::chrono::seconds(1)) continue;
      lastCounters_ = now;
    }
    shown_[static_cast<std::size_t>(row)] = text;
    Write(fd_, text);
  }
}

void TransferConsole::Flush(const pc::VideoFrame& frame) {
  Read(frame, std::chrono::steady_clock::now());
  for (std::size_t row = 0; row < 25; ++row) {
    if (!latest_[row].empty() && latest_[row] != shown_[row]) {
      shown_[row] = latest_[row];
      Write(fd_, latest_[row]);
    }
  }
}

}  // namespace zx::app
