// Circular dialing as a user runs it: Alt-6 over the marked entries, on a scripted modem.
#include <gtest/gtest.h>

#include <fstream>

#include <functional>

#include "directory/program_fixture.h"
#include "serial/modem_control.h"

namespace zx::directory {
namespace {

using testing::Board;
using testing::DirectoryProgram;

// The numbers dialed, in order; each dial may be answered a second after it (when the program has
// discarded its command's echo).
class Modem {
 public:
  explicit Modem(DirectoryProgram& p) : p_(p) {}

  // Runs until `done`; `answer` gives the result line for the n-th dial (0-based), "" for none.
  bool Run(const std::function<bool()>& done, const std::function<std::string(int, const std::string&)>& answer,
           pc::Micros budget = 600 * pc::kSecond) {
    // The wait's condition is polled again and again, and each poll does three things in this
    // order: take in new dials, give a due answer, ask `done`. Scanning first means `done` sees a
    // dial as soon as its carriage return is out.
    return p_->RunUntil([&] {
      Scan(answer);
      // A time of 0 means no answer is waiting. It is set back to 0 after the answer, so a result
      // line is given once per dial.
      if (pendingAt_ != 0 && p_->clock().Now() >= pendingAt_) {
        p_->line().Give("\r\n" + pending_ + "\r\n");
        pendingAt_ = 0;
      }
      return done();
    }, budget);
  }
  const std::vector<std::string>& dials() const { return dials_; }
  std::vector<pc::Micros> times;

 private:
  // Takes each complete command from the sent text. For "ATDT5550020\r" at offset 0 the carriage
  // return is at 11, so the number is the 7 characters from offset 4 and the next search starts at
  // 12.
  void Scan(const std::function<std::string(int, const std::string&)>& answer) {
    const std::string& sent = p_.sent();
    for (;;) {
      // `scanned_` is an offset into the whole sent text, so a test must not clear that text while
      // it uses a Modem.
      const auto at = sent.find("ATDT", scanned_);
      if (at == std::string::npos) return;
      const auto end = sent.find('\r', at);
      // A command still without its carriage return is left alone; `scanned_` has not moved, so
      // the next poll finds it again.
      if (end == std::string::npos) return;
      scanned_ = end + 1;
      const std::string number = sent.substr(at + 4, end - at - 4);
      // Asked before the number is stored, which makes the size of `dials_` the 0-based index of
      // this dial.
      const std::string result = answer(static_cast<int>(dials_.size()), number);
      dials_.push_back(number);
      times.push_back(p_->clock().Now());
      if (!result.empty()) {
        // There is room for one answer: a dial sent before the last answer was given would replace
        // it.
        pending_ = result;
        pendingAt_ = p_->clock().Now() + pc::kSecond;
      }
    }
  }

  DirectoryProgram& p_;
  std::vector<std::string> dials_;
  std::size_t scanned_ = 0;
  std::string pending_;
  pc::Micros pendingAt_ = 0;
};

// Entry i gets the number 555 and i in four digits, so entry 20 is 5550020 and a dial tells which
// entry it came from. The numbers in `marked` count from 1 and must lie in 1 to `count`, as they
// index the vector unchecked.
std::vector<DirEntry> Boards(int count, std::initializer_list<int> marked) {
  std::vector<DirEntry> entries;
  for (int i = 1; i <= count; ++i) {
    char phone[16];
    std::snprintf(phone, sizeof phone, "555%04d", i);
    entries.push_back(Board("Board " + std::to_string(i), phone));
  }
  for (int n : marked) entries[static_cast<std::size_t>(n - 1)].mark = kMarked;
  return entries;
}

const std::string kConfig = "PO=|\r\nMI=\r\nCT=40\r\n";

// The directory opens at start; the highlight moves down to `entry` and Esc leaves it.
void Highlight(DirectoryProgram& p, int entry) {
  ASSERT_TRUE(p.WaitFor("Phone Dir:"));
  // The highlight begins on entry 1, so entry 10 takes nine presses.
  for (int i = 1; i < entry; ++i) p.Key(pc::scan::kDown);
  p.Esc();
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Phone Dir:"); }));
}

TEST(CircularDial, TheFirstPassStartsAtTheHighlightThenAllMarkedInTurnUntilOneAnswers) {
  // The highlight at 10 lies between the two marks: the first pass meets 20 alone, and the next
  // starts from the top with 3 and then 20.
  DirectoryProgram p(Boards(20, {3, 20}), kConfig);
  p->Start();
  Highlight(p, 10);
  p->PressAlt('6');
  ASSERT_TRUE(p.WaitFor("Circular Dialing"));
  Modem modem(p);
  ASSERT_TRUE(modem.Run([&] { return p->ScreenContains("CONNECT with Board 20"); },
                        [](int n, const std::string&) { return n < 2 ? "NO CARRIER" : "CONNECT 2400"; }));
  EXPECT_EQ(modem.dials(), (std::vector<std::string>{"5550020", "5550003", "5550020"}));
  // Without R the run moves on after the six-second prompt.
  EXPECT_GE(modem.times[1] - modem.times[0], 6 * pc::kSecond);
  p->Type(" ");
  ASSERT_TRUE(p->RunUntil([&] { return !p->ScreenContains("Circular Dialing"); }));
  EXPECT_TRUE(serial::call.online);
  const DirEntry e = p.Entry(20);
  EXPECT_EQ(Calls(e), 1);
  // The mark goes with the connection, while entry 3, which was dialed without success, keeps its
  // own and has no call counted.
  EXPECT_EQ(e.mark, kUnmarked);
  EXPECT_STREQ(e.lastDate, "12-22-26");
  EXPECT_EQ(p.Entry(3).mark, kMarked);
  EXPECT_EQ(Calls(p.Entry(3)), 0);
}

TEST(CircularDial, RepeatOnBusyRedialsTheSameEntryAtOnceAndItsCountGrows) {
  DirectoryProgram p(Boards(3, {1, 2}), kConfig);
  p->Start();
  Highlight(p, 1);
  p->PressAlt('6');
  ASSERT_TRUE(p.WaitFor("Circular Dialing"));
  Modem modem(p);
  ASSERT_TRUE(modem.Run([&] { return p->ScreenContains("[N]ext, [R]epeat, [Esc] Exit"); },
                        [](int, const std::string&) { return "BUSY"; }));
  // R is typed once; the later BUSY answers lead to a redial without another key.
  p->Type("r");
  ASSERT_TRUE(modem.Run([&] { return modem.dials().size() >= 3; }, [](int, const std::string&) { return "BUSY"; }));
  EXPECT_TRUE(p->ScreenContains("Dial Count ........ 3"));
  EXPECT_EQ(modem.dials(), (std::vector<std::string>{"5550001", "5550001", "5550001"}));
  // Each repeat follows its BUSY at once: the pause after it and the command's own time, no prompt.
  EXPECT_LT(modem.times[2] - modem.times[1], 4 * pc::kSecond);
  EXPECT_TRUE(p->ScreenContains("Destination ....... Board 1"));
  p.Esc();
  ASSERT_TRUE(p.WaitSent("A\r"));
  ASSERT_TRUE(p.WaitFor("Phone Dir:", 30 * pc::kSecond));  // stopped: the directory again
  EXPECT_EQ(modem.dials().size(), 3u);
}

TEST(CircularDial, APassHandlesAtMost200MarkedEntries) {
  std::vector<DirEntry> entries = Boards(205, {});
  for (DirEntry& e : entries) e.mark = kMarked;
  DirectoryProgram p(entries, kConfig);
  p->Start();
  Highlight(p, 1);
  p->PressAlt('6');
  ASSERT_TRUE(p.WaitFor("Circular Dialing"));
  Modem modem(p);
  // Each dial is passed over with N at once.
  std::size_t skipped = 0;
  // The inner Run has a budget of 0 and a condition that is true at once, so it serves only to
  // take in new dials. `skipped` holds the count at the last N, which gives one N per dial however
  // often the condition is polled.
  ASSERT_TRUE(p->RunUntil([&] {
    modem.Run([] { return true; }, [](int, const std::string&) { return ""; }, 0);
    if (modem.dials().size() > skipped && p->ScreenContains("Waiting for CONNECT.")) {
      skipped = modem.dials().size();
      p->Type("n");
    }
    // 200 dials of the first pass and two more, enough to see where the second pass begins.
    return modem.dials().size() >= 202;
  }, 3000 * pc::kSecond));
  for (int i = 0; i < 200; ++i) {
    char phone[16];
    std::snprintf(phone, sizeof phone, "555%04d", i + 1);
    ASSERT_EQ(modem.dials()[static_cast<std::size_t>(i)], phone) << i;
  }
  EXPECT_EQ(modem.dials()[200], "5550001");  // the next pass starts over; 201..205 were not handled
  EXPECT_EQ(modem.dials()[201], "5550002");
}

TEST(CircularDial, AnEntryWithADialingScriptWaitsThreeSecondsThenTheRunGoesOn) {
  std::vector<DirEntry> entries = Boards(2, {1, 2});
  SetText(entries[0].dialingScript, "LOGIN.SCR");
  DirectoryProgram p(entries, kConfig);
  // The script holds a comment and nothing else, so it ends without a connection.
  std::ofstream(p->programDir() + "/LOGIN.SCR", std::ios::binary) << "; reports no connection\n";
  p->Start();
  Highlight(p, 1);
  p->PressAlt('6');
  ASSERT_TRUE(p.WaitFor("[N]ext, [C]ancel, [Esc] Exit"));
  EXPECT_FALSE(p->ScreenContains("[R]epeat"));
  const pc::Micros prompt = p->clock().Now();
  Modem modem(p);
  ASSERT_TRUE(modem.Run([&] { return !modem.dials().empty(); }, [](int, const std::string&) { return ""; }, 60 * pc::kSecond));
  EXPECT_EQ(modem.dials()[0], "5550002");  // the script's entry sent no dial of its own
  // The two bounds tell the three-second wait apart from the six-second prompt that follows a
  // failed modem dial.
  EXPECT_GE(modem.times[0] - prompt, 3 * pc::kSecond);
  EXPECT_LT(modem.times[0] - prompt, 6 * pc::kSecond);
  EXPECT_TRUE(p->ScreenContains("Circular Dialing"));
  // A script dialed from the directory brings the directory back; within a run that request must
  // not stay set, or it would break into the circular dialing.
  EXPECT_FALSE(core::pendingReopenDirectory);
  p.Esc();
  EXPECT_TRUE(p.WaitFor("Phone Dir:", 30 * pc::kSecond));
}

TEST(CircularDial, NoMarkedEntrySaysSo) {
  DirectoryProgram p(Boards(3, {}), kConfig);
  p->Start();
  Highlight(p, 1);
  p->PressAlt('6');
  ASSERT_TRUE(p.WaitFor("No entries marked!"));
  p->Type(" ");
  EXPECT_TRUE(p.WaitFor("Phone Dir:"));
  EXPECT_EQ(p.sent().find("ATDT"), std::string::npos);
}

TEST(CircularDial, CancelTakesTheEntryOutOfTheRunAndItsMarkOff) {
  DirectoryProgram p(Boards(2, {1, 2}), kConfig);
  p->Start();
  Highlight(p, 1);
  p->PressAlt('6');
  Modem modem(p);
  ASSERT_TRUE(modem.Run([&] { return !modem.dials().empty() && p->ScreenContains("Waiting for CONNECT."); },
                        [](int, const std::string&) { return ""; }));
  p->Type("c");
  ASSERT_TRUE(modem.Run([&] { return modem.dials().size() >= 3; },
                        [](int, const std::string&) { return "NO CARRIER"; }));
  // Three dials are needed to show the cancel: 1 is dropped, 2 ends the first pass, and the second
  // pass goes straight to 2 again.
  EXPECT_EQ(modem.dials(), (std::vector<std::string>{"5550001", "5550002", "5550002"}));
  EXPECT_EQ(p.Entry(1).mark, kUnmarked);
  EXPECT_EQ(p.Entry(2).mark, kMarked);
}

}  // namespace
}  // namespace zx::directory
