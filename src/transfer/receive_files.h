// Receiving files with the internal protocols, the mirror of the sender: the file name typed or sent
// by the other side (Modem7 name, Telink/SEAlink/MegaLink header, Ymodem header), the start request
// with its fallbacks, each frame judged and answered, the data written through the disk buffer, and
// the length and date kept when the sender told them.
#pragma once

#include <cstdint>
#include <string>

namespace zx::transfer {

// Receives with the current TransferMode. For a single file `spec` is its path; for the batch
// protocols its directory part is where the received files go. The caller has opened the "Receive"
// window. Returns transferResult (0 done, 1 cancelled or failed).
int ReceiveFiles(const std::string& spec);

// What the last ReceiveFiles did, for the command-line front.
struct ReceiveSummary {
  int filesComplete = 0;
  bool batchEnded = false;  // the sender ended the batch itself
  bool failed = false;      // a file was cancelled, skipped, short or could not be written
};
extern ReceiveSummary receiveSummary;

// A Ymodem block 0 payload: the name and, when the sender put them after it, length and date.
struct YmodemHeader {
  std::string name;
  bool lengthKnown = false;
  long length = 0;
  bool dateKnown = false;
  std::uint16_t dosDate = 0, dosTime = 0;
};
YmodemHeader ParseYmodemHeader(const std::uint8_t* payload, int size);

}  // namespace zx::transfer
