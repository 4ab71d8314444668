// Sending files with the internal protocols: Xmodem (checksum, CRC-16, 1K), Ymodem batch, Telink and
// 1k Telink with Modem7 names, SEAlink, MegaLink and WXmodem, as the TransferMode in force says and
// the receiver's first request refines. Blocks are built into a ring of slots so that a window of them
// may be outstanding and a rejected one sent again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zx::transfer {

struct SendItem {
  std::string path;  // where the file is opened (a DOS path)
  std::string name;  // the name that travels with it
};
// The files of the next SendFiles, in order.
extern std::vector<SendItem> sendList;

// The result of the last transfer: 0 every file went through, 1 failed or cancelled, 3 a file could not
// be opened.
extern int transferResult;

// Sends every file of sendList with the current TransferMode; the caller has opened the "Transmit"
// window. Returns transferResult.
int SendFiles();

// The 11-byte Modem7 name of a file name ("README.TXT" -> "README  TXT") and its checksum byte.
std::string Modem7Name(const std::string& fileName);
std::uint8_t Modem7Checksum(const std::string& field);

// The Ymodem block 0 text after the name: "length mtime mode", as standard senders write it.
std::string YmodemFileInfo(long length, std::uint16_t dosDate, std::uint16_t dosTime);

}  // namespace zx::transfer
