/*
 * Reads PSF console fonts of both versions, gzipped or plain, and rearranges their glyphs into 256
 * bitmaps in code page 437 order. Load checks the header against the file size, builds a map from
 * Unicode character to glyph, then fills rows_ code by code and counts the characters the font
 * lacks. LoadSystemFont uses that count to choose among installed fonts when no path is given and
 * none of the usual names loads.
 */
#include "host/sdl/psf_font.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "host/term/cp437.h"

namespace zx::host {
namespace {

// Font files are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxFileSize = 4 << 20;

bool ReadMaybeGzipped(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  gzFile file = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (file == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  out.clear();
  std::uint8_t buffer[8192];
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0) {
    out.insert(out.end(), buffer, buffer + got);
    // The limit applies to unpacked bytes, so a small file that expands enormously is stopped too,
    // at most one buffer past 4 MiB.
    if (out.size() > kMaxFileSize) break;
  }
  gzclose(file);
  if (got < 0 || out.size() > kMaxFileSize) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  // Reads four bytes unchecked, so the caller must know they exist. The top byte is widened before
  // its shift, because 24 places could overflow a signed int.
  return static_cast<std::uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24);
}

// Decodes one UTF-8 character at `at`; advances past it. Malformed bytes come back as U+FFFD.
char32_t NextUtf8(const std::vector<std::uint8_t>& d, std::size_t& at, std::size_t end) {
  const std::uint8_t b = d[at++];
  // The lead byte tells how many continuation bytes follow. E2 88 99 gives 2, then 0x88, then
  // 0x2219.
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t c = more == 3 ? b & 0x07 : more == 2 ? b & 0x0F : more == 1 ? b & 0x1F : b;
  if (b >= 0x80 && more == 0) return 0xFFFD;
  for (; more > 0; --more) {
    // The offending byte is not consumed, so an 0xFF that ends a glyph's entry is still seen by
    // the table loop.
    if (at >= end || (d[at] & 0xC0) != 0x80) return 0xFFFD;
    c = c << 6 | (d[at++] & 0x3F);
  }
  return c;
}

}  // namespace

bool PsfFont::Load(const std::string& path, std::string& error) {
  std::vector<std::uint8_t> d;
  if (!ReadMaybeGzipped(path, d, error)) return false;
  std::size_t glyphs = 0, glyphBytes = 0, first = 0, tableAt = 0;
  int width = 0, height = 0;
  bool psf2 = false, hasTable = false;
  // In this older format the glyphs are 8 pixels wide with one byte per row, so the height is also
  // the glyph size.
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    glyphs = (d[2] & 0x01) ? 512 : 256;
    hasTable = (d[2] & 0x06) != 0;
    height = d[3];
    width = 8;
    glyphBytes = static_cast<std::size_t>(height);
    first = 4;
  } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) {
    psf2 = true;
    first = Le32(d, 8);
    hasTable = (Le32(d, 12) & 1) != 0;
    glyphs = Le32(d, 16);
    glyphBytes = Le32(d, 20);
    height = static_cast<int>(Le32(d, 24));
    width = static_cast<int>(Le32(d, 28));
  } else {
    error = path + " is not a PSF console font";
    return false;
  }
  const std::size_t rowBytes = static_cast<std::size_t>((width + 7) / 8);
  // The order of these tests matters: the size test makes glyphBytes at least 1 before the
  // division, and first is compared before it is subtracted. Dividing instead of multiplying
  // avoids overflow. An 8x16 font of 256 glyphs needs 4096 bytes after the header.
  if (width < 1 || width > 32 || height < 1 || height > 64 || glyphs == 0 || glyphs > 65536 ||
      glyphBytes < rowBytes * static_cast<std::size_t>(height) || first > d.size() ||
      (d.size() - first) / glyphBytes < glyphs) {
    error = path + " is a damaged PSF font";
    return false;
  }
  tableAt = first + glyphs * glyphBytes;

  // Unicode character -> glyph, first claim wins; only single characters count, not sequences.
  std::map<char32_t, std::size_t> glyphOf;
  if (hasTable) {
    std::size_t at = tableAt;
    for (std::size_t g = 0; g < glyphs && at < d.size(); ++g) {
      // Reset for each glyph. Once a sequence starts, the rest of that glyph's entry is skipped,
      // because sequences come after the single characters.
      bool inSequence = false;
      if (psf2) {
        while (at < d.size() && d[at] != 0xFF) {
          if (d[at] == 0xFE) {
            inSequence = true;
            ++at;
            continue;
          }
          const char32_t c = NextUtf8(d, at, d.size());
          // emplace leaves an existing entry alone, which is what makes the first claim win.
          if (!inSequence) glyphOf.emplace(c, g);
        }
        ++at;
      } else {
        // Entries are 16-bit values, low byte first, so two bytes must remain; a table cut short
        // simply ends here.
        while (at + 1 < d.size()) {
          const char32_t c = static_cast<char32_t>(d[at] | d[at + 1] << 8);
          at += 2;
          if (c == 0xFFFF) break;
          if (c == 0xFFFE) {
            inSequence = true;
            continue;
          }
          if (!inSequence) glyphOf.emplace(c, g);
        }
      }
    }
  } else if (glyphs != 256) {
    error = path + " has no Unicode table";
    return false;
  }

  // Members change only from here on, after the last failure exit, so a failed Load leaves a font
  // loaded earlier as it was.
  width_ = width;
  height_ = height;
  // Rows start out blank, so the codes skipped below need no drawing.
  rows_.assign(static_cast<std::size_t>(256 * height), 0);
  missing_ = 0;
  path_ = path;
  for (int code = 0; code < 256; ++code) {
    std::size_t glyph = static_cast<std::size_t>(code);
    if (hasTable) {
      const char32_t want = Cp437ToUnicode(static_cast<std::uint8_t>(code));
      auto found = glyphOf.find(want);
      // Spellings fonts use for a few of the code page's characters.
      if (found == glyphOf.end() && want == U'\u2219') found = glyphOf.find(U'\u00B7');
      if (found == glyphOf.end() && want == U'µ') found = glyphOf.find(U'μ');
      if (found == glyphOf.end() && want == U'ß') found = glyphOf.find(U'β');
      if (found == glyphOf.end() && want == U'Ω') found = glyphOf.find(U'\u2126');
      if (found == glyphOf.end()) {
        if (want == U' ' || want == U'\u00A0') continue;  // a blank needs no glyph
        ++missing_;
        // A hollow box: the character is there, the font cannot show it.
        for (int y = 1; y < height - 1; ++y) {
          std::uint32_t bits = (1u << (width - 2)) | 2u;
          // The first and last rows of the box are solid, the others have two sides. At 8x16, rows
          // 1 and 14 are 0x7E and rows 2 to 13 are 0x42; rows 0 and 15 stay empty.
          if (y == 1 || y == height - 2) bits = ((1u << (width - 1)) - 1) & ~1u;
          rows_[static_cast<std::size_t>(code * height + y)] = bits;
        }
        continue;
      }
      glyph = found->second;
    }
    const std::size_t at = first + glyph * glyphBytes;
    for (int y = 0; y < height; ++y) {
      std::uint32_t bits = 0;
      for (std::size_t b = 0; b < rowBytes; ++b) bits = bits << 8 | d[at + static_cast<std::size_t>(y) * rowBytes + b];
      // Drops the padding on the right, so the leftmost pixel ends up in bit width - 1. At width 9
      // the bytes FF 80 are shifted by 7 and give 0x1FF.
      bits >>= rowBytes * 8 - static_cast<std::size_t>(width);
      rows_[static_cast<std::size_t>(code * height + y)] = bits;
    }
  }
  return true;
}

std::vector<std::string> ConsoleFontDirs() {
  return {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts", "/usr/lib/kbd/consolefonts",
          "/lib/kbd/consolefonts"};
}

bool LoadSystemFont(PsfFont& font, const std::string& explicitPath, std::string& error,
                    const std::vector<std::string>& dirs) {
  // A font named by the user is the only one tried; its failure is reported instead of being
  // hidden by a substitute.
  if (!explicitPath.empty()) return font.Load(explicitPath, error);
  namespace fs = std::filesystem;
  std::error_code ec;
  // The PC's own VGA font with a Unicode table: console-data and kbd ship it under these names.
  for (const std::string& dir : dirs) {
    for (const char* name : {"default8x16.psf.gz", "default8x16.psfu.gz", "default8x16.psf", "default8x16.psfu"}) {
      const fs::path p = fs::path(dir) / name;
      std::string ignored;
      // A file that does not load is passed over and its message dropped, so the search goes on to
      // the next name.
      if (fs::is_regular_file(p, ec) && font.Load(p.string(), ignored)) return true;
    }
  }
  // Otherwise the 16-line font that lacks the fewest of the PC's characters.
  std::string best;
  // One more than the 256 characters that can be missing, so the first usable candidate is
  // accepted whatever it lacks.
  int bestMissing = 257;
  for (const std::string& dir : dirs) {
    std::vector<fs::path> files;
    // With the error code, a directory that cannot be opened yields an empty range instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(dir, ec)) files.push_back(entry.path());
    // Directory order is unspecified. Sorting, together with the strict comparison below, lets the
    // first name win a tie, so the choice is repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
      const std::string name = p.filename().string();
      if (name.find(".psf") == std::string::npos) continue;
      PsfFont candidate;
      std::string ignored;
      if (!candidate.Load(p.string(), ignored) || candidate.width() != 8 || candidate.height() != 16) continue;
      if (candidate.missing() < bestMissing) {
        bestMissing = candidate.missing();
        best = p.string();
      }
    }
  }
  // Candidates were loaded into a temporary, so the winner is read again, this time into the
  // caller's font.
  if (!best.empty()) return font.Load(best, error);
  error = "no console font found (install the console-data package, or name a PSF font in ZX_FONT)";
  return false;
}

}  // namespace zx::host
