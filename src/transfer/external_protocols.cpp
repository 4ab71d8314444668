/*
 * Runs transfer programs as children and works out afterwards what they moved from the files on
 * disk. RunExternalProtocol turns a settings row into an argument list and RunProtocolProgram runs
 * it, from inside a work directory when files are to be received; FinishExternalRun then lists,
 * moves, logs and counts the files. An overlay run ends this process instead, and
 * FinishRunAfterDoor rebuilds the state from texts before it takes the same finish. The steps
 * share externalRun, fileList and the current directory, so their order matters: many names here
 * are relative and mean something else after a ChangeDirectory.
 */
#include "transfer/external_protocols.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "capture/log_file.h"
#include "core/sounds.h"
#include "core/program_state.h"
#include "core/terminal_loop.h"
#include "dos/door.h"
#include "foundation/file_access.h"
#include "foundation/paths.h"
#include "foundation/reporters.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"
#include "transfer/protocol_menu.h"

namespace zx::transfer {

ExternalRun externalRun;
std::string commandDirectory;

namespace {

constexpr const char* kWorkDir = "ZX$WORK$";
constexpr const char* kDupsDir = "DUPS";
constexpr const char* kTwoWayFile = "TWOWAY.BBS";

// Strips spaces but no other white space. The npos test has to come first, since substr would
// throw for a text that is all spaces.
std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

bool Exists(const std::string& path) { return pc::dos::GetAttributes(path) >= 0; }

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// Hundredths since midnight as a clock text, fractions dropped: 4530000 is 45300 seconds, so 12
// hours, 35 minutes, 0 seconds. FinishRunAfterDoor turns this text back into hundredths.
std::string TimeOfDay(std::int32_t hundredths) {
  const int seconds = static_cast<int>(hundredths / 100);
  return foundation::TimeText(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::string ElapsedText(std::int32_t start) {
  const std::int32_t hundredths = foundation::ElapsedHundredths(start);
  const int seconds = static_cast<int>(hundredths / 100);
  return foundation::TimeText(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void LogFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogFormatted(const char* format, ...) {
  // A longer line is cut to 255 characters by vsnprintf, not written past the end.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  capture::LogLine(line);
}

// A file of the work directory goes to the return directory, or under DUPS when that name is taken
// there. Never left behind: a name taken under DUPS too gets a numbered extension.
bool MoveReceived(const std::string& name, const std::string& returnDir, bool& duplicate) {
  // The source name is relative, so the caller must still be in the work directory; the target is
  // built on the return directory.
  const std::string target = Join(returnDir, name);
  // Set before any move is tried, so the caller can mark the file DUP whatever the rename gives.
  duplicate = Exists(target);
  if (!duplicate) return pc::dos::Rename(name, target) >= 0;
  const std::string dups = Join(returnDir, kDupsDir);
  pc::dos::MakeDirectory(dups);
  std::string candidate = Join(dups, name);
  // The number follows the whole name: when DUPS already holds A.ZIP, the next tries are
  // A.ZIP.001, A.ZIP.002 and so on up to .999.
  for (int n = 1; Exists(candidate) && n < 1000; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    candidate = Join(dups, name + suffix);
  }
  const bool moved = pc::dos::Rename(name, candidate) >= 0;
  if (moved) screen::PrintFormatted("\a\r\nDUPLICATE: %s\r\n", name.c_str());
  return moved;
}

// The door's command is a host command line: each argument quoted, so a file name stays one argument.
std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    line += '\'';
    // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
    // added and the string opened again: IT'S becomes 'IT'\''S'.
    for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

// The three lines a two-way protocol program reads.
void WriteTwoWayFile(const std::string& uploads, const std::string& downloads) {
  const int handle = foundation::CreateFile(kTwoWayFile);
  if (handle < 0) return;
  // With C:\DL as the download directory the third line is C:\DL\ZX$WORK$, so the program puts its
  // files where FinishExternalRun looks for them.
  const std::string text = "TERM\r\n" + uploads + "\r\n" + downloads + "\\" + kWorkDir + "\r\n";
  foundation::WriteBlock(handle, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<long>(text.size()));
  foundation::CloseFile(handle, kTwoWayFile);
}

}  // namespace

std::string FindProtocolProgram(std::string_view base) {
  // Only the program directory: a name looked up in the current directory could be a file the remote
  // just sent.
  for (const std::string& name : {std::string(base), std::string(base) + ".BAT", std::string(base) + ".SH"}) {
    const std::string path = foundation::ProgramPath(name.c_str());
    const int attributes = pc::dos::GetAttributes(path);
    // Attribute bit 0x10 marks a directory, which cannot be run, so the search goes on to the next
    // ending.
    if (attributes >= 0 && (attributes & 0x10) == 0) return path;
  }
  return "";
}

int RunExternalProtocol(std::string_view direction, std::string_view names, char letter) {
  // This range also protects the table index below, where kFirstExternal is row 0.
  if (letter < kFirstExternal || letter > kLastLetter) return 1;
  const config::ProtocolRow& row =
      config::settings.ExternalProtocolTable[static_cast<std::size_t>(letter - kFirstExternal)];
  const bool twoWay = row.twoWay == 'Y';
  // A two-way program may start without names; a one-way run needs them, if only as a mask.
  if (!twoWay && names.empty()) return 1;
  const bool receiving = direction == "RX";
  const int mode = receiving ? 1 : 0;
  // The direction is part of the program's name: a row with ZM and a receive look for ZMRX, then
  // ZMRX.BAT, then ZMRX.SH.
  const std::string base = Trim(row.batFile) + std::string(direction);
  const std::string program = FindProtocolProgram(base);
  if (program.empty()) {
    foundation::ReportFileError("run", base.c_str());
    return 1;
  }
  // Batch files take these by position: the port number first, the rate second, file names from
  // the third on.
  std::vector<std::string> argv = {program, std::to_string(config::settings.CM),
                                   std::to_string(serial::port.portRate)};
  // FinishExternalRun takes a list that is not empty as the files sent, so entries left from
  // earlier would be logged and counted with this run.
  ClearFileList();
  if (!receiving && !twoWay) {
    // Masks are expanded here, since no shell sees them; each file is one argument.
    listResult = 0;
    BuildFileList(names);
    if (fileList.empty()) {
      screen::PrintFormatted("\n No matching files found in %s\n", foundation::CurrentDirectoryText().c_str());
      return 1;
    }
    // The list itself stays filled for FinishExternalRun, which takes the sent files and their
    // total size from it.
    for (const ListedFile& f : fileList) argv.push_back(uploadPrefix + f.name);
  } else if (!names.empty() && names[0] != '*') {
    argv.emplace_back(names);
  }
  // The form of this title matters later: FinishRunAfterDoor finds the direction by "RX:" or
  // "BI:", and ImportTwoWayLog cuts the last five characters, so "Zmodem BI: " gives "Zmodem".
  const std::string title = Trim(ProtocolName(letter)) + " " + (twoWay ? "BI" : std::string(direction)) + ": ";
  return RunProtocolProgram(argv, title, names, mode, twoWay, row.overlay == 'Y');
}

int RunProtocolProgram(const std::vector<std::string>& argv, std::string_view title, std::string_view files,
                       int mode, bool twoWay, bool overlay) {
  externalRun = ExternalRun{};
  // Taken once: a later run not started by a transfer command comes back where it began.
  const std::string commandDir = commandDirectory;
  commandDirectory.clear();
  externalRun.start = foundation::NowHundredths();
  externalRun.title = std::string(title);
  externalRun.files = std::string(files);
  // For a one-way receive this is where the files end up, so a caller that wants the download
  // directory has to change to it before the call.
  externalRun.returnDir = foundation::CurrentDirectoryText();
  if (twoWay) {
    const std::string uploads = config::settings.UP.empty() ? externalRun.returnDir : config::settings.UP;
    const std::string downloads = config::settings.TP.empty() ? externalRun.returnDir : config::settings.TP;
    foundation::ChangeDirectory(downloads.c_str());
    // Read back after the change, so it names the directory really entered, even if the setting
    // was a relative path or the change failed.
    externalRun.returnDir = foundation::CurrentDirectoryText();
    // Replaces whatever mode the caller gave. From here on a test for mode != 0 covers both
    // receiving and two-way runs.
    mode = 2;
    externalRun.files = "*.*";
    pc::dos::MakeDirectory(kWorkDir);
    if (foundation::ChangeDirectory(kWorkDir) == 0) return 1;
    WriteTwoWayFile(uploads, downloads);
  } else if (mode != 0) {
    // The result is not checked, as the directory may be there from before; the change into it is
    // the real test. A directory of its own is what lets the finish tell arrived files from those
    // already present.
    pc::dos::MakeDirectory(kWorkDir);
    if (foundation::ChangeDirectory(kWorkDir) == 0) {
      foundation::ReportFileError("create", kWorkDir);
      return 1;
    }
  }
  // The same two values as in the arguments, for programs that read the environment. They are set
  // before the branch so that a door gets them too.
  pc::dos::SetEnv("PORT", std::to_string(config::settings.CM));
  pc::dos::SetEnv("SPEED", std::to_string(serial::port.portRate));
  if (overlay && core::startOptions.overlayProtocols) {
    // The user comes back to where the command was given, which may differ from returnDir, where
    // the files go.
    const std::string back = commandDir.empty() ? externalRun.returnDir : commandDir;
    // The door runner is a host program: the batch file goes by its host path.
    std::vector<std::string> command = argv;
    pc::dos::HostPath(argv[0], command[0]);
    dos::RunDoor(4, CommandLine(command),
                 dos::OverlayDoor{back, externalRun.returnDir, externalRun.files, externalRun.title,
                                  TimeOfDay(externalRun.start)});
    // Still here: the door runner could not be started, and nothing ran.
    if (twoWay) pc::dos::Delete(kTwoWayFile);
    if (mode != 0) {
      foundation::ChangeDirectory("..");
      pc::dos::RemoveDirectory(kWorkDir);
    }
    foundation::ChangeDirectory(externalRun.returnDir.c_str());
    return 1;
  }
  pc::dos::RunOptions options;
  options.linePort = config::settings.CM;
  options.console = true;
  options.escapeEnds = true;
  screen::PrintFormatted("\r\n%s\r\n", externalRun.title.c_str());
  // Noted before the run so that a carrier lost during it can be told from a line that had none to
  // begin with.
  core::terminal.transferCarrier = serial::CarrierPresent();
  const int rc = pc::dos::RunProgram(argv, options);
  // After a failed start there is no stop reason of this run to ask for.
  const pc::dos::RunStop stop = rc < 0 ? pc::dos::RunStop::kNone : pc::dos::LastRunStop();
  externalRun.stopped = stop != pc::dos::RunStop::kNone;
  if (stop == pc::dos::RunStop::kEscape) screen::PrintFormatted("\r\n%sCancelled.\r\n", externalRun.title.c_str());
  if (rc < 0) {
    core::terminal.transferCarrier = false;
    foundation::ReportFileError("run", argv[0].c_str());
    if (mode != 0) {
      // Nothing ran, so nothing arrived: the work directory goes again.
      foundation::ChangeDirectory("..");
      pc::dos::RemoveDirectory(kWorkDir);
    }
    foundation::ChangeDirectory(externalRun.returnDir.c_str());
    return rc;
  }
  // Must come before the return to returnDir: the finish lists and moves files by names relative
  // to the work directory.
  FinishExternalRun(mode);
  foundation::ChangeDirectory(externalRun.returnDir.c_str());
  // What arrived is safe first; then the lost call is reported and closed.
  if (core::terminal.transferCarrier && !serial::CarrierPresent()) {
    screen::KeyBuffer key;
    core::CheckCarrierLoss(key);
  }
  core::terminal.transferCarrier = false;
  // The program's own exit code is not passed on; 0 says that it ran, not that the transfer
  // succeeded.
  return 0;
}

void FinishExternalRun(int mode) {
  // Taken before anything else, so that importing logs and moving files does not lower the rate.
  externalRun.elapsed = ElapsedText(externalRun.start);
  const bool twoWay = mode == 2;
  const bool receiving = mode != 0;
  if (twoWay) {
    if (foundation::TextStream* control = foundation::OpenTextForRead(kTwoWayFile)) {
      char line[256] = {};
      const bool got = foundation::ReadTextLine(control, line, sizeof line) != nullptr;
      foundation::CloseText(control);
      // Deleted before the "*.*" listing below, or it would be moved and counted as a received
      // file.
      pc::dos::Delete(kTwoWayFile);
      line[std::strcspn(line, "\r\n")] = '\0';
      // The program's log name is expected from the third character of the first line. If the file
      // is still as WriteTwoWayFile left it, "TERM" gives the name RM, and the import returns
      // quietly when no such file opens.
      if (got && std::strlen(line) > 2) ImportTwoWayLog(line + 2);
    }
    externalRun.files = "*.*";
  }
  // What arrived is whatever the work directory holds, whatever name the program was given.
  if (receiving) {
    ClearFileList();
    BuildFileList("*.*");
  } else if (fileList.empty()) {
    BuildFileList(externalRun.files);
  }
  externalRun.counted = false;
  if (!twoWay) {
    foundation::TransferRates(fileListBytes, externalRun.elapsed.c_str(), static_cast<long>(serial::port.connectRate),
                              externalRun.cps, externalRun.efficiency);
    externalRun.counted = !externalRun.stopped && !fileList.empty() && externalRun.efficiency > 0 &&
                          externalRun.efficiency < 300;
    if (externalRun.counted) {
      screen::PrintFormatted("\n\n%s%ld cps.\n", externalRun.title.c_str(), externalRun.cps);
    } else if (!fileList.empty() && !externalRun.stopped) {
      screen::PrintFormatted("\n\n%s?? cps.\n", externalRun.title.c_str());
    }
  } else {
    // No rate is worked out here for two-way runs, since the work directory shows just the
    // received half; ImportTwoWayLog does it from the program's log.
    externalRun.counted = !externalRun.stopped && !fileList.empty();
  }
  const std::string label = Trim(externalRun.title);
  if (externalRun.counted && !twoWay) {
    LogFormatted("  %s %d FILES  %ld BYTES  %s TIME  %ld CPS", label.c_str(), static_cast<int>(fileList.size()),
                 fileListBytes, externalRun.elapsed.c_str(), externalRun.cps);
  }
  for (const ListedFile& f : fileList) {
    const char* marker = "";
    if (receiving) {
      bool duplicate = false;
      // Done whether or not the run counts, so files from a stopped transfer are kept as well.
      MoveReceived(f.name, externalRun.returnDir, duplicate);
      if (duplicate) marker = "  DUP";
      if (externalRun.counted) serial::call.downloadBytes += f.size;
    } else if (externalRun.counted) {
      serial::call.uploadBytes += f.size;
    }
    if (externalRun.counted && !twoWay) LogFormatted("    %-12s%9ld%s", f.name.c_str(), static_cast<long>(f.size), marker);
  }
  if (receiving) {
    // The work directory has to be left before it can be removed, and the moves above had to be
    // done while still in it.
    foundation::ChangeDirectory("..");
    pc::dos::RemoveDirectory(kWorkDir);
  }
  // Leaves nothing for the next send to mistake for its own files.
  ClearFileList();
  if (!externalRun.stopped) core::Alarm(0);
}

void FinishRunAfterDoor(const std::string& title, const std::string& files, const std::string& start,
                        const std::string& runDirectory) {
  // "Zmodem RX: " gives 1 and a title with "BI:" gives 2; any other title is taken as a send.
  const int mode = title.find("RX:") != std::string::npos ? 1 : title.find("BI:") != std::string::npos ? 2 : 0;
  externalRun = ExternalRun{};
  externalRun.title = title;
  externalRun.files = mode == 2 ? "*.*" : files;
  int hours = 0, minutes = 0, seconds = 0;
  foundation::ParseTimeText(start.c_str(), hours, minutes, seconds);
  // The reverse of TimeOfDay: 12:35:00 is 12 * 360000 + 35 * 6000 = 4530000. Without a start text
  // the run counts from now, so its elapsed time is close to zero.
  externalRun.start = start.empty() ? foundation::NowHundredths() : hours * 360000 + minutes * 6000 + seconds * 100;
  const std::string back = foundation::CurrentDirectoryText();
  // A send without a run directory gives an empty text and stays where it is.
  const std::string runIn = !runDirectory.empty() ? runDirectory : mode != 0 ? config::settings.TP : "";
  if (!runIn.empty()) foundation::ChangeDirectory(runIn.c_str());
  externalRun.returnDir = foundation::CurrentDirectoryText();
  ClearFileList();
  // A receive is finished only from inside the work directory. If that cannot be entered the
  // finish is skipped, because its "*.*" would otherwise list and move the ordinary files of the
  // current directory.
  if (mode == 0 || foundation::ChangeDirectory(kWorkDir) != 0) FinishExternalRun(mode);
  foundation::ChangeDirectory(back.c_str());
}

void ImportTwoWayLog(const std::string& name) {
  foundation::TextStream* log = foundation::OpenTextForRead(name.c_str());
  if (log == nullptr) return;
  std::string label = externalRun.title;
  // Cuts the " BI: " ending, five characters; a title no longer than that leaves an empty label.
  label.resize(label.size() > 5 ? label.size() - 5 : 0);
  label = Trim(label);
  LogFormatted("  %s LOG", label.c_str());
  int files = 0;
  long bytes = 0;
  char line[256];
  while (foundation::ReadTextLine(log, line, 255) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    const std::size_t length = std::strlen(line);
    // File records begin with a space and are longer than 45 characters; headings and other lines
    // are passed over. The direction letter is at index 11 and the size starts at index 12.
    if (line[0] != ' ' || length <= 45) continue;
    const long size = std::strtol(line + 12, nullptr, 10);
    // strtol gives 0 when there is no number, so such lines drop out here along with empty files.
    if (size <= 0) continue;
    ++files;
    bytes += size;
    const char* file = line;
    for (const char* p = line; *p != '\0'; ++p) {
      // The last separator wins: a path C:\UP\A.ZIP at the end of the line leaves A.ZIP.
      if (*p == '\\' || *p == ':') file = p + 1;
    }
    std::string fileName = file;
    // Removes the padding after the name. For a name of spaces alone npos + 1 wraps to 0 and the
    // text becomes empty.
    fileName.erase(fileName.find_last_not_of(' ') + 1);
    const char* direction = "??:";
    if (line[11] == 'S') {
      direction = "TX:";
      // Only sent files are added to the call here. Received ones are added by FinishExternalRun
      // from the work directory, and adding them here too would count them twice.
      serial::call.uploadBytes += static_cast<std::uint32_t>(size);
    } else if (line[11] == 'R') {
      direction = "RX:";
    }
    LogFormatted("    %s %-12s%9ld", direction, fileName.c_str(), size);
  }
  foundation::CloseText(log);
  long cps = 0, efficiency = 0;
  // The rate covers both directions together, all bytes in the log over the time since the start.
  foundation::TransferRates(bytes, ElapsedText(externalRun.start).c_str(), static_cast<long>(serial::port.connectRate),
                            cps, efficiency);
  screen::PrintFormatted("\n\n%s: %d files, %ld cps.\n", label.c_str(), files, cps);
  LogFormatted("  %s: %d FILES  %ld BYTES  %s TIME  %ld CPS", label.c_str(), files, bytes,
               ElapsedText(externalRun.start).c_str(), cps);
}

int RunCisB(std::string_view direction, std::string_view titleText, std::string_view name) {
  // Closed before the name is checked, so the window is gone even when an empty name ends the
  // command.
  screen::WindowClose();
  if (name.empty()) return 1;
  const std::string program = FindProtocolProgram("CISB");
  const std::string found = program.empty() ? FindProtocolProgram("CISB.COM") : program;
  if (found.empty()) {
    foundation::ReportFileError("run", "CISB");
    return 1;
  }
  (void)direction;
  // The values follow keywords here, not fixed positions as in RunExternalProtocol, and the file
  // name is not passed: it serves for the accounting afterwards.
  const std::vector<std::string> argv = {found, "PORT", std::to_string(config::settings.CM), "SPEED",
                                         std::to_string(serial::port.portRate)};
  const std::string title = "CIS\"B\" " + std::string(titleText) + ": ";
  // Mode 0 means no work directory: the program runs in the current directory.
  return RunProtocolProgram(argv, title, name, 0, false);
}

void ZmodemAutoStart() {
  const char letter = LetterOfKey('Z');
  // No protocol has Z as its key, so the start seen on the line is left unanswered.
  if (letter == 0) return;
  const std::string back = foundation::CurrentDirectoryText();
  // Has to be noted before the change below, so that an overlay door comes back here and not to
  // the download directory.
  commandDirectory = back;
  if (!config::settings.TP.empty()) foundation::ChangeDirectory(config::settings.TP.c_str());
  // The Z key may belong to a built-in protocol or to an external row; the letter tells which.
  // Both get "*.*", as the sender supplies the names.
  if (letter >= kFirstExternal) {
    RunExternalProtocol("RX", "*.*", letter);
  } else {
    RunInternalProtocol(letter, 'R', {"*.*"});
  }
  foundation::ChangeDirectory(back.c_str());
}

void ProtocolRowChanged(int, const config::ProtocolRow&, bool) {
  // The menu lines of external rows are built from the settings whenever they are shown.
}

}  // namespace zx::transfer
