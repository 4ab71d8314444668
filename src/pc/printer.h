// The printer on LPT1 as the BIOS printer service reaches it: bytes go to a sink (a host file or memory).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zx::pc {

class Printer {
 public:
  // Status bits as the BIOS printer service reports them.
  static constexpr std::uint8_t kNotBusy = 0x80, kSelected = 0x10, kOutOfPaper = 0x20, kIoError = 0x08,
                                kTimeOut = 0x01;

  ~Printer();
  // Printed bytes are appended to `path`; with an empty path they are only kept in memory.
  bool Attach(const std::string& path);
  std::uint8_t Print(std::uint8_t byte);
  std::uint8_t Status() const;
  const std::string& printed() const { return printed_; }
  void ClearPrinted() { printed_.clear(); }

 private:
  std::FILE* file_ = nullptr;
  std::string printed_;
  static constexpr std::size_t kKeep = 1 << 16;
};

}  // namespace zx::pc
