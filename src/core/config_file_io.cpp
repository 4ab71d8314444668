/*
 * Reads and writes the settings text under the program's path, telling a missing file from one
 * that exists but will not open.
 */
#include "core/config_file_io.h"

#include "foundation/file_access.h"
#include "foundation/paths.h"
#include "pc/dos.h"

namespace zx::core {

config::ReadResult ConfigFileIoOverDos::Read(const std::string& name, std::string& text) {
  const std::string path = foundation::ProgramPath(name.c_str());
  // Ctrl-Z counts as text, so a stray one does not cut the file short.
  foundation::TextStream* stream = foundation::OpenTextForRead(path.c_str(), foundation::CtrlZ::kIsACharacter);
  if (stream == nullptr)
    // Anything under the name (a directory too) is not replaced by the defaults.
    return pc::dos::GetAttributes(path) >= 0 ? config::ReadResult::Failed : config::ReadResult::Missing;
  // Cleared only once the file is open: after Failed or Missing the caller's text is unchanged.
  text.clear();
  for (int c; (c = foundation::ReadTextChar(stream)) >= 0;) text.push_back(static_cast<char>(c));
  foundation::CloseText(stream);
  return config::ReadResult::Read;
}

bool ConfigFileIoOverDos::Write(const std::string& name, std::string_view text) {
  const std::string path = foundation::ProgramPath(name.c_str());
  return foundation::WriteWholeFile(path.c_str(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    static_cast<long>(text.size())) == 0;
}

}  // namespace zx::core
