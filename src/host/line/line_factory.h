// Line devices from their spec text (--com1=SPEC).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/loop/event_loop.h"
#include "pc/line_device.h"

namespace zx::host {

struct LineSpec {
  std::string kind;  // none, modem, telnet, tcp, serial, exec, fd, noise
  std::string argument;
};

// Splits "kind:argument"; false for an unknown kind.
bool ParseLineSpec(const std::string& text, LineSpec& spec, std::string& error);

struct LineContext {
  EventLoop& loop;
  pc::Clock& clock;
  std::string programDir;
  // Told, in plain words, when a device fails after it was made (a program that could not run).
  std::function<void(const std::string&)> notice;
};

// The device for a spec; nullptr for "none" (no UART at that address). A device that could not be
// opened is still returned, behaving as nothing attached, with `notice` telling why in plain words.
std::unique_ptr<pc::LineDevice> MakeLineDevice(const LineSpec& spec, LineContext& context, std::string& notice);


}  // namespace zx::host
