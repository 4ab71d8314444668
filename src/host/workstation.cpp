#include "host/workstation.h"


#include "host/line/line_factory.h"

namespace zx::host {

Workstation::Workstation(pc::Clock& clock, pc::VirtualClock* virtualClock, pc::HostEvents* host)
    : clock_(clock), loop_(clock, virtualClock) {
  machine_ = std::make_unique<pc::Machine>(clock, host != nullptr ? *host : loop_);
  machine_->dos().SetChildHost(&children_);
  // The DOS environment starts as the host's (PATH, COMSPEC, ZXPATH...).
  machine_->dos().ImportHostEnvironment();
  // A door replaces the program: each line that can outlive the exec is named to the program started
  // after it by ZX_COMn, which it reads like --comN.
  children_.SetBeforeReplace([this](std::vector<std::string>& environment) {
    for (int com = 1; com <= 4; ++com) {
      if (lines_[com - 1] == nullptr) continue;
      const std::string spec = lines_[com - 1]->KeepAcrossExec();
      if (spec.empty()) continue;
      const std::string name = "ZX_COM" + std::to_string(com) + "=";
      std::erase_if(environment, [&](const std::string& v) { return v.starts_with(name); });
      environment.push_back(name + spec);
    }
  });
}

Workstation::~Workstation() {
  // The machine goes first: its UARTs point at the devices.
  machine_.reset();
  for (auto& device : owned_) device.reset();
}

bool Workstation::AttachPort(int com, const std::string& specText, pc::Uart::Chip chip,
                             const std::string& programDir, std::string& error) {
  LineSpec spec;
  if (!ParseLineSpec(specText, spec, error)) return false;
  if (spec.kind == "none") return true;
  LineContext context{loop_, clock_, programDir,
                      [this, com](const std::string& why) {
                        if (machine_) machine_->AddNotice("COM" + std::to_string(com) + ": " + why);
                      }};
  std::string notice;
  owned_[com - 1] = MakeLineDevice(spec, context, notice);
  if (!notice.empty()) machine_->AddNotice("COM" + std::to_string(com) + ": " + notice);
  AttachPort(com, owned_[com - 1].get(), chip);
  return true;
}

void Workstation::AttachPort(int com, pc::LineDevice* device, pc::Uart::Chip chip) {
  lines_[com - 1] = device;
  machine_->InstallUart(kComBase[com - 1], kComIrq[com - 1], chip, device);
}

pc::Uart::Chip ParseUartChip(const std::string& name) {
  if (name == "8250") return pc::Uart::Chip::k8250;
  if (name == "16450") return pc::Uart::Chip::k16450;
  return pc::Uart::Chip::k16550A;
}

}  // namespace zx::host
