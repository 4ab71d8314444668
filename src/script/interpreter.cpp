/*
 * Runs a script one line at a time. RunScript finds and opens the file, ExecuteScriptFile reads
 * its lines, ExpandLine puts in the values and splits the result into tokens, and ExecuteStatement
 * hands those tokens to an assignment, a command or an external protocol. They all work on the
 * single global state, so a nested script shares its caller's variables and overwrites its tokens.
 * A handler steers the run through its result code, the fields of ScriptFile and the cancel and
 * quit flags, which are checked after each command.
 */
#include "script/interpreter.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_record.h"
#include "core/command_keys.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/status_line.h"
#include "core/terminal_loop.h"
#include "directory/dialer.h"
#include "directory/phone_directory.h"
#include "foundation/file_access.h"
#include "foundation/memory_check.h"
#include "foundation/program_dir.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/input_line.h"
#include "screen/keyboard.h"
#include "screen/questions.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace zx::script {

ScriptState state;
int dialOutcome = 0;

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The sizes are compared first, so strncasecmp stays inside both views, which need not end in a
// null character.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The quotes make Tokenize take the text as one token, blanks and commas included.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The value of a system name, or false when `name` (the letters after "%") starts with none.
bool SystemName(std::string_view rest, std::size_t& nameLength, std::string& value) {
  // A name matches as a prefix, and what follows it stays in the line: %TIMEOUT gives the time
  // followed by OUT. No name here may be the start of a later one, or the later one could not be
  // reached.
  static constexpr std::string_view kNames[] = {"BAUD", "TIME", "DATE",   "COM",  "DCD", "FAIL",
                                                "MARKED", "BUSY", "NAME", "CITY", "NUM", "DELETED"};
  for (std::string_view name : kNames) {
    if (rest.size() < name.size() || strncasecmp(rest.data(), name.data(), name.size()) != 0) continue;
    nameLength = name.size();
    const directory::CallTarget& t = directory::callTarget;
    char text[64];
    if (name == "BAUD") {
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(serial::port.portRate));
      value = text;
    } else if (name == "TIME") {
      value = foundation::CurrentTimeText();
    } else if (name == "DATE") {
      value = foundation::CurrentDateText();
    } else if (name == "COM") {
      value = std::to_string(serial::portSettings.comPort);
    } else if (name == "DCD") {
      value = serial::CarrierPresent() ? "1" : "0";
    } else if (name == "FAIL") {
      value = state.failFlag ? "1" : "0";
    } else if (name == "MARKED") {
      value = t.marked ? "1" : "0";
    } else if (name == "BUSY") {
      value = directory::dialer.busyFlag ? "1" : "0";
    } else if (name == "NAME") {
      value = Quoted(std::string(t.name).substr(0, 39));
    } else if (name == "CITY") {
      const std::string city = Upper(std::string(t.city).substr(0, 6));
      // An empty city becomes a bare blank, which Tokenize skips, so the next word moves up one
      // place. An empty name becomes a pair of quotes instead and keeps its place as an empty
      // token.
      value = city.empty() ? " " : Quoted(city);
    } else if (name == "NUM") {
      value = Quoted(directory::dialer.dialCommand.substr(0, 49));
    } else {
      value = t.freeFlag != 0 ? "1" : "0";
    }
    return true;
  }
  return false;
}

// These words open an arm just while a CASE block is active; elsewhere they go through
// ExecuteStatement like any other word.
bool IsArmWord(const std::string& w) {
  return w == "?" || w == "=" || w == ">" || w == "<" || w == "~" || w == "<=" || w == ">=" || w == "<>" ||
         w == "><" || w == "EXIST" || w == "!EXIST" || w == "TRUE" || w == "FALSE";
}

// Comparison is by text and ignores case, so 10 sorts below 9. TRUE and FALSE look at the number
// the subject starts with, and text without one counts as 0.
bool ArmMatches(const std::string& op, const std::string& value) {
  const std::string& subject = state.caseSubject;
  const int order = strcasecmp(subject.c_str(), value.c_str());
  // The default arm: it matches when no earlier arm of this block did, so it belongs after the
  // others.
  if (op == "?") return !state.someArmMatched;
  if (op == "=") return order == 0;
  if (op == ">") return order > 0;
  if (op == "<") return order < 0;
  if (op == "<=") return order <= 0;
  if (op == ">=") return order >= 0;
  if (op == "<>" || op == "><") return order != 0;
  if (op == "~") return Upper(subject).find(Upper(value)) != std::string::npos;
  if (op == "EXIST") return !subject.empty() && foundation::FileExists(subject.c_str());
  if (op == "!EXIST") return subject.empty() || !foundation::FileExists(subject.c_str());
  if (op == "TRUE") return std::atoi(subject.c_str()) != 0;
  return std::atoi(subject.c_str()) == 0;  // FALSE
}

void ClearCase() {
  state.inCase = state.armMatches = state.someArmMatched = false;
  state.caseSubject.clear();
}

void PrintStatement() {
  for (int i = 0; i < 5; ++i)
    if (!state.tokens[i].empty()) screen::PrintFormatted("%s ", state.tokens[i].c_str());
  screen::NewLine();
  if (state.echoOn) foundation::DelayUnits(state.echoDelay);
}

void Echo(const std::string& line) {
  if (!state.echoOn) return;
  screen::PrintFormatted("\nECHO: %s\n", line.substr(0, 245).c_str());
  foundation::DelayUnits(state.echoDelay);
}

bool ExternalProtocolRow(const std::string& word, int& row) {
  for (int r = 0; r < config::kProtocolRows; ++r) {
    const std::string& name = config::settings.ExternalProtocolTable[r].name;
    if (!name.empty() && SameText(name, word)) {
      row = r;
      return true;
    }
  }
  return false;
}

// The old value may be cleared first because ExpandLine has already put it into the line: V3 = %3
// still stores what V3 held.
void Assign(const std::string& word) {
  const int n = VariableNumber(word.substr(1));
  state.vars[n].clear();
  std::string value;
  if (state.tokens[1] == "=") {
    value = state.tokens[2];
  } else {
    const std::string name = Upper(state.tokens[1]);
    // Without an equals sign the token is tried as a function name; if it is none, its upper-case
    // text is the value, so V3 hello stores HELLO.
    if (!RunFunction(name, value)) value = name;
  }
  // One remote value anywhere in the statement marks the result as remote too, so the mark follows
  // the data from variable to variable.
  StoreVariable(n, value, state.lineFromRemote);
}

// Returns false when the file is to end.
bool ExecuteStatement(ScriptFile& file, const std::string& line);

}  // namespace

// Text that is no number gives 0, as does a number past the end: V30 means variable 0. The result
// can therefore index the arrays directly.
int VariableNumber(std::string_view text) {
  std::string_view t = text;
  if (!t.empty() && (t[0] == 'V' || t[0] == 'v')) t.remove_prefix(1);
  const int n = std::atoi(std::string(t).c_str());
  return n < 0 || n >= kVariables ? 0 : n;
}

void StoreVariable(int n, std::string_view value, bool fromLine) {
  if (n < 0 || n >= kVariables) n = 0;
  // The cut comes before the quotes are added, so a stored value can reach 80 characters. An empty
  // value stays empty, without quotes, and its substitution leaves nothing in the line.
  std::string v(value.substr(0, kValueMax));
  if (!v.empty() && v[0] != '"') v = Quoted(v);
  state.vars[n] = v;
  state.fromLine[n] = fromLine;
}

void EchoPause() {
  if (state.echoOn) foundation::DelayUnits(state.echoDelay);
}

// Blanks, tabs and commas separate tokens, and a run of them counts as one, so two commas do not
// leave an empty token while a pair of quotes does. WRITE "a, b",c gives WRITE, then a, b as one
// token, then c. A closing quote ends its token even when no separator follows.
void Tokenize(std::string_view line) {
  for (std::string& t : state.tokens) t.clear();
  std::size_t i = 0;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
  for (int n = 0; n < kTokens; ++n) {
    while (i < line.size() && separator(line[i])) ++i;
    if (i >= line.size()) break;
    std::string& token = state.tokens[n];
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        // Characters past 82 are dropped but still read, so the rest of a long word does not turn
        // into another token.
        if (token.size() < kTokenMax) token.push_back(line[i]);
        ++i;
      }
      if (i < line.size()) ++i;  // the closing quote
    } else {
      while (i < line.size() && !separator(line[i])) {
        if (token.size() < kTokenMax) token.push_back(line[i]);
        ++i;
      }
    }
  }
}

// Scans from left to right. A value set locally is scanned again after it is put in, so it can
// name further variables; a variable that names itself grows the line until the size limit stops
// it.
void ExpandLine(std::string& line) {
  state.lineFromRemote = false;
  // A SHELL command line never gets text the remote side wrote: such a value reaches the command as
  // a quoted environment variable of the shell ("$ZXV1"), so it is never read as shell syntax.
  std::size_t first = line.find_first_not_of(" \t,");
  // Decided once, on the line as written, with the leading separators skipped as Tokenize does.
  // SHELL must stand as a whole word: SHELLX does not count.
  const bool shellLine = first != std::string::npos && line.size() - first >= 5 &&
                         strncasecmp(line.c_str() + first, "SHELL", 5) == 0 &&
                         (line.size() - first == 5 || std::strchr(" \t,\"", line[first + 5]) != nullptr);
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '%') {
      ++i;
      continue;
    }
    const std::size_t rest = i + 1;
    if (rest < line.size() && std::isdigit(static_cast<unsigned char>(line[rest]))) {
      // Two digits are taken for 10 to 29. %12 is variable 12; %05 is variable 0 followed by the
      // character 5; %45 is past the end and also gives variable 0 followed by 5.
      int n = line[rest] - '0';
      std::size_t digits = 1;
      if (rest + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[rest + 1]))) {
        const int two = n * 10 + (line[rest + 1] - '0');
        if (two >= 10 && two < kVariables) {
          n = two;
          digits = 2;
        } else if (two >= kVariables) {
          n = 0;
        }
      }
      std::string value = state.vars[n];
      const bool remote = state.fromLine[n];
      if (remote && shellLine) {
        // Variables are stored with their quotes, which must not become part of the environment
        // value.
        std::string plain = value.size() >= 2 && value.front() == '"' && value.back() == '"'
                                ? value.substr(1, value.size() - 2)
                                : value;
        pc::dos::SetEnv("ZXV" + std::to_string(n), plain);
        value = "\"$ZXV" + std::to_string(n) + "\"";
      }
      // A value that does not fit is left out and its reference stays as text: with 250 characters
      // in the line, a value of 6 would reach 256 and is refused.
      if (line.size() + value.size() < kExpandedMax) {
        line.replace(i, 1 + digits, value);
        if (remote) {
          // What the remote side wrote is not scanned again: it cannot name other variables.
          state.lineFromRemote = true;
          i += value.size();
        }
      } else {
        ++i;
      }
      continue;
    }
    if (rest < line.size() && line[rest] == '%') {
      // A doubled percent sign leaves one, and the scan moves past it, so %%1 yields the text %1
      // and not a variable.
      line.erase(i, 1);
      ++i;
      continue;
    }
    std::size_t nameLength = 0;
    std::string value;
    // The value is skipped after it is put in, so a percent sign inside a directory name or city
    // is not expanded.
    if (SystemName(std::string_view(line).substr(rest), nameLength, value) &&
        line.size() - nameLength - 1 + value.size() < kExpandedMax) {
      line.replace(i, 1 + nameLength, value);
      i += value.size();
      continue;
    }
    ++i;
  }
  Tokenize(line);
}

bool ScriptControlKey(std::uint8_t c, int& cycleCounter) {
  if (c == 27) {
    state.cancel = true;
    return true;
  }
  // The counter jumps above the usual CYCLE counts, so the next CYCLE finds its count reached and
  // lets the script go on. Codes 28 and up change nothing.
  if (c < 27) cycleCounter = kCycleEnded;
  return false;
}

void ScriptKeyCheck(int& cycleCounter) {
  screen::KeyBuffer key;
  screen::GetKey(key);
  if (key.empty() || key.extended()) return;
  ScriptControlKey(key.character(), cycleCounter);
}

std::string ScriptPath(std::string_view name) {
  std::string upper = Upper(name);
  if (upper.find('.') == std::string::npos) upper += ".SCR";
  // A drive letter counts as a directory: b:logon becomes B:LOGON.SCR and is used as it stands,
  // while logon becomes LOGON.SCR in the script directory.
  const bool hasDirectory = upper.find('\\') != std::string::npos || upper.find('/') != std::string::npos ||
                            (upper.size() > 1 && upper.find(':', 1) != std::string::npos);
  if (hasDirectory) return upper;
  // Without a script directory, scripts live with the program's own files.
  const std::string& dir = config::settings.SP.empty() ? foundation::programDir : config::settings.SP;
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + upper;
  return dir + "\\" + upper;
}

// Ctrl-Z ends the file just at the start of a line; further on it is an ordinary character.
bool ReadScriptLine(ScriptFile& file, std::string& line) {
  line.clear();
  int c = foundation::ReadTextChar(file.stream);
  if (c < 0 || c == 26) return false;
  while (c >= 0 && c != '\n' && c != '\r') {
    line.push_back(static_cast<char>(c));
    // The limit is tested before the next character is read, so nothing is lost at the split. A
    // line of exactly 379 characters leaves its line end behind, which is then read as an empty
    // line.
    if (line.size() >= kLineMax) break;  // the rest is the next line
    c = foundation::ReadTextChar(file.stream);
  }
  return true;
}

// Closes the stream if it is open and opens the path again. The line and cycle counts are kept. If
// opening fails the stream is null, and ExecuteScriptFile ends at its next read.
bool RewindScript(ScriptFile& file) {
  if (file.stream != nullptr) foundation::CloseText(file.stream);
  file.stream = foundation::OpenTextForRead(file.path.c_str(), foundation::CtrlZ::kIsACharacter);
  return file.stream != nullptr;
}

// Works on the raw text, without substitution. END must be alone on its line apart from blanks and
// tabs; with no such line the rest of the file is used up and the script ends.
void SkipToEnd(ScriptFile& file) {
  std::string line;
  while (ReadScriptLine(file, line)) {
    const std::size_t a = line.find_first_not_of(" \t");
    const std::size_t b = line.find_last_not_of(" \t");
    if (a != std::string::npos && SameText(std::string_view(line).substr(a, b - a + 1), "END")) break;
  }
  directory::callTarget.name[0] = '\0';
}

namespace {

bool ExecuteStatement(ScriptFile& file, const std::string& line) {
  Echo(line);
  const std::string& word = state.tokens[0];
  // C and C: both select drive 2, counting from A as 0. A second letter D is left out so that CD
  // reaches the command table.
  if (word.size() == 1 || (word.size() == 2 && word[1] != 'D')) {
    if (word[0] >= 'A' && word[0] <= 'U') {
      pc::dos::SetDrive(word[0] - 'A');
      return true;
    }
  }
  // Tested before the command table and the protocol names, so neither can hold a reachable word
  // that starts with V.
  if (word[0] == 'V') {
    Assign(word);
    return true;
  }
  if (CommandHandler handler = FindScriptCommand(word)) {
    const int result = handler(file, line);
    // The flags come before the result code, because a handler such as EXIT sets a flag and still
    // returns kGoOn.
    if (core::quitRequested || state.cancel || result == kEndFile) return false;
    if (result == kSyntaxError) {
      PrintStatement();
      return false;
    }
    if (result == kRedrawStatus) {
      core::RequestStatusRedraw();
      core::DrawStatusLine();
    }
    return true;
  }
  int row = 0;
  if (ExternalProtocolRow(word, row)) {
    ExternalTransfer(row);
    return !(core::quitRequested || state.cancel);
  }
  screen::PutText("\nERROR: Unknown command, ");
  PrintStatement();
  return false;
}

}  // namespace

// Needs an open stream at its first line, and leaves closing it to the caller. CASE and label
// search start afresh, so a called script also ends the CASE block of its caller.
void ExecuteScriptFile(ScriptFile& file) {
  state.cancel = false;
  file.lineCount = 0;
  ClearCase();
  state.searching = state.labelSeen = false;
  state.gotoTarget.clear();
  std::string raw;
  for (;;) {
    ScriptKeyCheck(file.cycleCounter);
    if (state.cancel || core::quitRequested) return;
    if (file.stream == nullptr || !ReadScriptLine(file, raw)) return;
    if (++file.lineCount % 200 == 0) {
      core::RequestStatusRedraw();
      core::IdleHousekeeping(false);
      // A script that loops on GOTO still lets the machine take keys and bytes in.
      foundation::DelayUnits(1);
    }
    bool goOn = true;
    // Comment and label marks count just in the first column and are tested on the raw line, so
    // labels get no substitution. Labels are noted even while a search skips the statements
    // between them.
    if (!raw.empty() && raw[0] == ';') {
      // a comment
    } else if (!raw.empty() && raw[0] == ':') {
      state.labelSeen = true;
      std::string label = raw.substr(1);
      while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.pop_back();
      if (state.searching && SameText(label, state.gotoTarget)) state.searching = false;
    } else if (!state.searching) {
      std::string line = raw;
      ExpandLine(line);
      std::string& word = state.tokens[0];
      if (!word.empty() && word != " ") {
        // The command table is compared exactly and holds upper-case words, so the word is raised
        // once here for every later test.
        word = Upper(word);
        if (word == "ESAC") {
          ClearCase();
          Echo(line);
        } else if (state.inCase && IsArmWord(word)) {
          state.armMatches = ArmMatches(word, state.tokens[1]);
          if (state.armMatches) state.someArmMatched = true;
          Echo(line);
        } else if (!state.inCase || state.armMatches) {
          goOn = ExecuteStatement(file, line);
        }
      }
    }
    // The pause comes after every line, also after comments and skipped ones, and before the end
    // of the file is acted on.
    if (state.stepOn) {
      screen::PutText("~");
      screen::KeyBuffer key;
      screen::WaitKey(key);
      screen::PutText("\b \b");
    }
    if (!goOn) return;
  }
}

void RunScript(std::string_view scriptName) {
  foundation::MemoryCheck(18);
  // A copy, because the script about to run overwrites the tokens a caller may have taken the name
  // from.
  std::string name(scriptName.substr(0, 81));
  // Just the outermost script starts with a clean screen switch, WHEN table and ECHO; a called one
  // inherits them.
  if (++state.depth == 1) {
    state.screenOn = true;
    for (WhenSlot& slot : state.when) slot = {};
    state.whenCounter = 0;
    state.echoOn = false;
  }
  core::scriptRunning = true;
  core::RequestStatusRedraw();
  // One turn for each file of a CHAIN. Chained files run at the same depth, so the variables
  // survive from one to the next.
  for (;;) {
    std::string chainTarget;
    if (core::quitRequested) break;
    const bool fewHandles = foundation::FreeHandles() <= 2 || foundation::FreeTextStreams() == 0;
    if (fewHandles || foundation::FreeMemoryKilobytes() < 15) {
      screen::PutText(fewHandles ? "\nNot enough File Handles" : "\nNot enough memory");
      screen::PutText(" left to execute another script.\n\n");
      core::AlarmUntilKey(1);
      state.onlineSession = false;
      // The quit flag, unlike cancel, is not cleared below, so the calling scripts stop as well.
      core::quitRequested = true;
      break;
    }
    ScriptFile file;
    bool opened = false;
    for (;;) {
      file.path = ScriptPath(name);
      file.stream = foundation::OpenTextForRead(file.path.c_str(), foundation::CtrlZ::kIsACharacter);
      if (file.stream != nullptr) {
        opened = true;
        break;
      }
      screen::PrintFormatted("\n\nCannot locate %s.  Continue? ", file.path.c_str());
      if (screen::AskYesNo() != 'Y') {
        screen::PutText("\nScript processing terminated.\n");
        screen::ShowCursor();
        break;
      }
      screen::PutText("\nEnter the script name: ");
      char typed[41] = {};
      std::snprintf(typed, sizeof typed, "%s", name.c_str());
      screen::PutText(typed);
      const bool esc = screen::InputLine(typed, 40, static_cast<int>(std::strlen(typed)),
                                         screen::InputEnd::kEnterEscTab) == 27;
      screen::NewLine();
      if (esc) {
        screen::PutText("\nScript processing terminated.\n");
        screen::ShowCursor();
        break;
      }
      name = typed;
    }
    if (opened) {
      // Set once, outside the repeat loop, so CYCLE counts across all passes over the file.
      file.cycleCounter = 0;
      for (;;) {
        file.restart = false;
        // Put back before a repeat, so each pass starts with the ECHO setting the first one had.
        const bool echoAtStart = state.echoOn;
        ExecuteScriptFile(file);
        if (file.stream != nullptr) foundation::CloseText(file.stream);
        file.stream = nullptr;
        // Esc wins over a CYCLE restart asked for in the same pass.
        if (state.cancel) {
          file.restart = false;
          screen::PrintFormatted("\n\n%s script canceled.\n", name.c_str());
          screen::ShowCursor();
        }
        if (!file.restart) break;
        if (!RewindScript(file)) break;
        state.echoOn = echoAtStart;
      }
      if (state.echoOn) screen::PrintFormatted("\n%s finished.\n", name.c_str());
      chainTarget = file.chainTarget;
    }
    if (chainTarget.empty()) break;
    name = chainTarget;
  }
  // Cancelling ends this script alone; a script that called it goes on after its CALL.
  state.cancel = false;
  // Windows and variables are shared by all nested scripts, so they are cleared when the last one
  // ends.
  if (--state.depth == 0) {
    screen::WindowCloseAll();
    for (std::string& v : state.vars) v.clear();
    state.fromLine.fill(false);
    screen::ShowCursor();
    core::scriptRunning = false;
    core::RequestStatusRedraw();
  }
}

// Also sets the nesting depth to 0, so it must not be called while a script runs. ECHO delay,
// single step and the fail flag last from script to script until this call.
void ResetScriptState() {
  state = ScriptState{};
  dialOutcome = 0;
}

}  // namespace zx::script
