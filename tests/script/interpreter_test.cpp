// The interpreter core run by the whole program: assignments, substitution, CASE, GOTO, CYCLE,
// nesting and cancelling, the runner's messages.
#include <gtest/gtest.h>

#include "script/script_fixture.h"

namespace zx::script::testing {
namespace {

// One script and the exact text it must put on the line. The whole output is compared, so anything
// extra the script sends fails the row just as missing text does.
struct Case {
  const char* what;
  const char* script;
  const char* sent;
};

// In the GOTO loop V1 is raised before the CASE, so x goes out while V1 is 0, 1 and 2; at 3 the <
// arm no longer matches and done follows. In the row with V1 = "<%%2>", the assignment turns %%
// into %, so SEND meets %2 inside the value and expands that too. A row that puts a hex digit
// directly after \x1a would change the byte, because C++ hex escapes run on as far as they can;
// the S of SEND ends it here.
const Case kCases[] = {
    {"= with two bare words stores the first", "V3 = two words\nSEND %3\n", "two"},
    {"= with a quoted value stores both words", "V3 = \"two words\"\nSEND %3\n", "two words"},
    {"a bare word is stored upper-cased", "V3 abc\nSEND %3\n", "ABC"},
    {"a value naming another variable is substituted again",
     "V2 = inner\nV1 = \"<%%2>\"\nSEND a%1b\n", "a\"<\"inner\">\"b"},
    {"%10 is variable 10", "V10 = ten\nSEND %10\n", "ten"},
    {"%35 is variable 0 and keeps the 5", "V0 = zero\nV3 = three\nSEND %35\n", "zero5"},
    {"%% is one percent sign", "SEND 100%%\n", "100%"},
    {"an unknown function name is stored as the name", "V1 NOSUCH 1 2\nSEND %1\n", "NOSUCH"},
    {"CASE: > and = both run, ? does not",
     "CASE B\n> A\nSEND gt\n= B\nSEND eq\n?\nSEND none\nESAC\nSEND end\n", "gteqend"},
    {"CASE: ? runs when nothing matched", "CASE x\n= y\nSEND no\n?\nSEND default\nESAC\n", "default"},
    {"CASE compares without regard to case", "CASE abc\n= ABC\nSEND same\n~ B\nSEND has\nESAC\n", "samehas"},
    {"CASE TRUE and FALSE read a number", "CASE 000\nTRUE\nSEND t\nFALSE\nSEND f\nESAC\n", "f"},
    {"GOTO back rewinds and loops",
     "V1 = 0\n:top\nSEND x\nV1 ADD %1 1\nCASE %1\n< 000003\nGOTO top\nESAC\nSEND done\n", "xxxdone"},
    {"GOTO forward skips lines", "GOTO fwd\nSEND skipped\n:fwd\nSEND here\n", "here"},
    {"GOTO to a missing label ends the script silently", "SEND a\nGOTO nowhere\nSEND b\n", "a"},
    {"comments and labels do nothing", "; SEND no\n:label\nSEND yes\n", "yes"},
    {"QUIT ends the file", "SEND a\nQUIT\nSEND b\n", "a"},
    {"CYCLE 3 runs the file three times", "SEND p\nCYCLE 3\n", "ppp"},
    {"a line starting with Ctrl-Z ends the script", "SEND a\n\x1aSEND b\n", "a"},
    {"SENDLN ends with a carriage return; tokens join without separators", "SENDLN a b,c\n", "abc\r"},
    {"%FAIL reads the flag", "SEND %FAIL\n", "0"},
};

// Adds no state of its own: each row builds a fresh ScriptProgram, so variables and files cannot
// pass from one row to the next.
class InterpreterTest : public ::testing::TestWithParam<Case> {};

// Start() throws away what the program sent while starting, so the comparison sees only the
// script's own bytes. Run() also fails the test if the script has not ended within 120 seconds of
// virtual time.
TEST_P(InterpreterTest, SendsWhatTheScriptComputes) {
  ScriptProgram p;
  p.Start();
  EXPECT_EQ(p.Run(GetParam().script), GetParam().sent) << GetParam().what << "\n" << p.h().Screen();
}

// The generated test names end in the row's index, so inserting a row renumbers the ones after it;
// what is printed on failure to identify the row.
INSTANTIATE_TEST_SUITE_P(Lines, InterpreterTest, ::testing::ValuesIn(kCases));

// ECHO ON comes after SEND p, so in the first pass only the CYCLE line can be echoed. If the
// setting survived into the second pass, SEND p would be echoed there.
TEST(InterpreterProgram, CycleStartsEveryPassWithTheEchoOfTheFirst) {
  ScriptProgram p;
  p.Start();
  EXPECT_EQ(p.Run("SEND p\nECHO ON\nCYCLE 3\n"), "ppp");
  EXPECT_TRUE(p.h().ScreenContains("ECHO: CYCLE 3")) << p.h().Screen();
  EXPECT_FALSE(p.h().ScreenContains("ECHO: SEND p")) << "each pass starts with ECHO off\n" << p.h().Screen();
}

// Esc is typed only after "in" has gone out, while the inner script sits in its 30-second WAIT.
// WaitSent() keeps what it has read, so the later Sent() still returns the full "ainb": no "after"
// from the inner script, but the "b" of the outer one.
TEST(InterpreterProgram, EscInACalledScriptEndsOnlyThatScript) {
  ScriptProgram p;
  p.Start();
  p.Write("INNER.SCR", "SEND in\nWAIT 30 FOR never\nSEND after\n");
  p.Write("OUTER.SCR", "SEND a\nCALL inner\nSEND b\n");
  p.Begin("outer");
  ASSERT_TRUE(p.WaitSent("in"));
  p.h().Type("\x1b");
  ASSERT_TRUE(p.Finish());
  EXPECT_EQ(p.Sent(), "ainb");
  EXPECT_TRUE(p.h().ScreenContains("inner script canceled.")) << p.h().Screen();
  EXPECT_FALSE(p.h().ScreenContains("outer script canceled.")) << p.h().Screen();
}

// The missing b shows that control does not come back after CHAIN, unlike CALL.
TEST(InterpreterProgram, ChainRunsTheOtherScriptInstead) {
  ScriptProgram p;
  p.Start();
  p.Write("NEXT.SCR", "SEND next %1\n");
  EXPECT_EQ(p.Run("V1 = kept\nSEND a\nCHAIN next\nSEND b\n"), "anextkept") << "chained scripts share the variables";
}

// Both runs must use the same ScriptProgram: a new one would start with empty variables and prove
// nothing. A leftover value would give [one].
TEST(InterpreterProgram, VariablesAreEmptiedWhenTheOutermostScriptEnds) {
  ScriptProgram p;
  p.Start();
  EXPECT_EQ(p.Run("V1 = one\nSEND %1\n"), "one");
  EXPECT_EQ(p.Run("SEND [%1]\n"), "[]");
}

TEST(InterpreterProgram, UnknownCommandShowsTheStatementAndEndsTheFile) {
  ScriptProgram p;
  p.Start();
  EXPECT_EQ(p.Run("SEND a\nFROB x y\nSEND b\n"), "a");
  EXPECT_TRUE(p.h().ScreenContains("ERROR: Unknown command, FROB x y")) << p.h().Screen();
}

// The failing line is the first, so the empty result also shows that SEND b was not reached.
TEST(InterpreterProgram, AnArmOperatorOutsideCaseIsAnUnknownCommand) {
  ScriptProgram p;
  p.Start();
  EXPECT_EQ(p.Run("= x\nSEND b\n"), "");
  EXPECT_TRUE(p.h().ScreenContains("ERROR: Unknown command, = x")) << p.h().Screen();
}

// The second name is typed only after six virtual seconds, when the error has given way to the
// prompt again. The first name has no extension and is reported in capitals.
TEST(InterpreterProgram, AMissingScriptAsksAndNoEndsIt) {
  ScriptProgram p;
  p.Start();
  p.Write("REAL.SCR", "SEND real\n");
  p.h().PressAlt('3');
  p.h().Type("nothere\r");
  EXPECT_TRUE(p.h().ScreenContains("ERROR: Cannot access NOTHERE")) << p.h().Screen();
  p.h().RunFor(6 * pc::kSecond);
  EXPECT_TRUE(p.h().ScreenContains("Enter Filename:")) << "Alt-3 asks again\n" << p.h().Screen();
  p.h().Type("real\r");
  ASSERT_TRUE(p.Finish());
  EXPECT_EQ(p.Sent(), "real");
}

// The script stops at a question, so Finish() alone would run out its time; the prompt is awaited
// first and then answered. Answering n ends only the failed call.
TEST(InterpreterProgram, CallOfAMissingScriptAsksToContinue) {
  ScriptProgram p;
  p.Start();
  p.Write("T.SCR", "CALL gone\nSEND after\n");
  p.Begin("T");
  ASSERT_TRUE(p.h().RunUntil([&] { return p.h().ScreenContains("Continue?"); }));
  EXPECT_TRUE(p.h().ScreenContains("Cannot locate")) << p.h().Screen();
  EXPECT_TRUE(p.h().ScreenContains("GONE.SCR")) << p.h().Screen();
  p.h().Type("n");
  ASSERT_TRUE(p.Finish());
  EXPECT_TRUE(p.h().ScreenContains("Script processing terminated.")) << p.h().Screen();
  EXPECT_EQ(p.Sent(), "after") << "the calling script goes on";
}

// The script must exist before the program starts. The harness is started directly because
// ScriptProgram::Start() would discard the sent bytes, possibly including this script's.
// WaitSent() searches within the output, so modem strings ahead of "started" do no harm.
TEST(InterpreterProgram, ScriptNamedOnTheCommandLineRunsAtStart) {
  ScriptProgram p({"START"});
  p.Write("START.SCR", "SEND started\n");
  p.h().Start();
  ASSERT_TRUE(p.WaitSent("started")) << p.h().Screen();
}

// Two virtual seconds give the status line time to be redrawn after each change. The second check
// looks for SCR followed by the 0xB3 bar, so the same letters elsewhere in the row do not count.
TEST(InterpreterProgram, StatusLineSaysScrWhileAScriptRuns) {
  ScriptProgram p;
  p.Start();
  p.Write("T.SCR", "WAIT 30 FOR never\n");
  p.Begin("T");
  p.h().RunFor(2 * pc::kSecond);
  EXPECT_NE(p.h().Row(25).find("SCR"), std::string::npos) << p.h().Row(25);
  p.h().Type("\x1b");
  ASSERT_TRUE(p.Finish());
  p.h().RunFor(2 * pc::kSecond);
  EXPECT_EQ(p.h().Row(25).find("SCR\xb3"), std::string::npos) << p.h().Row(25);
}

}  // namespace
}  // namespace zx::script::testing
