// Conventional memory (the first 640 KB) as DOS keeps it: a chain of memory control blocks, each a
// paragraph holding the signature ("M", or "Z" for the last), the owner's PSP segment and the size in
// paragraphs, followed by the block. At start the chain holds the kernel, the program's environment,
// the program (its PSP) and one free block up to A000.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zx::pc::dos {

class MemoryArena {
 public:
  static constexpr std::uint16_t kFirstMcb = 0x0100;
  static constexpr std::uint16_t kEnd = 0xA000;
  static constexpr std::uint16_t kKernelOwner = 0x0008;
  static constexpr std::uint16_t kEnvironmentParagraphs = 64;  // 1 KB
  static constexpr std::uint16_t kProgramParagraphs = 0x1000;  // the image: 64 KB

  explicit MemoryArena(std::span<std::uint8_t> memory);

  std::uint16_t psp() const { return psp_; }
  std::uint16_t environmentSegment() const { return env_; }

  // Segment of the new block (after its MCB), or a negative DOS error; `largest` tells what would fit.
  int Allocate(std::uint16_t paragraphs, std::uint16_t& segment, std::uint16_t& largest);
  int Free(std::uint16_t segment);
  int Resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);
  // The largest free block in paragraphs, or 0 when the chain is broken.
  std::uint16_t LargestFree() const;

  // The environment block: "NAME=value" strings, an empty one, then the program's name.
  std::vector<std::string> Environment() const;
  // 0, or err::kInsufficientMemory when the block cannot hold the variables.
  int SetEnvironment(const std::vector<std::string>& vars);

  std::uint8_t Byte(std::uint16_t segment, std::uint16_t offset) const;
  std::uint16_t Word(std::uint16_t segment, std::uint16_t offset) const;

 private:
  struct Mcb {
    std::uint16_t segment;
    char signature;
    std::uint16_t owner;
    std::uint16_t size;
  };
  Mcb Read(std::uint16_t segment) const;
  void Write(const Mcb& m);
  void SetByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t v);
  void SetWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t v);
  void MergeFreeAfter(Mcb& m);
  bool Valid(const Mcb& m) const { return m.signature == 'M' || m.signature == 'Z'; }

  std::span<std::uint8_t> memory_;
  std::uint16_t env_ = 0, psp_ = 0;
};

}  // namespace zx::pc::dos
