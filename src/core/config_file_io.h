// The settings file as the program's file layer reads and writes it.
#pragma once

#include "config/config_file.h"

namespace zx::core {

class ConfigFileIoOverDos final : public config::ConfigFileIo {
 public:
  config::ReadResult Read(const std::string& name, std::string& text) override;
  bool Write(const std::string& name, std::string_view text) override;
};

}  // namespace zx::core
