// Doors: the whole call state written to ZXDOOR.DAT, the program replaced by the door runner DEVUD.EXE,
// and on the next start with the E option the call taken back from that file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/door_file.h"

namespace zx::dos {

// What a door for an overlay protocol hands on: where to come back, and the run's title.
struct OverlayDoor {
  std::string returnDirectory;  // before the transfer command changed directories
  std::string runDirectory;     // where the run's received files go (ZX$WORK$ is below it)
  std::string files;            // the names the run was given
  std::string title;            // "Zmodem RX: "
  std::string start;            // time of day the run began, as text
};

// Alt-/ with mode 0 (the child is asked for in "Exec Port"); mode 4 runs `command` for an overlay
// protocol. Returns only when the door runner could not be started (the call carries on).
void RunDoor(int mode, std::string_view command, const OverlayDoor& overlay = {});

// ZXDOOR.DAT's content for a door running `command` from the program's state now.
DoorState CollectDoorState(std::string_view command, const std::string& returnDirectory);
// What DEVUD.EXE is given after its own name.
std::vector<std::string> DoorArguments(int mode);

// Re-entry after a door (the E option): the port as the door arguments say, the call from ZXDOOR.DAT;
// after an overlay protocol's door its run is finished.
void DoorReentry();
// At exit: UPSINCE.BBS goes when the door file of the re-entry named a user.
void DoorExitCleanup();

}  // namespace zx::dos
