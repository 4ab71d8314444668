// The script runner: finding and opening a script, nesting (CALL), chaining (CHAIN), repeating
// (CYCLE) and cancelling (Esc); the line reader, the %-substitution and the tokenizer; variables,
// labels and GOTO, the CASE block, and the dispatch of a statement to a command or a function.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zx::foundation {
struct TextStream;
}

namespace zx::script {

constexpr int kTokens = 20;
constexpr std::size_t kTokenMax = 82;
constexpr int kVariables = 30;
constexpr std::size_t kValueMax = 78;
constexpr std::size_t kLineMax = 379;
constexpr std::size_t kExpandedMax = 256;  // a substitution that would reach this is not made
constexpr int kWhenSlots = 6;
constexpr int kCycleEnded = 32001;

// Handler results.
enum : int { kGoOn = 0, kSyntaxError = 1, kRedrawStatus = 2, kEndFile = 3 };

struct WhenSlot {
  std::string pattern;  // upper case, at most 30
  std::string reply;    // "|" already a carriage return; empty: the slot is free
};

struct ScriptState {
  int depth = 0;
  bool echoOn = false;
  bool stepOn = false;
  bool screenOn = true;
  long echoDelay = 0;
  bool failFlag = false;
  bool cancel = false;
  std::array<WhenSlot, kWhenSlots> when;
  int whenCounter = 0;
  bool inCase = false, armMatches = false, someArmMatched = false;
  std::string caseSubject;
  bool searching = false, labelSeen = false;
  std::string gotoTarget;
  // Tokens of the current statement; missing ones are empty.
  std::array<std::string, kTokens> tokens;
  std::array<std::string, kVariables> vars;
  // A value that came from the line (GETLN, or computed from such a value): the remote side wrote it.
  std::array<bool, kVariables> fromLine{};
  bool lineFromRemote = false;  // the statement being run had such a value substituted into it
  bool onlineSession = false;   // ONLINE runs terminal mode inside the script
};
extern ScriptState state;

// One open script file, with what belongs to one run of it.
struct ScriptFile {
  std::string path;
  foundation::TextStream* stream = nullptr;
  int cycleCounter = 0;
  std::string chainTarget;
  bool restart = false;
  long lineCount = 0;
};

void RunScript(std::string_view name);
void ExecuteScriptFile(ScriptFile& file);
// %-substitution in place, then the tokens of the result.
void ExpandLine(std::string& line);
void Tokenize(std::string_view line);
// Esc asks for cancelling; another control key ends a CYCLE loop; other keys are dropped.
void ScriptKeyCheck(int& cycleCounter);
// Esc cancels the script; any other control character ends a CYCLE loop. Returns whether it was Esc.
bool ScriptControlKey(std::uint8_t c, int& cycleCounter);
// Stores a value the way assignments do: cut to 78 characters, wrapped in double quotes.
void StoreVariable(int n, std::string_view value, bool fromLine);
// Variable number from a text such as "V3" or "3" (outside 0..29: 0).
int VariableNumber(std::string_view text);
// Reads and drops lines up to one that is END; the call target's name is cleared.
void SkipToEnd(ScriptFile& file);
// Reads one script line (without its line end); false at the end of the file or at a Ctrl-Z line.
bool ReadScriptLine(ScriptFile& file, std::string& line);
// Back to the first line (GOTO to an earlier label).
bool RewindScript(ScriptFile& file);
// The file a script name means: upper case, ".SCR" unless it has an extension, in the script directory
// unless it names a directory itself.
std::string ScriptPath(std::string_view name);
// Shows a message and pauses for DELAY when ECHO is on.
void EchoPause();
// Back to the state at program start.
void ResetScriptState();

// Commands and functions (script_commands.cpp, script_functions.cpp).
using CommandHandler = int (*)(ScriptFile& file, const std::string& line);
CommandHandler FindScriptCommand(std::string_view word);
// True when `name` is a function; the value is the text to store (before quoting).
bool RunFunction(std::string_view name, std::string& value);
// A statement whose command word names external protocol row `row`.
void ExternalTransfer(int row);
// The outcome a dialing script reported with SET ONLINE.
extern int dialOutcome;

}  // namespace zx::script
