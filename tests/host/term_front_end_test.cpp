/*
 * Runs the terminal front end on the slave side of a pseudo-terminal while the test plays the
 * terminal on the master side. A test opens the pty, starts the front end, then either presents
 * 80x25 screens and reads the escape sequences that come out, or types bytes and looks at the
 * strokes and scan codes handed to the callbacks. Time is passed in by hand for the ESC time-out.
 * The remaining tests cover resizing, refusal of non-terminals and restoring the terminal on close
 * and on a fatal signal.
 */
#include "host/term/term_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace zx::host {
namespace {

// The front end on the slave side of a pty, as if run in an xterm of the given size.
class TermFrontEndOnPty : public testing::Test {
 protected:
  void Open(int columns, int rows) {
    // Curses lets LINES and COLUMNS override the size the terminal reports, so a value inherited
    // from the shell would defeat the size set here.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  // Kept apart from Open so that a test can read the terminal settings, or fork, before the front
  // end changes them.
  void Start() {
    std::string error;
    TermOptions options;
    options.inFd = slave_;
    options.outFd = slave_;
    options.termType = "xterm-256color";
    front_ = TermFrontEnd::Create(
        clock_, [this](const pc::KeyStroke& k) { keys_.push_back(k); },
        [this](std::span<const std::uint8_t> codes) { scanCodes_.assign(codes.begin(), codes.end()); }, &error,
        options);
    ASSERT_NE(front_, nullptr) << error;
  }
  void TearDown() override {
    // The front end goes first, since it restores the terminal through the slave descriptor and
    // needs it still open.
    front_.reset();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // Everything the front end has written so far.
  std::string Output() {
    std::string out;
    char buffer[4096];
    // Stops after 50 ms without output, so a call that finds nothing still costs that long.
    while (poll(std::array{pollfd{master_, POLLIN, 0}}.data(), 1, 50) > 0) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Types `bytes` on the terminal and lets the front end read them.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Polls just as an event loop would, with the descriptor and events the front end asks for,
    // and passes on what poll reported.
    pollfd p{front_->Fd(), front_->Events(), 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    front_->OnReady(p.revents);
  }

  void Present() {
    pc::VideoFrame frame;
    frame.cells = cells_;
    front_->Present(frame);
  }
  void Put(int row, int column, std::uint8_t ch, std::uint8_t attr) {
    // Each cell is two bytes, character then attribute. Row 2, column 11 is (2 * 80 + 11) * 2 =
    // 342, with its attribute at 343. Rows run 0 to 24 and columns 0 to 79.
    cells_[(row * 80 + column) * 2] = ch;
    cells_[(row * 80 + column) * 2 + 1] = attr;
  }

  pc::VirtualClock clock_;
  int master_ = -1, slave_ = -1;
  std::unique_ptr<TermFrontEnd> front_;
  std::vector<pc::KeyStroke> keys_;
  std::vector<std::uint8_t> scanCodes_;
  std::vector<std::uint8_t> cells_ = [] {
    std::vector<std::uint8_t> c(80 * 25 * 2);
    // Starts as a blank screen: spaces in grey on black.
    for (std::size_t i = 0; i < c.size(); i += 2) c[i] = ' ', c[i + 1] = 0x07;
    return c;
  }();
};

TEST_F(TermFrontEndOnPty, DrawsCp437AsUnicodeAndOnlyWhatChanged) {
  Open(80, 25);
  Start();
  // Throws away what start-up wrote, so that `first` holds the drawing alone.
  Output();
  Put(2, 10, 0xC9, 0x1E);  // ╔ yellow on blue
  Put(2, 11, 0xCD, 0x1E);  // ═
  Put(24, 79, 0x01, 0x07);  // ☺ in the last cell
  Present();
  const std::string first = Output();
  EXPECT_NE(first.find("\xe2\x95\x94\xe2\x95\x90"), std::string::npos) << "╔═ drawn in UTF-8";
  EXPECT_NE(first.find("\xe2\x98\xba"), std::string::npos) << "☺ drawn";
  // Attribute 0x1E has foreground 14 and background 1. The PC numbers its colours with red and
  // blue swapped compared with ANSI, so 14 (bright 6) becomes bright 3, code 93, and 1 becomes 4,
  // code 44.
  EXPECT_NE(first.find("\x1b[93m"), std::string::npos) << "bright yellow foreground";
  EXPECT_NE(first.find("\x1b[44m"), std::string::npos) << "blue background";

  Put(2, 11, 0xC4, 0x1E);  // ─ replaces ═
  Present();
  const std::string second = Output();
  EXPECT_NE(second.find("\xe2\x94\x80"), std::string::npos);
  EXPECT_EQ(second.find("\xe2\x95\x94"), std::string::npos) << "an unchanged cell was sent again";

  Present();
  // All the glyphs drawn in this test begin with the byte 0xE2 in UTF-8, so its absence means none
  // of them was sent again.
  EXPECT_EQ(Output().find("\xe2"), std::string::npos) << "nothing changed, nothing drawn";
}

TEST_F(TermFrontEndOnPty, BlinkAndMonochromeAttributes) {
  Open(80, 25);
  Start();
  Output();
  // Bit 7 of the attribute is blink and the rest is the usual grey on black, so 0x87 gives the
  // terminal's attribute 5.
  Put(0, 0, 'B', 0x87);  // blinking
  Present();
  const std::string blink = Output();
  EXPECT_NE(blink.find("\x1b[0;5m"), std::string::npos) << testing::PrintToString(blink);

  pc::VideoFrame mono;
  Put(0, 0, 'U', 0x01);  // underline
  Put(0, 1, 'R', 0x70);  // reverse
  Put(0, 2, 'X', 0x00);  // invisible
  mono.cells = cells_;
  // The flag changes how the same attribute bytes are read: 0x01 would be blue in colour but is
  // underline here.
  mono.monochrome = true;
  front_->Present(mono);
  const std::string out = Output();
  EXPECT_NE(out.find("\x1b[0;4m"), std::string::npos) << testing::PrintToString(out);
  EXPECT_NE(out.find("\x1b[0;7m"), std::string::npos);
  EXPECT_EQ(out.find('X'), std::string::npos) << "attribute 0x00 shows nothing";
}

TEST_F(TermFrontEndOnPty, KeysArriveAsStrokesAndLoneEscAfterTheTimeOut) {
  Open(80, 25);
  Start();
  Type("\x1b[1;5B");
  ASSERT_EQ(keys_.size(), 1u);
  EXPECT_EQ(keys_[0].scanCode, pc::scan::kDown);
  EXPECT_TRUE(keys_[0].ctrl && keys_[0].extended);
  // The sequence was complete, so nothing is held and no timer is wanted.
  EXPECT_EQ(front_->NextDeadline(), pc::kNever);

  Type("\x1b");
  EXPECT_EQ(keys_.size(), 1u) << "an ESC may start a sequence: held";
  EXPECT_EQ(front_->NextDeadline(), clock_.Now() + KeyDecoder::kEscTimeout);
  // Time comes from the argument; the clock itself stands still. One tick before the deadline the
  // ESC must still be held.
  front_->OnTime(clock_.Now() + KeyDecoder::kEscTimeout - 1);
  EXPECT_EQ(keys_.size(), 1u);
  front_->OnTime(clock_.Now() + KeyDecoder::kEscTimeout);
  ASSERT_EQ(keys_.size(), 2u);
  EXPECT_EQ(keys_[1].scanCode, pc::scan::kEsc);
  EXPECT_EQ(front_->NextDeadline(), pc::kNever);

  Type("\xc3\xa9");  // é is CP437 130: Alt + keypad 1 3 0
  // The digits arrive through the scan code callback, not as strokes. Alt goes down (0x38), each
  // keypad digit is pressed and released, then Alt comes up (0xB8); a release is the press code
  // plus 0x80.
  EXPECT_EQ(scanCodes_, (std::vector<std::uint8_t>{0x38, 0x4F, 0xCF, 0x51, 0xD1, 0x52, 0xD2, 0xB8}));
  EXPECT_FALSE(front_->LockKeysKnown());
}

TEST_F(TermFrontEndOnPty, TooSmallTerminalShowsWhyThenRedrawsWhenResized) {
  Open(70, 20);
  Start();
  Put(0, 0, 0xDB, 0x07);  // █
  Present();
  const std::string small = Output();
  EXPECT_NE(small.find("ZX PULSE needs a terminal of at least 80x25 (this one is 70x20)"), std::string::npos)
      << testing::PrintToString(small);
  EXPECT_EQ(small.find("\xe2\x96\x88"), std::string::npos) << testing::PrintToString(small);

  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  // The pty is not this process's controlling terminal, so changing its size does not signal the
  // test; the signal is raised by hand.
  raise(SIGWINCH);
  pollfd p{front_->Fd(), front_->Events(), 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1) << "the resize wakes the loop";
  front_->OnReady(p.revents);
  // Present is not called again: the front end redraws the frame it was given while the window was
  // too small.
  EXPECT_NE(Output().find("\xe2\x96\x88"), std::string::npos) << "the screen is drawn once it fits";
}

TEST_F(TermFrontEndOnPty, ClosingGivesTheTerminalBack) {
  Open(80, 25);
  Start();
  termios during{};
  tcgetattr(slave_, &during);
  EXPECT_FALSE(during.c_lflag & ECHO);
  // The test's own slave descriptor stays open, so the settings can still be read once the front
  // end is gone.
  front_.reset();
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_NE(Output().find("\x1b[?1049l"), std::string::npos);
}

TEST(TermFrontEnd, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pc::VirtualClock clock;
  std::string error;
  TermOptions options;
  options.inFd = fds[0];
  options.outFd = fds[1];
  EXPECT_EQ(TermFrontEnd::Create(clock, nullptr, nullptr, &error, options), nullptr);
  EXPECT_EQ(error, "the terminal front end needs a terminal, but standard input is not one");
  close(fds[0]);
  close(fds[1]);
}

TEST_F(TermFrontEndOnPty, FatalSignalPutsTheTerminalBack) {
  Open(80, 25);
  termios before{};
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  // Terminal settings belong to the pty, not to a process, so the parent can see what the child
  // changed and whether it was put back.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Start();
    termios raw{};
    tcgetattr(slave_, &raw);
    if (raw.c_lflag & ECHO) _exit(3);  // curses did not take the terminal over
    raise(SIGTERM);
    // Reached if the signal did not kill the child. _exit skips destructors, so the restore cannot
    // come from ordinary clean-up, and the codes 3 and 4 tell the two failures apart.
    _exit(4);
  }
  int status = 0;
  const std::string out = [&] {
    std::string all;
    for (int i = 0; i < 40; ++i) {
      // Reading while waiting keeps the child from blocking on a full pty. A quiet round takes 50
      // ms, so 40 rounds wait about two seconds. If the child has not ended by then, status stays
      // 0 and the WIFSIGNALED check fails.
      all += Output();
      if (waitpid(child, &status, WNOHANG) == child) return all + Output();
    }
    return all;
  }();
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM) << "the signal is raised again after the restore";
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "the alternate screen was left";
}

}  // namespace
}  // namespace zx::host
