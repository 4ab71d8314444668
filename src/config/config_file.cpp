#include "config/config_file.h"

#include "config/config_text.h"

namespace zx::config {

LoadHooks loadHooks;

void LoadConfig(std::string_view name, ConfigFileIo& io, const LoadHooks& hooks) {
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
  if (hooks.markNodeTerminalMode) hooks.markNodeTerminalMode();
}

int SaveConfig(ConfigFileIo& io) { return io.Write(configFileName, FormatConfigText(settings)) ? 0 : 1; }

}  // namespace zx::config
