// What the user meets before a transfer: the Receive and Transmit commands, the protocol menu and its
// letters, the file-name dialog with a name guessed from the screen, the send list and its pick list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zx::transfer {

// Letters 'A'..'L' are the internal protocols, 'M'..'[' the external protocol rows 0..14.
constexpr char kFirstLetter = 'A';
constexpr char kLastLetter = '[';
constexpr char kFirstExternal = 'M';
constexpr int kLetters = kLastLetter - kFirstLetter + 1;

bool IsProtocolLetter(char c);
// The 15-character name of a letter (blank padded), and its 23-character menu line.
std::string ProtocolName(char letter);
std::string ProtocolMenuLine(char letter);
// A typed key as the protocol key table reads it: codes up to 32 as they are, else the letter whose key
// it is, or 0.
int TranslateProtocolKey(int key);
// The letter whose key is `key` ('Z' for Zmodem), or 0.
char LetterOfKey(char key);

// The "Select Protocol" menu: a letter, 13 (keep the current one), 32 (none, only with allowNone) or 27.
int ProtocolMenu(char current, bool allowNone);
// The dialog of both commands; `direction` 'R' or 'T'. 9 when the user asked for the pick list, else 0.
// `letter` becomes 27 when the user gave up.
int ChooseProtocolAndName(char direction, char& letter, std::string& name);
// A file name shown in a prompt on the screen ("Download: TEST.ZIP"), upper-cased, or "".
std::string GuessNameFromScreen();

// The send list.
struct ListedFile {
  std::string name;  // as the directory holds it
  std::uint32_t size = 0;
  bool marked = true;
};
extern std::vector<ListedFile> fileList;
extern long fileListBytes;
// The directory part of the first mask that had one ("C:\UP\"), or "".
extern std::string uploadPrefix;
// Appends every file matching the masks of `names` (';' or blanks between masks); the count added.
// A mask that matches nothing (other than "*.*") is reported and `listResult` becomes 3.
int BuildFileList(std::string_view names);
extern int listResult;
void ClearFileList();
// Sorts the list, lets the user mark files, drops the unmarked ones.
void PickList();

// " Strike any key..." and the alarm, when the carrier is up.
void TransferDoneAlarm();

void ReceiveCommand();
void TransmitCommand();

// The one way into the internal block protocols: `direction` 'R' (files: the name typed, or empty for a
// batch) or 'T' (files: the send list's paths). 0 done, 1 failed or cancelled, 2 not available.
int RunInternalProtocol(char letter, char direction, const std::vector<std::string>& files);

}  // namespace zx::transfer
