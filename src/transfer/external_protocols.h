// External protocol programs (Zmodem, Kermit and the other rows of the settings), CIS B and two-way
// protocols: each runs as a child program with the COM port's line as its standard input and output,
// and what it moved is accounted for afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"

namespace zx::transfer {

// Runs an external protocol ("RX" or "TX") with the given file names and protocol letter ('M'..'[').
// 0 when the program ran, non-zero when nothing ran.
int RunExternalProtocol(std::string_view direction, std::string_view names, char letter);
// The terminal loop saw a Zmodem start on the line: the protocol whose key is 'Z' receives into the
// download directory.
void ZmodemAutoStart();
// The protocol menu line of an external row is rebuilt (available) or hidden (not).
void ProtocolRowChanged(int row, const config::ProtocolRow& entry, bool available);

// Runs `argv` (never through a shell) with the line bridged; `mode` 0 sent, 1 received; two-way runs in
// the download directory with TWOWAY.BBS. Ends with FinishExternalRun.
// With `overlay` (and overlays allowed by the start options) the program is replaced by a door running
// it, and the next start finishes the run (FinishRunAfterDoor).
int RunProtocolProgram(const std::vector<std::string>& argv, std::string_view title, std::string_view files,
                       int mode, bool twoWay, bool overlay = false);
// The start after an overlay protocol's door: the run of `title` ("Zmodem RX: ", which tells the
// direction), begun at the time text `start`, is finished; received files are taken from the work
// directory below `runDirectory` (the download directory when that is empty).
void FinishRunAfterDoor(const std::string& title, const std::string& files, const std::string& start,
                        const std::string& runDirectory);
// The directory current before a transfer command changed to the download or upload directory: an
// overlay protocol's door comes back there.
extern std::string commandDirectory;
// Moves what arrived out of ZX$WORK$ (to the return directory, or DUPS), counts and logs the run.
// `mode` 0 sent, 1 received, 2 two-way.
void FinishExternalRun(int mode);
// The log a two-way protocol program wrote: its files are logged and counted.
void ImportTwoWayLog(const std::string& name);
// The CompuServe B program CISB.
int RunCisB(std::string_view direction, std::string_view titleText, std::string_view name);

// Where the batch file of a base name ("ZMRX") is: the program directory first, then the search path.
// Empty when there is none.
std::string FindProtocolProgram(std::string_view base);

// The last external run, for tests and the door's re-entry.
struct ExternalRun {
  std::string title;          // "Zmodem RX: "
  std::string files;          // the names it was given
  std::string returnDir;      // where received files go
  std::int32_t start = 0;     // hundredths
  std::string elapsed;        // time text
  long cps = 0, efficiency = 0;
  bool counted = false;
  bool stopped = false;       // we ended it (Esc, carrier loss): what arrived is moved, not counted
};
extern ExternalRun externalRun;

}  // namespace zx::transfer
