// The sdl front end in a real window under Xvfb: what it draws against a picture the test makes itself
// from the same cells and font, and keys given to it as SDL events reaching the program.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/program_harness.h"
#include "host/sdl/sdl_front_end.h"
#include "host/sdl/png_file.h"
#include "host/sdl/xvfb_display.h"
#include "pc/bios.h"

namespace zx::testing {
namespace {

// The VGA colours, written out here rather than taken from the front end.
constexpr std::uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Cursor {
  int column, row;  // 0-based
  int firstLine, lastLine;  // font pixel rows
};

// The window as it should look: cells of font pixels, `scale` times, in the middle of a black window.
std::vector<std::uint32_t> Reference(const std::vector<std::uint8_t>& cells, const host::PsfFont& font, int scale,
                                     int width, int height, bool blinkOn, const Cursor& cursor) {
  const int w = font.width(), h = font.height();
  const int left = (width - 80 * w * scale) / 2, top = (height - 25 * h * scale) / 2;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width * height), 0);
  for (int y = 0; y < 25 * h * scale; ++y) {
    for (int x = 0; x < 80 * w * scale; ++x) {
      const int px = x / scale, py = y / scale;
      const int column = px / w, row = py / h;
      const std::size_t at = static_cast<std::size_t>((row * 80 + column) * 2);
      const std::uint8_t ch = cells[at], attr = cells[at + 1];
      int fg = attr & 0x0F;
      const int bg = (attr >> 4) & 0x07;
      if ((attr & 0x80) && !blinkOn) fg = bg;
      int colour = font.Pixel(ch, px % w, py % h) ? fg : bg;
      // The cursor is in the cell's foreground colour, whatever the text's blink phase.
      if (column == cursor.column && row == cursor.row && py % h >= cursor.firstLine && py % h <= cursor.lastLine)
        colour = attr & 0x0F;
      out[static_cast<std::size_t>((top + y) * width + left + x)] = kVga[colour];
    }
  }
  return out;
}

// Where two pictures first differ, for the failure message.
std::string FirstDifference(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want, int width) {
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
    if (got[i] != want[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "pixel (%zu,%zu): %06X, expected %06X", i % static_cast<std::size_t>(width),
                    i / static_cast<std::size_t>(width), got[i], want[i]);
      return text;
    }
  }
  return got.size() == want.size() ? "" : "sizes differ";
}

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (XvfbDisplay::Name().empty()) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh --test)";
    HarnessOptions options;
    options.args = {"/C"};
    harness_ = std::make_unique<ProgramHarness>(options);
  }
  void TearDown() override {
    if (!harness_) return;
    // A window of the program (the help screen) is closed, so that the program can be ended.
    if (!harness_->finished()) harness_->Press(pc::KeyStroke{pc::scan::kEsc});
    harness_->machine().SetDisplay(nullptr);
    if (window_) harness_->workstation().loop().Remove(window_.get());
    harness_.reset();  // the program ends first; the window goes after it
    window_.reset();
  }
  void OpenWindow(int scale) {
    std::string error;
    host::SdlOptions options;
    options.scale = scale;
    window_ = host::SdlFrontEnd::Create(harness_->clock(), harness_->machine(), &error, options);
    ASSERT_TRUE(window_) << error;
    harness_->workstation().loop().Add(window_.get());
    harness_->machine().SetDisplay(window_.get());
  }
  static void PushKey(SDL_Scancode code, bool down, Uint16 mods = KMOD_NONE) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    event.key.keysym.mod = mods;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  void PushWindowEvent(Uint8 what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    event.window.windowID = SDL_GetWindowID(window_->window());
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  // A key struck with modifiers held: the modifiers' own events around it, as a keyboard gives them.
  void Strike(SDL_Scancode code, std::vector<SDL_Scancode> modifiers = {}) {
    Uint16 mods = KMOD_NONE;
    for (SDL_Scancode m : modifiers) {
      mods |= m == SDL_SCANCODE_LCTRL ? KMOD_LCTRL : m == SDL_SCANCODE_LSHIFT ? KMOD_LSHIFT : KMOD_LALT;
      PushKey(m, true, mods);
    }
    PushKey(code, true, mods);
    PushKey(code, false, mods);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) PushKey(*m, false, mods);
    harness_->RunFor(200 * pc::kMillisecond);
  }

  std::unique_ptr<ProgramHarness> harness_;
  std::unique_ptr<host::SdlFrontEnd> window_;
};

TEST_F(SdlWindowTest, AKnownScreenInBothBlinkPhasesMatchesTheReference) {
  harness_->Start();
  harness_->PressAlt('h');  // the help window: a frame over the terminal area, the status line below
  harness_->RunFor(pc::kSecond);
  ASSERT_NE(harness_->Row(25).find("CABLE MODE"), std::string::npos) << harness_->Screen();
  ASSERT_EQ(harness_->Cell(1, 1) & 0xFF, 0xD5) << harness_->Screen();
  // Inside the frame: every foreground on black, every background under white, and a blinking cell.
  for (int i = 0; i < 16; ++i) {
    harness_->machine().Poke16(pc::bios::kColourSegment, static_cast<std::uint16_t>(((22 - 1) * 80 + 3 + i) * 2),
                               static_cast<std::uint16_t>(i << 8 | 0xDB));
    harness_->machine().Poke16(pc::bios::kColourSegment, static_cast<std::uint16_t>(((22 - 1) * 80 + 20 + i) * 2),
                               static_cast<std::uint16_t>(((i & 7) << 4 | 0x0F) << 8 | ('A' + i)));
  }
  harness_->machine().Poke16(pc::bios::kColourSegment, static_cast<std::uint16_t>(((22 - 1) * 80 + 40) * 2),
                             static_cast<std::uint16_t>(0xCE << 8 | 0x02));  // yellow on red, blinking
  OpenWindow(2);
  pc::VideoFrame frame = harness_->machine().Frame();
  frame.cursorColumn = 40;
  frame.cursorRow = 21;  // on the blinking cell: the cursor blinks on its own phase
  frame.cursorVisible = true;
  frame.cursorStart = 6;
  frame.cursorEnd = 7;
  const std::vector<std::uint8_t> cells(frame.cells.begin(), frame.cells.end());
  window_->Present(frame);
  const Cursor underline{40, 21, window_->font().height() * 6 / 8, window_->font().height() - 1};

  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;
  ASSERT_TRUE(window_->Snapshot(pixels, width, height)) << SDL_GetError();
  EXPECT_EQ(width, 80 * window_->font().width() * 2);
  EXPECT_EQ(height, 25 * window_->font().height() * 2);
  std::vector<std::uint32_t> want = Reference(cells, window_->font(), 2, width, height, true, underline);
  EXPECT_TRUE(pixels == want) << "blink on: " << FirstDifference(pixels, want, width);
  // ZX_SCREENSHOT=FILE.png keeps the picture (the README's is made so).
  if (const char* keep = std::getenv("ZX_SCREENSHOT")) {
    EXPECT_TRUE(WritePng(keep, pixels, width, height));
  }

  // Half a blink period on: blinking text shows its background, the cursor is in its next on phase.
  harness_->clock().Advance(host::SdlFrontEnd::kBlinkPhase);
  ASSERT_TRUE(window_->Snapshot(pixels, width, height));
  want = Reference(cells, window_->font(), 2, width, height, false, underline);
  EXPECT_TRUE(pixels == want) << "blink off: " << FirstDifference(pixels, want, width);
  // The two phases do differ: the blinking cell is there in one and gone in the other.
  EXPECT_FALSE(Reference(cells, window_->font(), 2, width, height, true, underline) == want);

  // A quarter period later the cursor is off; with a block cursor its whole cell would be ink.
  harness_->clock().Advance(host::SdlFrontEnd::kCursorPhase);
  ASSERT_TRUE(window_->Snapshot(pixels, width, height));
  want = Reference(cells, window_->font(), 2, width, height, false, Cursor{-1, -1, 0, 0});
  EXPECT_TRUE(pixels == want) << "cursor off: " << FirstDifference(pixels, want, width);

  // Quiet for long enough: the blinking text stays shown and the cursor steady, and nothing is due.
  harness_->clock().Advance(host::SdlFrontEnd::kBlinkQuiet);
  window_->OnTime(harness_->clock().Now());
  ASSERT_TRUE(window_->Snapshot(pixels, width, height));
  want = Reference(cells, window_->font(), 2, width, height, true, underline);
  EXPECT_TRUE(pixels == want) << "quiet: " << FirstDifference(pixels, want, width);
  EXPECT_EQ(window_->NextDeadline(), pc::kNever);

  // Output that is not blinking text (the status line's clock ticking) leaves it quiet; a key, or new
  // blinking text, sets it blinking again.
  std::vector<std::uint8_t> changed = cells;
  changed[(24 * 80 + 79) * 2] = '1';
  frame.cells = changed;
  window_->Present(frame);
  EXPECT_EQ(window_->NextDeadline(), pc::kNever);
  PushKey(SDL_SCANCODE_LSHIFT, true);
  PushKey(SDL_SCANCODE_LSHIFT, false);
  harness_->RunFor(10 * pc::kMillisecond);
  EXPECT_LE(window_->NextDeadline(), harness_->clock().Now() + host::SdlFrontEnd::kBlinkPhase);
  harness_->clock().Advance(host::SdlFrontEnd::kBlinkQuiet);
  window_->OnTime(harness_->clock().Now());
  ASSERT_EQ(window_->NextDeadline(), pc::kNever);
  changed[(22 * 80 + 60) * 2 + 1] = 0x8F;
  window_->Present(frame);
  EXPECT_NE(window_->NextDeadline(), pc::kNever);
}

TEST_F(SdlWindowTest, TheCellsScaleByWholeStepsWithTheWindowAndCopyAsText) {
  harness_->Start();
  OpenWindow(1);
  window_->Present(harness_->machine().Frame());
  SDL_SetWindowSize(window_->window(), 80 * 8 * 3 + 50, 25 * 16 * 2 + 100);  // 3x fits across, 2x down
  harness_->RunFor(500 * pc::kMillisecond);
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;
  ASSERT_TRUE(window_->Snapshot(pixels, width, height));
  EXPECT_EQ(window_->scale(), 2);
  const pc::VideoFrame frame = harness_->machine().Frame();
  const std::vector<std::uint8_t> cells(frame.cells.begin(), frame.cells.end());
  const Cursor cursor{frame.cursorColumn, frame.cursorRow, window_->font().height() * frame.cursorStart / 8,
                      (frame.cursorEnd + 1) * window_->font().height() / 8 - 1};
  const std::vector<std::uint32_t> want = Reference(cells, window_->font(), 2, width, height, true, cursor);
  EXPECT_TRUE(pixels == want) << FirstDifference(pixels, want, width);

  // Ctrl-Ins copies the screen as text and does not reach the PC.
  Strike(SDL_SCANCODE_INSERT, {SDL_SCANCODE_LCTRL});
  char* clip = SDL_GetClipboardText();
  const std::string text = clip != nullptr ? clip : "";
  SDL_free(clip);
  EXPECT_NE(text.find("ZOZ PULSE 15.50\n\nFree Memory: "), std::string::npos) << text;
  EXPECT_NE(text.find("│ Alt-H=Help │ CABLE MODE  │"), std::string::npos) << text;
  EXPECT_EQ(text.find("PULSE 15.50 "), std::string::npos) << "trailing blanks are cut";

  // Alt-Enter toggles full screen; the Enter does not reach the PC (it would go to the line as CR).
  harness_->line().TakeSent();
  Strike(SDL_SCANCODE_RETURN, {SDL_SCANCODE_LALT});
  EXPECT_TRUE(window_->fullScreen());
  EXPECT_TRUE(SDL_GetWindowFlags(window_->window()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  Strike(SDL_SCANCODE_RETURN, {SDL_SCANCODE_LALT});
  EXPECT_FALSE(window_->fullScreen());
  EXPECT_EQ(harness_->line().TakeSent(), "");
  Strike(SDL_SCANCODE_RETURN);
  EXPECT_EQ(harness_->line().TakeSent(), "\r");
}

TEST_F(SdlWindowTest, KeysReachTheProgramThroughTheKeyboardInterrupt) {
  harness_->Start();
  OpenWindow(1);
  auto status = [this] { return harness_->Row(25); };
  ASSERT_NE(status().find(" CABLE MODE  "), std::string::npos) << status();
  const std::size_t capsColumn = 45;  // the status line's Caps Lock mark
  EXPECT_EQ(status()[capsColumn], ' ') << status();

  Strike(SDL_SCANCODE_CAPSLOCK);
  EXPECT_EQ(status()[capsColumn], '^') << status();
  EXPECT_TRUE(harness_->machine().Peek8(pc::bios::kDataSegment, pc::bios::bda::kShiftFlags) & 0x40);
  Strike(SDL_SCANCODE_CAPSLOCK);
  EXPECT_EQ(status()[capsColumn], ' ') << status();

  Strike(SDL_SCANCODE_PRINTSCREEN, {SDL_SCANCODE_LCTRL});  // the log printer on
  EXPECT_NE(status().find("\xB3PR\xB3"), std::string::npos) << status();
  Strike(SDL_SCANCODE_PRINTSCREEN, {SDL_SCANCODE_LCTRL});
  EXPECT_EQ(status().find("\xB3PR\xB3"), std::string::npos) << status();

  // Ctrl-Down: doorway mode (the status line makes way for the 25th row), in which extended keys go
  // to the line as 0 and their code.
  Strike(SDL_SCANCODE_DOWN, {SDL_SCANCODE_LCTRL});
  EXPECT_EQ(status().find("CABLE MODE"), std::string::npos) << status();
  harness_->line().TakeSent();
  Strike(SDL_SCANCODE_F11);
  EXPECT_EQ(harness_->line().TakeSent(), std::string("\0\xA7", 2));  // the keyboard hook's F11
  Strike(SDL_SCANCODE_F12, {SDL_SCANCODE_LSHIFT});
  EXPECT_EQ(harness_->line().TakeSent(), std::string("\0\xAA", 2));  // and its Shift-F12
  Strike(SDL_SCANCODE_DOWN, {SDL_SCANCODE_LCTRL});
  EXPECT_NE(status().find("CABLE MODE"), std::string::npos) << status();

  // Getting the keyboard back takes the host's lock state (Num Lock turned on in another window);
  // losing it releases what was held (Alt, for an Alt-Tab).
  auto flags = [this] { return harness_->machine().Peek8(pc::bios::kDataSegment, pc::bios::bda::kShiftFlags); };
  SDL_SetModState(KMOD_NUM);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  harness_->RunFor(200 * pc::kMillisecond);
  EXPECT_EQ(flags() & 0x70, 0x20);
  EXPECT_EQ(status()[capsColumn + 1], '#') << status();
  SDL_SetModState(KMOD_NONE);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  PushKey(SDL_SCANCODE_LALT, true, KMOD_LALT);
  harness_->RunFor(200 * pc::kMillisecond);
  EXPECT_EQ(flags() & 0x78, 0x08);  // Alt held, Num Lock off again
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  harness_->RunFor(200 * pc::kMillisecond);
  EXPECT_EQ(flags() & 0x08, 0);

  Strike(SDL_SCANCODE_X, {SDL_SCANCODE_LALT});
  EXPECT_TRUE(harness_->ScreenContains("Exit Program?")) << harness_->Screen();
  Strike(SDL_SCANCODE_Y);
  EXPECT_TRUE(harness_->RunUntil([this] { return harness_->finished(); }));
  EXPECT_EQ(harness_->exitCode(), 0);
}

}  // namespace
}  // namespace zx::testing
