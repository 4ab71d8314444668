#include "host/sdl/sdl_front_end.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "host/sdl/display_connection.h"
#include "host/sdl/sdl_key_map.h"
#include "host/term/cp437.h"
#include "pc/bios.h"
#include "pc/bios_keyboard.h"
#include "pc/machine.h"

namespace zx::host {
namespace {

// The VGA's 16 text colours.
constexpr std::uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Without a descriptor to watch (a video driver other than X11) events are fetched this often.
constexpr pc::Micros kPumpPeriod = 10 * pc::kMillisecond;

struct CellLook {
  int fg, bg;
  bool underline;
};

// What a cell looks like: colours (0..15) and underline, with blink bit 7 taken apart.
CellLook Look(std::uint8_t attr, bool monochrome, bool blinkOn) {
  CellLook look{attr & 0x0F, (attr >> 4) & 0x07, false};
  if (monochrome) {
    // The monochrome adapter: 0x00 blank, 0x70 reverse, foreground 1 underlined, bit 3 bright.
    const int kind = attr & 0x77;
    const int bright = (attr & 0x08) ? 15 : 7;
    if (kind == 0x00) look = {0, 0, false};
    else if (kind == 0x70) look = {0, 7, false};
    else look = {bright, 0, (attr & 0x07) == 0x01};
  }
  if ((attr & 0x80) && !blinkOn) {
    look.fg = look.bg;
    look.underline = false;
  }
  return look;
}

void SetColour(SDL_Renderer* r, int index) {
  const std::uint32_t rgb = kPalette[index & 15];
  SDL_SetRenderDrawColor(r, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, 0xFF);
}

}  // namespace

std::unique_ptr<SdlFrontEnd> SdlFrontEnd::Create(const pc::Clock& clock, pc::Machine& machine, std::string* error,
                                                 const SdlOptions& options) {
  std::unique_ptr<SdlFrontEnd> front(new SdlFrontEnd(clock, machine));
  std::string reason;
  if (!front->Start(options, &reason)) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  return front;
}

SdlFrontEnd::SdlFrontEnd(const pc::Clock& clock, pc::Machine& machine)
    : clock_(clock), machine_(machine), mainThread_(std::this_thread::get_id()) {
  epoch_ = clock_.Now();
  lastActivity_ = epoch_;
}

bool SdlFrontEnd::Start(const SdlOptions& options, std::string* error) {
  std::string fontPath = options.fontPath;
  if (fontPath.empty()) {
    if (const char* env = std::getenv("ZX_FONT"); env != nullptr) fontPath = env;
  }
  std::string fontError;
  if (!LoadSystemFont(font_, fontPath, fontError)) {
    *error = fontError;
    return false;
  }
  // The program keeps its own signal handling; a terminal's screen saver is the desktop's business;
  // the software renderer draws 80x25 cells in no time and starts no threads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The window's surface straight through X11 rather than an OpenGL texture, whose driver threads
  // would wake the process.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("no window can be opened: ") + SDL_GetError();
    return false;
  }
  videoStarted_ = true;

  const int pixelWidth = kColumns * font_.width(), pixelHeight = kRows * font_.height();
  scale_ = options.scale;
  if (scale_ <= 0) {
    SDL_Rect usable{0, 0, pixelWidth, pixelHeight};
    SDL_GetDisplayUsableBounds(0, &usable);
    scale_ = std::clamp(std::min(usable.w / pixelWidth, usable.h / pixelHeight), 1, 2);
  }
  window_ = SDL_CreateWindow("ZX PULSE", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, pixelWidth * scale_,
                             pixelHeight * scale_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) {
    *error = std::string("no window can be opened: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, pixelWidth, pixelHeight);
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) {
    *error = std::string("the window cannot be drawn in: ") + SDL_GetError();
    return false;
  }
  // Typed text would come as keys anyway; the PC gets key positions, not characters.
  SDL_StopTextInput();

  // The glyph texture: drawn once, then every cell is a copy of its glyph in the cell's colour.
  const int glyphW = font_.width(), glyphH = font_.height();
  SDL_Surface* atlas = SDL_CreateRGBSurfaceWithFormat(0, glyphW * 16, glyphH * 16, 32, SDL_PIXELFORMAT_ARGB8888);
  if (atlas == nullptr) {
    *error = std::string("out of memory for the font: ") + SDL_GetError();
    return false;
  }
  SDL_LockSurface(atlas);
  for (int code = 0; code < 256; ++code) {
    for (int y = 0; y < glyphH; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(atlas->pixels) +
                                                    (code / 16 * glyphH + y) * atlas->pitch);
      for (int x = 0; x < glyphW; ++x)
        row[code % 16 * glyphW + x] = font_.Pixel(static_cast<std::uint8_t>(code), x, y) ? 0xFFFFFFFFu : 0x00FFFFFFu;
    }
  }
  SDL_UnlockSurface(atlas);
  glyphs_ = SDL_CreateTextureFromSurface(renderer_, atlas);
  SDL_FreeSurface(atlas);
  screen_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, pixelWidth, pixelHeight);
  if (glyphs_ == nullptr || screen_ == nullptr) {
    *error = std::string("the window cannot be drawn in: ") + SDL_GetError();
    return false;
  }
  SDL_SetTextureBlendMode(glyphs_, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(screen_, SDL_ScaleModeNearest);

  // Events wake the loop through the display connection, and through an eventfd for the events that
  // reach SDL's queue some other way (read during drawing, pushed by another thread).
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  watchFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (wakeFd_ < 0 || watchFd_ < 0) {
    *error = "cannot watch the window's events";
    return false;
  }
  displayFd_ = DisplayConnectionFd(window_);
  for (int fd : {wakeFd_, displayFd_}) {
    if (fd < 0) continue;
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = fd;
    epoll_ctl(watchFd_, EPOLL_CTL_ADD, fd, &watch);
  }
  SDL_AddEventWatch(Watch, this);
  SyncLockKeys();
  return true;
}

SdlFrontEnd::~SdlFrontEnd() {
  if (videoStarted_) SDL_DelEventWatch(Watch, this);
  if (screen_ != nullptr) SDL_DestroyTexture(screen_);
  if (glyphs_ != nullptr) SDL_DestroyTexture(glyphs_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  for (int fd : {watchFd_, wakeFd_})
    if (fd >= 0) close(fd);
}

int SdlFrontEnd::Watch(void* self, SDL_Event* /*event*/) {
  auto* front = static_cast<SdlFrontEnd*>(self);
  // Events found while the loop is already taking them need no wake-up.
  if (!front->dispatching_ || std::this_thread::get_id() != front->mainThread_) front->Wake();
  return 0;
}

void SdlFrontEnd::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

void SdlFrontEnd::OnReady(short /*revents*/) {
  std::uint64_t count;
  [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
  mainThread_ = std::this_thread::get_id();
  dispatching_ = true;
  SDL_Event event;
  while (SDL_PollEvent(&event)) Handle(event);
  dispatching_ = false;
  if (dirty_) Draw();
}

pc::Micros SdlFrontEnd::NextDeadline() const {
  pc::Micros next = displayFd_ < 0 ? clock_.Now() + kPumpPeriod : pc::kNever;
  if (!haveFrame_) return next;
  const pc::Micros now = clock_.Now();
  const bool cursorShown = frame_.cursorVisible && frame_.cursorRow < kRows && frame_.cursorColumn < kColumns;
  const bool blinkCells = blinkingCells_;
  if (!cursorShown && !blinkCells) return next;
  if (!Blinking(now)) {
    // Once quiet: one last drawing in the steady state, then nothing.
    const bool steady = (!blinkCells || shownBlinkOn_) && (!cursorShown || shownCursorOn_);
    return steady ? next : std::min(next, now);
  }
  const pc::Micros since = now - epoch_;
  pc::Micros change = lastActivity_ + kBlinkQuiet;
  if (cursorShown) change = std::min(change, epoch_ + (since / kCursorPhase + 1) * kCursorPhase);
  if (blinkCells) change = std::min(change, epoch_ + (since / kBlinkPhase + 1) * kBlinkPhase);
  return std::min(next, change);
}

void SdlFrontEnd::OnTime(pc::Micros now) {
  if (displayFd_ < 0) OnReady(0);
  if (!haveFrame_) return;
  if (BlinkOn(now) != shownBlinkOn_ || CursorOn(now) != shownCursorOn_) Draw();
}

bool SdlFrontEnd::BlinkOn(pc::Micros now) const {
  return !Blinking(now) || ((now - epoch_) / kBlinkPhase) % 2 == 0;
}

bool SdlFrontEnd::CursorOn(pc::Micros now) const {
  return !Blinking(now) || ((now - epoch_) / kCursorPhase) % 2 == 0;
}


void SdlFrontEnd::Present(const pc::VideoFrame& frame) {
  const std::size_t size = static_cast<std::size_t>(kColumns * kRows * 2);
  const bool same = haveFrame_ && frame.cells.size() >= size &&
                    std::equal(cells_.begin(), cells_.end(), frame.cells.begin()) &&
                    frame.cursorColumn == frame_.cursorColumn && frame.cursorRow == frame_.cursorRow &&
                    frame.cursorVisible == frame_.cursorVisible && frame.cursorStart == frame_.cursorStart &&
                    frame.cursorEnd == frame_.cursorEnd && frame.monochrome == frame_.monochrome;
  if (same && !dirty_) return;
  std::vector<std::uint8_t> next(size, 0);
  std::copy_n(frame.cells.begin(), std::min(size, frame.cells.size()), next.begin());
  // Blinking starts again for blinking text that is new; other output (the status line's clock, a
  // host's text) does not count, or an idle screen whose clock ticks would blink every minute.
  bool newBlink = false;
  blinkingCells_ = false;
  for (std::size_t i = 0; i < size; i += 2) {
    const bool blinks = (next[i + 1] & 0x80) != 0;
    blinkingCells_ = blinkingCells_ || blinks;
    if (blinks && (!haveFrame_ || next[i] != cells_[i] || next[i + 1] != cells_[i + 1])) newBlink = true;
  }
  cells_ = std::move(next);
  frame_ = frame;
  frame_.cells = cells_;
  haveFrame_ = true;
  if (newBlink) lastActivity_ = clock_.Now();
  Draw();
}

void SdlFrontEnd::Draw() {
  dirty_ = false;
  const pc::Micros now = clock_.Now();
  DrawCells(BlinkOn(now), CursorOn(now));
  SDL_RenderPresent(renderer_);
  PumpAfterDrawing();
}

void SdlFrontEnd::PumpAfterDrawing() {
  // Drawing may have read events off the connection into the client's queue, where poll() cannot see
  // them; pumping moves them into SDL's queue, whose watch wakes the loop.
  dispatching_ = false;
  SDL_PumpEvents();
}

void SdlFrontEnd::DrawCells(bool blinkOn, bool cursorOn) {
  shownBlinkOn_ = blinkOn;
  shownCursorOn_ = cursorOn;
  const int w = font_.width(), h = font_.height();
  SDL_SetRenderTarget(renderer_, screen_);
  SetColour(renderer_, 0);
  SDL_RenderClear(renderer_);
  if (haveFrame_) {
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        const std::size_t at = static_cast<std::size_t>((row * kColumns + column) * 2);
        const CellLook look = Look(cells_[at + 1], frame_.monochrome, blinkOn);
        const SDL_Rect cell{column * w, row * h, w, h};
        SetColour(renderer_, look.bg);
        SDL_RenderFillRect(renderer_, &cell);
        if (look.fg != look.bg) {
          const std::uint32_t rgb = kPalette[look.fg];
          SDL_SetTextureColorMod(glyphs_, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
          const std::uint8_t ch = cells_[at];
          const SDL_Rect glyph{ch % 16 * w, ch / 16 * h, w, h};
          SDL_RenderCopy(renderer_, glyphs_, &glyph, &cell);
          if (look.underline) {
            const SDL_Rect line{column * w, row * h + h - 1, w, 1};
            SetColour(renderer_, look.fg);
            SDL_RenderFillRect(renderer_, &line);
          }
        }
      }
    }
    const bool cursorShown = frame_.cursorVisible && frame_.cursorRow >= 0 && frame_.cursorRow < kRows &&
                             frame_.cursorColumn >= 0 && frame_.cursorColumn < kColumns;
    // Start and end lines count in an 8-line cell (the CGA's), as the BIOS keeps them.
    const int start = frame_.cursorStart, end = frame_.cursorEnd;
    if (cursorShown && cursorOn && start <= end) {
      const int lines = end < 8 ? 8 : 16;
      const int top = start * h / lines, bottom = std::min(h, (end + 1) * h / lines);
      const std::size_t at = static_cast<std::size_t>((frame_.cursorRow * kColumns + frame_.cursorColumn) * 2);
      const CellLook look = Look(cells_[at + 1], frame_.monochrome, true);
      SetColour(renderer_, look.fg);
      const SDL_Rect bar{frame_.cursorColumn * w, frame_.cursorRow * h + top, w, std::max(1, bottom - top)};
      SDL_RenderFillRect(renderer_, &bar);
    }
  }
  // The cells at the largest whole multiple that fits, in the middle of the window.
  SDL_SetRenderTarget(renderer_, nullptr);
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  const int pixelWidth = kColumns * w, pixelHeight = kRows * h;
  scale_ = std::max(1, std::min(outW / pixelWidth, outH / pixelHeight));
  SetColour(renderer_, 0);
  SDL_RenderClear(renderer_);
  const SDL_Rect to{(outW - pixelWidth * scale_) / 2, (outH - pixelHeight * scale_) / 2, pixelWidth * scale_,
                    pixelHeight * scale_};
  SDL_RenderCopy(renderer_, screen_, nullptr, &to);
}

bool SdlFrontEnd::Snapshot(std::vector<std::uint32_t>& pixels, int& width, int& height) {
  const pc::Micros now = clock_.Now();
  DrawCells(BlinkOn(now), CursorOn(now));
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) == 0;
  for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
  SDL_RenderPresent(renderer_);
  PumpAfterDrawing();
  return ok;
}

void SdlFrontEnd::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      OnKey(event.key);
      break;
    case SDL_QUIT:
      // Closing the window asks the program to end, as Alt-X does, so it leaves its own way.
      for (std::uint8_t code : {pc::scan::kAlt, std::uint8_t{0x2D}, std::uint8_t{0xAD},
                                static_cast<std::uint8_t>(pc::scan::kAlt | pc::scan::kBreakBit)})
        machine_.keyboard().QueueScanCode(code);
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          ReleaseHeldKeys();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          SyncLockKeys();
          lastActivity_ = clock_.Now();
          dirty_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          dirty_ = true;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void SdlFrontEnd::OnKey(const SDL_KeyboardEvent& key) {
  const SDL_Scancode code = key.keysym.scancode;
  const bool down = key.type == SDL_KEYDOWN;
  lastActivity_ = clock_.Now();
  if (!down && swallowed_.erase(code) > 0) return;
  if (down && !key.repeat) {
    const Uint16 mods = key.keysym.mod;
    // The window's own keys; the BIOS gives nothing for either, so the PC loses no key.
    if (code == SDL_SCANCODE_RETURN && (mods & KMOD_ALT)) {
      swallowed_.insert(code);
      ToggleFullScreen();
      return;
    }
    if (code == SDL_SCANCODE_INSERT && (mods & KMOD_CTRL) && !(mods & (KMOD_ALT | KMOD_SHIFT))) {
      swallowed_.insert(code);
      CopyScreenText();
      return;
    }
  }
  if (down && swallowed_.count(code) > 0) return;  // the window's key repeating
  const std::vector<std::uint8_t> codes = ScanCodesFor(code, down);
  if (codes.empty()) return;
  if (down) held_.insert(code);
  else held_.erase(code);
  for (std::uint8_t c : codes) machine_.keyboard().QueueScanCode(c);
}

void SdlFrontEnd::ReleaseHeldKeys() {
  // Keys released while another window has the keyboard are never reported: the PC would keep them
  // down (a stuck Alt after Alt-Tab).
  for (SDL_Scancode code : held_)
    for (std::uint8_t c : ScanCodesFor(code, false)) machine_.keyboard().QueueScanCode(c);
  held_.clear();
  swallowed_.clear();
}

void SdlFrontEnd::SyncLockKeys() {
  const SDL_Keymod mods = SDL_GetModState();
  std::uint8_t flags = machine_.Peek8(pc::bios::kDataSegment, pc::bios::bda::kShiftFlags);
  const std::uint8_t locks = pc::shift_flags::kCapsLock | pc::shift_flags::kNumLock | pc::shift_flags::kScrollLock;
  flags = static_cast<std::uint8_t>(flags & ~locks);
  if (mods & KMOD_CAPS) flags |= pc::shift_flags::kCapsLock;
  if (mods & KMOD_NUM) flags |= pc::shift_flags::kNumLock;
  if (mods & KMOD_SCROLL) flags |= pc::shift_flags::kScrollLock;
  machine_.Poke8(pc::bios::kDataSegment, pc::bios::bda::kShiftFlags, flags);
}

void SdlFrontEnd::ToggleFullScreen() {
  fullScreen_ = !fullScreen_;
  SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  dirty_ = true;
}

std::string SdlFrontEnd::ScreenText() const {
  std::string out;
  for (int row = 0; row < kRows && haveFrame_; ++row) {
    std::string line;
    for (int column = 0; column < kColumns; ++column)
      line += static_cast<char>(cells_[static_cast<std::size_t>((row * kColumns + column) * 2)]);
    const std::size_t end = line.find_last_not_of(std::string(" \0\xFF", 3));
    line.resize(end == std::string::npos ? 0 : end + 1);
    for (char& c : line)
      if (c == '\0') c = ' ';
    out += Cp437ToUtf8(line) + "\n";
  }
  return out;
}

void SdlFrontEnd::CopyScreenText() { SDL_SetClipboardText(ScreenText().c_str()); }

}  // namespace zx::host
