// The `term` front end: the virtual PC's text screen in any xterm-compatible terminal, and the
// terminal's keys as PC key strokes.
//
// Drawing goes through ncursesw (code page 437 as Unicode, 16 colours, blink, the cursor's shape);
// input bytes are read raw from the terminal and decoded by KeyDecoder, so curses never interprets
// keys. A terminal cannot report Caps, Num or Scroll Lock, so LockKeysKnown() is false.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/child/terminal_handover.h"
#include "host/loop/event_loop.h"
#include "host/term/key_decoder.h"
#include "pc/clock.h"
#include "pc/display.h"
#include "pc/keyboard_controller.h"

struct screen;  // ncurses' SCREEN

namespace zx::host {

// Where the terminal is; tests point it at a pty.
struct TermOptions {
  int inFd = STDIN_FILENO;
  int outFd = STDOUT_FILENO;
  const char* termType = nullptr;  // nullptr: $TERM
};

class TermFrontEnd final : public pc::Display, public Source, public TerminalHandover {
 public:
  // A key of the PC keyboard was pressed.
  using KeyHandler = std::function<void(const pc::KeyStroke&)>;
  // Scan codes to queue as they are (Alt held over keypad digits to enter a character that has no
  // key): a KeyStroke cannot hold Alt across several keys.
  using ScanCodeHandler = std::function<void(std::span<const std::uint8_t>)>;

  // nullptr with `*error` set (in plain words) when the descriptors are not a terminal or the terminal
  // type is unknown. One front end at a time: it owns the process's signal handlers while it lives.
  static std::unique_ptr<TermFrontEnd> Create(const pc::Clock& clock, KeyHandler onKey,
                                              ScanCodeHandler onScanCodes, std::string* error,
                                              const TermOptions& options = TermOptions());
  ~TermFrontEnd() override;
  TermFrontEnd(const TermFrontEnd&) = delete;
  TermFrontEnd& operator=(const TermFrontEnd&) = delete;

  // pc::Display: draws what changed since the last frame.
  void Present(const pc::VideoFrame& frame) override;

  // Source: the terminal's input and its size changes (one descriptor watches both).
  int Fd() const override { return watchFd_; }
  short Events() const override { return handedOver_ ? 0 : POLLIN; }
  void OnReady(short revents) override;
  // A lone ESC becomes the Esc key once input has been quiet for KeyDecoder::kEscTimeout.
  pc::Micros NextDeadline() const override;
  void OnTime(pc::Micros now) override;

  bool LockKeysKnown() const { return false; }
  // The terminal's input ended (end of file or hang-up); no more keys will come.
  bool InputClosed() const { return inputClosed_; }
  // Reads the terminal's size again and draws everything anew; SIGWINCH leads here by itself.
  void Resize();

  // TerminalHandover: while a child has the terminal, it is in the modes the user had before the
  // program, nothing is drawn and no key is read.
  void HandOver() override;
  void TakeBack() override;
  bool handedOver() const { return handedOver_; }

 private:
  TermFrontEnd(const pc::Clock& clock, KeyHandler onKey, ScanCodeHandler onScanCodes);
  bool Start(const TermOptions& options, std::string* error);
  void SetUpColours();
  void Deliver(const std::vector<DecodedKey>& keys);
  void Draw();
  void DrawCell(int row, int column, std::uint8_t ch, std::uint8_t attr);
  void DrawTooSmall();
  // Moves the cursor and sets its visibility; returns the bytes that set its shape, if they changed.
  std::string PlaceCursor();
  void WriteToTerminal(const std::string& bytes);
  int ColourPair(int pcForeground, int pcBackground) const;

  const pc::Clock& clock_;
  KeyHandler onKey_;
  ScanCodeHandler onScanCodes_;
  KeyDecoder decoder_;
  pc::Micros lastInput_ = 0;

  int inFd_ = -1, outFd_ = -1;
  int watchFd_ = -1;                      // epoll over the input and the resize pipe
  int resizeRead_ = -1, resizeWrite_ = -1;
  bool inputClosed_ = false;
  bool handedOver_ = false;
  ::screen* screen_ = nullptr;
  termios savedModes_{};
  std::string cursorShapeReset_;          // terminfo Se, when the terminal can shape the cursor
  std::string cursorShapeSet_;            // terminfo Ss

  enum class ColourMode { kNone, kEight, kSixteen };
  ColourMode colourMode_ = ColourMode::kNone;
  bool pairZeroIsDefault_ = false;        // too few pairs: pair 0 stands for light grey on black

  // The last frame presented and what the terminal shows now.
  pc::VideoFrame frame_;
  std::vector<std::uint8_t> frameCells_;
  std::vector<std::uint8_t> shownCells_;  // empty: nothing of the frame is shown
  bool shownMonochrome_ = false;
  bool showingTooSmall_ = false;
  int cursorVisibility_ = -1;             // what curs_set was last given
  int cursorShape_ = -1;
};

}  // namespace zx::host
