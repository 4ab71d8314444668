#include "core/config_file_io.h"

#include "foundation/file_access.h"
#include "foundation/paths.h"

namespace zx::core {

config::ReadResult ConfigFileIoOverDos::Read(const std::string& name, std::string& text) {
  const std::string path = foundation::ProgramPath(name.c_str());
  foundation::TextStream* stream = foundation::OpenTextForRead(path.c_str(), foundation::CtrlZ::kIsACharacter);
  if (stream == nullptr)
    return foundation::FileExists(path.c_str()) ? config::ReadResult::Failed : config::ReadResult::Missing;
  text.clear();
  for (int c; (c = foundation::ReadTextChar(stream)) >= 0;) text.push_back(static_cast<char>(c));
  foundation::CloseText(stream);
  return config::ReadResult::Read;
}

bool ConfigFileIoOverDos::Write(const std::string& name, std::string_view text) {
  const std::string path = foundation::ProgramPath(name.c_str());
  const int handle = foundation::CreateFile(path.c_str());
  if (handle < 0) return false;
  foundation::WriteBlock(handle, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<long>(text.size()));
  foundation::CloseFile(handle, path.c_str());
  return true;
}

}  // namespace zx::core
