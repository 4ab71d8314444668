/*
 * Streams a file through SectionReader and copies each finished section into its own DOS memory
 * block. windowTexts and textLengths are parallel arrays under the section number and change
 * together in KeepSection and FreeWindowTexts. ReadWindowTexts only reports what it found, and
 * LoadWindowTexts turns a bad result into program exit.
 */
#include "config/window_texts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/abort_path.h"
#include "foundation/file_access.h"
#include "foundation/memory_check.h"
#include "foundation/paths.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/windows.h"

namespace zx::config {

char* windowTexts[zxwin::kSections] = {};

namespace {

// Kept beside the blocks because a text may hold NUL characters, at which a search for the end
// would stop too early.
std::size_t textLengths[zxwin::kSections] = {};

// A line longer than this is cut; inside a section that marks the file damaged.
constexpr std::size_t kLineCap = 2 * zxwin::kBlockBytes;

// The distance from the start of PC memory divided by 16, so the block must begin on a paragraph:
// offset 0x12340 gives segment 0x1234.
std::uint16_t SegmentOf(const char* block) {
  return static_cast<std::uint16_t>(static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(block) -
                                                             pc::Far(0, 0)) >> 4);
}

// The section's text into its own block: 4096 bytes at first, then cut down to what it holds.
char* StoreBlock(const std::string& text) {
  foundation::MemoryCheck(5);
  auto* block = reinterpret_cast<char*>(foundation::AllocateFar(zxwin::kBlockBytes));
  if (block == nullptr) {
    foundation::AbortProgram("Out of memory!");
    pc::dos::Terminate(1);
  }
  const std::size_t n = std::min(text.size(), zxwin::kMaxStored);
  std::memcpy(block, text.data(), n);
  block[n] = '\0';
  // For 100 characters this is 101 / 16 * 16 + 32 = 128 bytes, or 8 paragraphs. Rounding down
  // loses at most 15 bytes, so the text and its NUL fit. Close to the full 4095 characters the sum
  // reaches the block size and nothing is cut.
  const std::size_t keep = (n + 1) / 16 * 16 + 32;
  std::uint16_t largest = 0;
  if (keep < zxwin::kBlockBytes) pc::dos::Resize(SegmentOf(block), static_cast<std::uint16_t>(keep / 16), largest);
  return block;
}

// The section that just ended gets its block; a second section of the same number replaces the first.
void KeepSection(const zxwin::SectionReader& reader) {
  const int n = reader.lastSection();
  const std::string& text = *reader.section(n);
  // The old block is released before the new one is requested, so the two never need memory at the
  // same time.
  if (windowTexts[n] != nullptr) foundation::FreeFar(reinterpret_cast<std::uint8_t*>(windowTexts[n]));
  windowTexts[n] = StoreBlock(text);
  textLengths[n] = std::min(text.size(), zxwin::kMaxStored);
}

// Reads one line up to its line feed; false at the end of the file with nothing read.
bool ReadLine(foundation::TextStream* stream, std::string& line, bool& truncated) {
  line.clear();
  truncated = false;
  int c = foundation::ReadTextChar(stream);
  if (c < 0) return false;
  // Characters beyond the cap are still read and dropped, so the next call starts on the next
  // line. A last line without a line feed is returned as a normal line.
  for (; c >= 0 && c != '\n'; c = foundation::ReadTextChar(stream)) {
    if (line.size() < kLineCap)
      line += static_cast<char>(c);
    else
      truncated = true;
  }
  return true;
}

[[noreturn]] void GiveUp(const char* message, bool clearFirst) {
  screen::WindowCloseAll();
  screen::SetTextWindow(1, 1, 80, 25);
  screen::SetColours(7, 0);
  if (clearFirst) screen::ClearWindow();
  screen::PutText(message);
  screen::ShowCursor();
  pc::dos::Terminate(1);
}

}  // namespace

WindowTextsResult ReadWindowTexts() {
  // Freeing first means that a missing file leaves no texts from an earlier load.
  FreeWindowTexts();
  const std::string path = foundation::ProgramPath("ZX.WIN");
  foundation::TextStream* stream = foundation::OpenTextForRead(path.c_str());
  if (stream == nullptr) return WindowTextsResult::kMissing;
  zxwin::SectionReader reader;
  std::string line;
  bool truncated = false;
  while (ReadLine(stream, line, truncated)) {
    // Going from inside to outside shows that this line ended a section; a header goes the other
    // way and stores nothing.
    const bool wasInside = reader.inSection();
    reader.Line(line, truncated);
    if (wasInside && !reader.inSection()) KeepSection(reader);  // stored as the file is read
  }
  if (reader.inSection()) {
    // End marks the file damaged, but the unfinished section is still kept.
    reader.End();
    KeepSection(reader);
  }
  foundation::CloseText(stream);
  return reader.damaged() ? WindowTextsResult::kDamaged : WindowTextsResult::kLoaded;
}

void LoadWindowTexts() {
  // The error cases need no break because GiveUp does not return.
  switch (ReadWindowTexts()) {
    case WindowTextsResult::kLoaded: return;
    case WindowTextsResult::kMissing: GiveUp("ERROR cannot find the ZX.WIN file!\n", true);
    case WindowTextsResult::kDamaged: GiveUp("\nERROR while reading ZX.WIN file!\n", false);
  }
}

void ShowWindowText(int n) {
  if (n < 0 || n >= zxwin::kSections || windowTexts[n] == nullptr) return;
  // Stops at the first NUL, so characters after an embedded one are not shown.
  for (const char* p = windowTexts[n]; *p != '\0'; ++p) screen::PutChar(static_cast<std::uint8_t>(*p));
}

void FreeWindowTexts() {
  for (int n = 0; n < zxwin::kSections; ++n) {
    if (windowTexts[n] != nullptr) foundation::FreeFar(reinterpret_cast<std::uint8_t*>(windowTexts[n]));
    windowTexts[n] = nullptr;
    textLengths[n] = 0;
  }
}

std::string_view WindowText(int n) {
  if (n < 0 || n >= zxwin::kSections || windowTexts[n] == nullptr) return {};
  // The view points into the block and is valid until the texts are freed or loaded again.
  return std::string_view(windowTexts[n], textLengths[n]);
}

}  // namespace zx::config
