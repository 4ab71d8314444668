/*
 * Keeps the latest printed bytes in memory, copies them to a file while one is attached, and
 * reports a fixed ready status.
 */
#include "pc/printer.h"

namespace zx::pc {

Printer::~Printer() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Printer::Attach(const std::string& path) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (path.empty()) return true;
  file_ = std::fopen(path.c_str(), "ab");
  return file_ != nullptr;
}

std::uint8_t Printer::Print(std::uint8_t byte) {
  // At 65536 bytes the oldest 32768 go, which bounds the memory used.
  if (printed_.size() >= kKeep) printed_.erase(0, kKeep / 2);
  printed_.push_back(static_cast<char>(byte));
  if (file_ != nullptr) {
    std::fputc(byte, file_);
    // Flushing at line and page ends lets finished lines leave the stdio buffer.
    if (byte == '\n' || byte == '\f') std::fflush(file_);
  }
  return Status();
}

std::uint8_t Printer::Status() const { return kNotBusy | kSelected; }

}  // namespace zx::pc
