// VT100 byte streams fed to this emulator and to libvterm: where the two emulations mean the same, every
// cell must hold the same character, and every written character the same colours.
//
// Left out of the streams on purpose, because this terminal behaves differently by design:
// - a wrap or a line feed with the cursor outside the scrolling region (see below): text reaches column 80
//   and wraps only with the cursor inside the region;
// - with the cursor outside the scrolling region the whole area is the window here (a line feed on its
//   last row scrolls it; inserted and deleted lines reach its bottom): line feeds, reverse index, insert and
//   delete line and relative moves are sent only with the cursor inside the region;
// - SGR 4, 5, 7 and 8 are PC attributes here (blue, blink, online colours swapped, hidden): only 0, 1,
//   30..37 and 40..47 are sent;
// - erased and new lines take the online colours in the VT emulations (libvterm the current
//   background): colours are compared on written characters only.
#include <vterm.h>

#include <algorithm>
#include <random>
#include <string>

#include "emulation/emulator_fixture.h"

namespace zx::testing {
namespace {

constexpr int kRows = 24, kCols = 80;

// The CP437 glyphs of the DEC line-drawing characters, and libvterm's Unicode for them.
struct LineGlyph {
  char dec;
  std::uint8_t cp437;
  std::uint32_t unicode;
};
constexpr LineGlyph kLineGlyphs[] = {{'q', 0xC4, 0x2500}, {'x', 0xB3, 0x2502}, {'l', 0xDA, 0x250C},
                                     {'k', 0xBF, 0x2510}, {'m', 0xC0, 0x2514}, {'j', 0xD9, 0x2518},
                                     {'n', 0xC5, 0x253C}, {'t', 0xC3, 0x251C}, {'u', 0xB4, 0x2524},
                                     {'v', 0xC1, 0x2534}, {'w', 0xC2, 0x252C}};

std::uint8_t Cp437Of(std::uint32_t unicode) {
  if (unicode == 0) return ' ';
  if (unicode < 0x80) return static_cast<std::uint8_t>(unicode);
  for (const LineGlyph& g : kLineGlyphs)
    if (g.unicode == unicode) return g.cp437;
  return '?';
}

// Random streams that stay where the two emulations agree; the generator tracks the cursor row and the
// region so that it only sends what is comparable.
class StreamGenerator {
 public:
  explicit StreamGenerator(unsigned seed) : rng_(seed) {}

  std::string Next() {
    std::string s;
    switch (Pick(0, 12)) {
      case 0: case 1: case 2:
        s = Position() + Text();
        break;
      case 3:
        if (Pick(0, 1)) {
          s = Position();
          const int n = Pick(1, 30);
          const bool right = Pick(0, 1);
          s += Csi(n, right ? 'C' : 'D');
          column_ = right ? std::min(kCols, column_ + n) : std::max(1, column_ - n);
        } else {
          s = InRegion();
          const bool up = Pick(0, 1);
          const int room = up ? row_ - top_ : bottom_ - row_;
          if (room > 0) s += Csi(Pick(1, room), up ? 'A' : 'B');
        }
        s += Text();
        break;
      case 4:
        s = Position() + Csi(Pick(0, 2), 'J') + Text();
        break;
      case 5:
        s = Position() + Csi(Pick(0, 2), 'K');
        break;
      case 6: {
        const int top = Pick(1, kRows - 1);
        const int bottom = Pick(top + 1, kRows);
        if (Pick(0, 3) == 0) {
          s = Pick(0, 1) ? "\x1b[1;24r" : "\x1b[r";
          top_ = 1;
          bottom_ = kRows;
        } else {
          s = "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
          top_ = top;
          bottom_ = bottom;
        }
        break;
      }
      case 7:
        origin_ = !origin_;
        s = origin_ ? "\x1b[?6h" : "\x1b[?6l";
        break;
      case 8:
        s = InRegion() + Csi(Pick(1, 30), "LMP"[Pick(0, 2)]);
        break;
      case 9: {
        s = InRegion();
        const int n = Pick(1, 6);
        for (int i = 0; i < n; ++i) s += Pick(0, 2) == 0 ? "\x1bM" : (Pick(0, 1) ? "\n" : "\x1b" "D");
        s += Text();
        break;
      }
      case 10: {
        static const int kCodes[] = {0, 1, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
        s = "\x1b[";
        const int n = Pick(1, 3);
        for (int i = 0; i < n; ++i) s += (i ? ";" : "") + std::to_string(kCodes[Pick(0, 17)]);
        s += "m";
        break;
      }
      case 11:
        s = Position() + (Pick(0, 1) ? "\x1b[4h" + Text() + "\x1b[4l" : "\x1b(0" + LineText() + "\x1b(B");
        break;
      case 12: {
        // Text up to and past the last column, inside the region: the wrap waits for the next character.
        s = InRegion();
        const int given = origin_ ? row_ - top_ + 1 : row_;
        const int column = Pick(72, kCols);
        s += "\x1b[" + std::to_string(given) + ";" + std::to_string(column) + "H";
        const int n = Pick(1, kCols - column + 4);
        for (int i = 0; i < n; ++i) s += static_cast<char>('a' + Pick(0, 25));
        break;
      }
    }
    return s;
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  static std::string Csi(int n, char final) { return "\x1b[" + std::to_string(n) + final; }

  // A cursor position anywhere (inside the region with origin mode), column 1..60.
  std::string Position() {
    const int rows = origin_ ? bottom_ - top_ + 1 : kRows;
    const int row = Pick(1, rows);
    column_ = Pick(1, 60);
    row_ = origin_ ? top_ + row - 1 : row;
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column_) + "H";
  }
  std::string InRegion() {
    const int row = Pick(top_, bottom_);
    column_ = Pick(1, 60);
    row_ = row;
    const int given = origin_ ? row - top_ + 1 : row;
    return "\x1b[" + std::to_string(given) + ";" + std::to_string(column_) + "H";
  }
  // Letters up to column 79 at most, so that nothing wraps.
  std::string Text() {
    std::string s;
    if (column_ >= kCols) return s;
    const int n = Pick(1, std::min(19, kCols - column_));
    for (int i = 0; i < n; ++i) s += static_cast<char>('A' + Pick(0, 25) + (Pick(0, 1) ? 32 : 0));
    return s;
  }
  std::string LineText() {
    std::string s;
    const int n = Pick(1, 19);
    for (int i = 0; i < n; ++i) s += kLineGlyphs[Pick(0, 10)].dec;
    return s;
  }

  std::mt19937 rng_;
  int top_ = 1, bottom_ = kRows;
  bool origin_ = false;
  int row_ = 1, column_ = 1;
};

class VtermDifferentialTest : public EmulatorTest {
 protected:
  void TearDown() override {
    if (vt_ != nullptr) vterm_free(vt_);
    EmulatorTest::TearDown();
  }

  // Both terminals fresh, in VT100 mode.
  void NewStream() {
    emulation::SetMode(emulation::kVt100);
    Reset();
    if (vt_ != nullptr) vterm_free(vt_);
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }

  void FeedBoth(const std::string& bytes) {
    Feed(bytes);
    vterm_input_write(vt_, bytes.data(), bytes.size());
  }

  // The first cell that differs, as text; empty when the screens agree.
  std::string FirstDifference() {
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kCols; ++col) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        const std::uint8_t theirs = Cp437Of(cell.chars[0]);
        const std::uint8_t ours = Char(col + 1, row + 1);
        const auto where = [&] { return "row " + std::to_string(row + 1) + " column " + std::to_string(col + 1); };
        if (ours != theirs) return where() + ": '" + char(ours) + "' here, '" + char(theirs) + "' in libvterm";
        if (ours == ' ') continue;
        int fg = 7, bg = 0;
        if (VTERM_COLOR_IS_INDEXED(&cell.fg)) fg = kAnsiToPc[cell.fg.indexed.idx & 7] | (cell.fg.indexed.idx & 8);
        if (cell.attrs.bold) fg |= 8;
        if (VTERM_COLOR_IS_INDEXED(&cell.bg)) bg = kAnsiToPc[cell.bg.indexed.idx & 7];
        const int attr = Attr(col + 1, row + 1);
        if ((attr & 0x0F) != fg || ((attr >> 4) & 7) != bg)
          return where() + ": colours " + std::to_string(attr) + " here, fg " + std::to_string(fg) + " bg " +
                 std::to_string(bg) + " in libvterm";
      }
    }
    return "";
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\x1b' ? std::string("\\e") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

TEST_F(VtermDifferentialTest, SameCellsOnGeneratedStreams) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    NewStream();
    StreamGenerator generator(seed);
    std::string recent;
    for (int step = 0; step < 200; ++step) {
      const std::string chunk = generator.Next();
      FeedBoth(chunk);
      recent = recent.size() > 400 ? recent.substr(recent.size() - 400) + chunk : recent + chunk;
      const std::string difference = FirstDifference();
      ASSERT_EQ(difference, "") << "seed " << seed << " step " << step << " after ..." << Printable(recent);
    }
  }
}

}  // namespace
}  // namespace zx::testing
