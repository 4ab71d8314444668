// The `sdl` front end: the virtual PC's text screen in a window of its own, drawn with a code page
// 437 console font of the system, and the host keyboard as the PC's (make and break codes through
// the INT 09h chain, the lock keys' state in the BIOS shift flags).
//
// It is a Source of the event loop: the X connection and a wake-up descriptor are watched, so window
// events wake the loop and nothing polls. Blink (attribute bit 7) and the cursor blink at the VGA's
// rates for kBlinkQuiet after a key, the window's getting the keyboard or new blinking text; then
// blinking text stays shown and the cursor steady, so an idle window does not wake the process.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/loop/event_loop.h"
#include "host/sdl/psf_font.h"
#include "pc/clock.h"
#include "pc/display.h"

namespace zx::pc {
class Machine;
}

namespace zx::host {

struct SdlOptions {
  std::string fontPath;  // empty: ZX_FONT, else a console font of the system
  int scale = 0;         // 0: as large as fits the screen, at most 2
};

class SdlFrontEnd final : public pc::Display, public Source {
 public:
  // The VGA's text blink is 16 frames of 70 Hz on and 16 off; the cursor's is half that.
  static constexpr pc::Micros kBlinkPhase = 16 * pc::kSecond / 70;
  static constexpr pc::Micros kCursorPhase = 8 * pc::kSecond / 70;
  static constexpr pc::Micros kBlinkQuiet = 10 * pc::kSecond;
  static constexpr int kColumns = 80, kRows = 25;

  // nullptr with `*error` set when there is no display or no usable font. One window at a time.
  static std::unique_ptr<SdlFrontEnd> Create(const pc::Clock& clock, pc::Machine& machine, std::string* error,
                                             const SdlOptions& options = SdlOptions());
  ~SdlFrontEnd() override;
  SdlFrontEnd(const SdlFrontEnd&) = delete;
  SdlFrontEnd& operator=(const SdlFrontEnd&) = delete;

  // pc::Display: draws when the frame differs from what the window shows.
  void Present(const pc::VideoFrame& frame) override;

  // Source.
  int Fd() const override { return watchFd_; }
  short Events() const override { return POLLIN; }
  void OnReady(short revents) override;
  pc::Micros NextDeadline() const override;
  void OnTime(pc::Micros now) override;

  // Alt-Enter does this.
  void ToggleFullScreen();
  // Ctrl-Ins does this: the screen's rows as UTF-8 text, trailing blanks cut.
  void CopyScreenText();
  std::string ScreenText() const;

  // The window's pixels as drawn now (0xRRGGBB each, row by row), for tests and screenshots.
  bool Snapshot(std::vector<std::uint32_t>& pixels, int& width, int& height);
  const PsfFont& font() const { return font_; }
  int scale() const { return scale_; }
  bool fullScreen() const { return fullScreen_; }
  SDL_Window* window() const { return window_; }
  // Whether the window's events come through a descriptor (X11); otherwise they are polled.
  bool watchesDisplay() const { return displayFd_ >= 0; }

 private:
  SdlFrontEnd(const pc::Clock& clock, pc::Machine& machine);
  bool Start(const SdlOptions& options, std::string* error);
  static int Watch(void* self, SDL_Event* event);
  void Wake();
  void Handle(const SDL_Event& event);
  void OnKey(const SDL_KeyboardEvent& key);
  void ReleaseHeldKeys();
  void SyncLockKeys();
  // What blinking shows at `now`: text in its on phase, the cursor drawn.
  bool BlinkOn(pc::Micros now) const;
  bool CursorOn(pc::Micros now) const;
  bool Blinking(pc::Micros now) const { return now - lastActivity_ < kBlinkQuiet; }
  void Draw();
  void DrawCells(bool blinkOn, bool cursorOn);
  void PumpAfterDrawing();

  const pc::Clock& clock_;
  pc::Machine& machine_;
  PsfFont font_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* glyphs_ = nullptr;  // the 256 characters, white on transparent, 16 to a row
  SDL_Texture* screen_ = nullptr;  // the 80x25 cells at one pixel per font pixel
  int watchFd_ = -1, wakeFd_ = -1, displayFd_ = -1;
  std::thread::id mainThread_;
  bool dispatching_ = false;
  bool videoStarted_ = false;

  std::vector<std::uint8_t> cells_;
  pc::VideoFrame frame_;
  bool haveFrame_ = false;
  bool blinkingCells_ = false;  // some cell of the frame has attribute bit 7
  bool dirty_ = true;
  bool shownBlinkOn_ = true, shownCursorOn_ = true;
  pc::Micros epoch_ = 0;
  pc::Micros lastActivity_ = 0;
  int scale_ = 1;
  bool fullScreen_ = false;
  std::set<SDL_Scancode> held_;        // keys down, released to the PC when the window loses focus
  std::set<SDL_Scancode> swallowed_;   // keys whose press the window took for itself
};

}  // namespace zx::host
