// A console font of the system (PSF 1 or 2, gzipped or not) read as the PC's 256 character glyphs:
// the font's Unicode table says which of its glyphs shows each code page 437 character.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zx::host {

class PsfFont {
 public:
  // Reads `path`. False with `error` set when it is not a PSF font, or has no Unicode table and not
  // exactly 256 glyphs (a font without a table is taken as being in code page 437 order).
  bool Load(const std::string& path, std::string& error);

  int width() const { return width_; }
  int height() const { return height_; }
  // Row `y` of character `code` as bits, the leftmost pixel in the highest of `width` bits.
  std::uint32_t Row(std::uint8_t code, int y) const { return rows_[static_cast<std::size_t>(code * height_ + y)]; }
  bool Pixel(std::uint8_t code, int x, int y) const { return (Row(code, y) >> (width_ - 1 - x)) & 1u; }
  // Characters the font has no glyph for (drawn as a hollow box).
  int missing() const { return missing_; }
  const std::string& path() const { return path_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> rows_;
  int missing_ = 0;
  std::string path_;
};

// The console-font folders of the usual distributions.
std::vector<std::string> ConsoleFontDirs();

// Finds and loads a font for the PC screen: `explicitPath` when given (ZX_FONT), else the first of the
// preferred VGA fonts that is installed, else the installed 8x16 font that covers most of code page 437.
bool LoadSystemFont(PsfFont& font, const std::string& explicitPath, std::string& error,
                    const std::vector<std::string>& dirs = ConsoleFontDirs());

}  // namespace zx::host
