/*
 * Keeps the DOS memory of the program as a chain of blocks inside the emulated memory itself. Each
 * block has a one-paragraph header with signature, owner and size, and the next header follows at
 * segment + size + 1; 'M' means more blocks follow, 'Z' marks the last, and owner 0 means free.
 * The constructor lays out the first chain, and Allocate, Free and Resize edit it by splitting
 * blocks and merging free ones. The environment lives in a block of its own, read and rewritten as
 * a whole.
 */
#include "pc/dos/memory_arena.h"

#include <algorithm>

#include "pc/dos/dos_errors.h"

namespace zx::pc::dos {
namespace {
constexpr std::string_view kProgramName = "C:\\ZX.EXE";
}

// Lays out four blocks without gaps: kernel, environment, program and the free rest, which ends
// exactly at kEnd.
MemoryArena::MemoryArena(std::span<std::uint8_t> memory) : memory_(memory) {
  const std::uint16_t kernelSize = 0x04FF;
  const std::uint16_t envMcb = kFirstMcb + kernelSize + 1;
  env_ = envMcb + 1;
  const std::uint16_t progMcb = env_ + kEnvironmentParagraphs;
  psp_ = progMcb + 1;
  const std::uint16_t freeMcb = psp_ + kProgramParagraphs;
  Write({kFirstMcb, 'M', kKernelOwner, kernelSize});
  Write({envMcb, 'M', psp_, kEnvironmentParagraphs});
  Write({progMcb, 'M', psp_, kProgramParagraphs});
  Write({freeMcb, 'Z', 0, static_cast<std::uint16_t>(kEnd - freeMcb - 1)});
  // The PSP starts with INT 20h and names its environment at offset 2Ch.
  SetByte(psp_, 0, 0xCD);
  SetByte(psp_, 1, 0x20);
  SetWord(psp_, 0x02, kEnd);
  SetWord(psp_, 0x2C, env_);
  const char name[8] = {'Z', 'X', 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) SetByte(progMcb, static_cast<std::uint16_t>(8 + i), name[i]);
  // Gives the environment block its end marks and program name, even with no variables in it.
  SetEnvironment({});
}

std::uint8_t MemoryArena::Byte(std::uint16_t segment, std::uint16_t offset) const {
  // Segment times 16 plus offset, wrapped at the end of the memory: 0050h:0010h is byte 510h. The
  // memory must not be empty.
  return memory_[((static_cast<std::uint32_t>(segment) << 4) + offset) % memory_.size()];
}
std::uint16_t MemoryArena::Word(std::uint16_t segment, std::uint16_t offset) const {
  // Low byte first, the order SetWord writes.
  return static_cast<std::uint16_t>(Byte(segment, offset) | Byte(segment, offset + 1) << 8);
}
void MemoryArena::SetByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t v) {
  memory_[((static_cast<std::uint32_t>(segment) << 4) + offset) % memory_.size()] = v;
}
void MemoryArena::SetWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t v) {
  SetByte(segment, offset, static_cast<std::uint8_t>(v));
  SetByte(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(v >> 8));
}

MemoryArena::Mcb MemoryArena::Read(std::uint16_t segment) const {
  return {segment, static_cast<char>(Byte(segment, 0)), Word(segment, 1), Word(segment, 3)};
}

void MemoryArena::Write(const Mcb& m) {
  SetByte(m.segment, 0, static_cast<std::uint8_t>(m.signature));
  SetWord(m.segment, 1, m.owner);
  SetWord(m.segment, 3, m.size);
}

// Absorbs the free blocks right after `m` and stores its header. Each one adds its size plus its
// header: 10 paragraphs followed by a free 5 become 16.
void MemoryArena::MergeFreeAfter(Mcb& m) {
  while (m.signature == 'M') {
    const Mcb next = Read(static_cast<std::uint16_t>(m.segment + m.size + 1));
    if (!Valid(next) || next.owner != 0) break;
    m.size = static_cast<std::uint16_t>(m.size + next.size + 1);
    // If the absorbed block was the last, `m` is now the last and must carry the 'Z'.
    m.signature = next.signature;
  }
  Write(m);
}

// First fit: takes the first free block that is big enough, merging free neighbours on the way. On
// kInsufficientMemory `largest` holds the biggest block seen, for a smaller request.
int MemoryArena::Allocate(std::uint16_t paragraphs, std::uint16_t& segment, std::uint16_t& largest) {
  largest = 0;
  std::uint16_t at = kFirstMcb;
  for (;;) {
    Mcb m = Read(at);
    if (!Valid(m)) return -err::kArenaTrashed;
    if (m.owner == 0) {
      MergeFreeAfter(m);
      if (m.size >= paragraphs) {
        if (m.size > paragraphs) {
          // The remainder gets a header of its own: 10 out of 16 leaves a free block of 5. It must
          // take over the old signature before `m` becomes 'M', or the end of the chain would be
          // lost.
          Write({static_cast<std::uint16_t>(m.segment + paragraphs + 1), m.signature, 0,
                 static_cast<std::uint16_t>(m.size - paragraphs - 1)});
          m.signature = 'M';
        }
        m.owner = psp_;
        m.size = paragraphs;
        Write(m);
        segment = static_cast<std::uint16_t>(m.segment + 1);
        return 0;
      }
      largest = std::max(largest, m.size);
    }
    if (m.signature == 'Z') return -err::kInsufficientMemory;
    at = static_cast<std::uint16_t>(m.segment + m.size + 1);
  }
}

// Walks the chain from the start, so only a segment that begins a block is accepted. Just the
// blocks after it are merged; a free block before it is joined when Allocate next passes.
int MemoryArena::Free(std::uint16_t segment) {
  for (std::uint16_t at = kFirstMcb;;) {
    Mcb m = Read(at);
    if (!Valid(m)) return -err::kArenaTrashed;
    if (m.segment + 1 == segment) {
      if (m.owner == 0 || m.owner == kKernelOwner) return -err::kInvalidBlock;
      m.owner = 0;
      MergeFreeAfter(m);
      return 0;
    }
    if (m.signature == 'Z' || m.segment + 1 > segment) return -err::kInvalidBlock;
    at = static_cast<std::uint16_t>(m.segment + m.size + 1);
  }
}

int MemoryArena::Resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) {
  Mcb m = Read(static_cast<std::uint16_t>(segment - 1));
  largest = 0;
  if (!Valid(m) || m.owner == 0) return -err::kInvalidBlock;
  // Take in the free blocks that follow, then give back what is not needed.
  const std::uint16_t owner = m.owner;
  // MergeFreeAfter stores the header with owner 0, so both ways out below must write it again with
  // the real owner.
  m.owner = 0;
  MergeFreeAfter(m);
  m.owner = owner;
  if (m.size < paragraphs) {
    // The block keeps the free space it has just taken in, and `largest` reports that new size.
    largest = m.size;
    Write(m);
    return -err::kInsufficientMemory;
  }
  if (m.size > paragraphs) {
    Write({static_cast<std::uint16_t>(m.segment + paragraphs + 1), m.signature, 0,
           static_cast<std::uint16_t>(m.size - paragraphs - 1)});
    m.signature = 'M';
    m.size = paragraphs;
  }
  Write(m);
  return 0;
}

// Finds what Allocate could give without changing the chain; a broken chain gives 0.
std::uint16_t MemoryArena::LargestFree() const {
  std::uint16_t largest = 0, run = 0;
  bool inRun = false;
  for (std::uint16_t at = kFirstMcb;;) {
    const Mcb m = Read(at);
    if (!Valid(m)) return 0;
    if (m.owner == 0) {
      // Adjacent free blocks count as one, as the next allocation would merge them.
      run = inRun ? static_cast<std::uint16_t>(run + m.size + 1) : m.size;
      inRun = true;
      largest = std::max(largest, run);
    } else {
      inRun = false;
    }
    if (m.signature == 'Z') return largest;
    at = static_cast<std::uint16_t>(m.segment + m.size + 1);
  }
}

std::vector<std::string> MemoryArena::Environment() const {
  std::vector<std::string> vars;
  const std::uint16_t limit = kEnvironmentParagraphs * 16;
  std::uint16_t off = 0;
  // An empty string ends the list; the limit stops the scan if that mark has been overwritten.
  while (off < limit && Byte(env_, off) != 0) {
    std::string s;
    while (off < limit && Byte(env_, off) != 0) s += static_cast<char>(Byte(env_, off++));
    ++off;
    vars.push_back(std::move(s));
  }
  return vars;
}

int MemoryArena::SetEnvironment(const std::vector<std::string>& vars) {
  // Room for the empty string that ends the list, a count word, and the program name with its
  // zero. Checked before the first write, so a list that is too long leaves the old environment
  // intact.
  std::size_t need = 1 + 2 + kProgramName.size() + 1;
  for (const auto& v : vars) need += v.size() + 1;
  if (need > kEnvironmentParagraphs * 16u) return err::kInsufficientMemory;
  std::uint16_t off = 0;
  // An empty entry would end the list early when Environment reads it back.
  for (const auto& v : vars) {
    for (const char c : v) SetByte(env_, off++, static_cast<std::uint8_t>(c));
    SetByte(env_, off++, 0);
  }
  SetByte(env_, off++, 0);
  // The word 1 says that one string follows the variables: the program's own path.
  SetWord(env_, off, 1);
  off += 2;
  for (const char c : kProgramName) SetByte(env_, off++, static_cast<std::uint8_t>(c));
  SetByte(env_, off++, 0);
  while (off < kEnvironmentParagraphs * 16) SetByte(env_, off++, 0);
  return 0;
}

}  // namespace zx::pc::dos
