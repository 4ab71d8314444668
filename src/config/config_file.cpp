#include "config/config_file.h"

#include "config/config_text.h"
#include "core/node_file.h"

namespace zx::config {

void LoadConfig(std::string_view name, ConfigFileIo& io) {
  configFileName = std::string(name);
  std::string text;
  switch (io.Read(configFileName, text)) {
    case ReadResult::Read:
      ApplyConfigText(settings, text, derived);
      break;
    case ReadResult::Missing:
      SaveConfig(io);
      break;
    case ReadResult::Failed:
      // The file is there but unreadable (held by another station, say): keep it rather than overwrite
      // the user's settings with the record in memory.
      break;
  }
  // Whenever the settings are loaded this node's LAN record says so.
  core::SetNodeStatus(3, "TERMINAL MODE");
  core::CloseNodeFile();
}

int SaveConfig(ConfigFileIo& io) { return io.Write(configFileName, FormatConfigText(settings)) ? 0 : 1; }

}  // namespace zx::config
