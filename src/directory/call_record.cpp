/*
 * Adds a finished call to the directory entry it was dialed from, working on the page held in
 * dirPage: read the page, change the entry, write it back. A closed directory is opened for this
 * and closed again. A dialedSlot outside 1 to kSlots means there is nothing to book.
 */
#include "directory/call_record.h"

#include "directory/dialer.h"
#include "directory/phone_directory.h"
#include "foundation/time_helpers.h"
#include "serial/modem_control.h"

namespace zx::directory {

void EndOfCall() {
  if (dir.dialedSlot < 1 || dir.dialedSlot > kSlots) return;
  const bool wasOpen = dir.dirOpen;
  if (!wasOpen) {
    const bool fromDirectory = dialer.fromDirectory;
    const int opened = OpenPhoneDirectory(false);
    dialer.fromDirectory = fromDirectory;
    if (opened == 0) return;
  }
  ReadDirPage(dir.dialedPage);
  DirEntry& e = dirPage[dir.dialedSlot - 1];
  if (InUse(e)) {
    int hours = 0, minutes = 0, seconds = 0;
    foundation::ParseTimeText(foundation::ElapsedSince(serial::call.callStart.c_str()), hours, minutes, seconds);
    // Seconds are dropped: 01:05:59 adds 65 minutes.
    SetConnectMinutes(e, ConnectMinutes(e) + static_cast<std::uint32_t>(hours * 60 + minutes));
    SetUploadBytes(e, UploadBytes(e) + serial::call.uploadBytes);
    SetDownloadBytes(e, DownloadBytes(e) + serial::call.downloadBytes);
    e.mark = kUnmarked;
    WriteDirPage(dir.dialedPage);
  }
  // The call is booked; a later call not placed from the directory must not land on this entry.
  dir.lastDialedSlot = dir.dialedSlot;
  dir.dialedSlot = 0;
  if (wasOpen) {
    // dirPage holds one page, so the current one is loaded again.
    ReadDirPage(dir.currentPage);
  } else {
    ClosePhoneDirectory();
  }
}

}  // namespace zx::directory
