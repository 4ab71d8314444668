#include "host/line/line_factory.h"

#include "host/line/exec_line.h"
#include "host/line/fd_line.h"
#include "host/line/noise_line.h"
#include "host/line/serial_line.h"
#include "host/line/tcp_line.h"
#include "host/line/telnet_line.h"
#include "host/modem/hayes_modem.h"

namespace zx::host {

bool ParseLineSpec(const std::string& text, LineSpec& spec, std::string& error) {
  const std::size_t colon = text.find(':');
  spec.kind = text.substr(0, colon);
  spec.argument = colon == std::string::npos ? "" : text.substr(colon + 1);
  const bool needsArgument = spec.kind == "exec" || spec.kind == "tcp" || spec.kind == "telnet" || spec.kind == "serial";
  if (spec.kind == "none" || spec.kind == "modem") return true;
  if (spec.kind == "noise") {
    std::uint64_t seed = 0;
    double rate = 0;
    std::string innerText;
    LineSpec inner;
    return ParseNoiseSpec(spec.argument, seed, rate, innerText, error) && ParseLineSpec(innerText, inner, error);
  }
  if (spec.kind == "fd") {
    if (spec.argument.empty()) {
      error = "fd: needs IN,OUT (fd:0,1)";
      return false;
    }
    return true;
  }
  if (needsArgument) {
    if (spec.argument.empty()) {
      error = spec.kind + ": needs an argument (" + spec.kind + ":...)";
      return false;
    }
    return true;
  }
  error = "unknown line device: " + text;
  return false;
}

std::unique_ptr<pc::LineDevice> MakeLineDevice(const LineSpec& spec, LineContext& context, std::string& notice) {
  notice.clear();
  if (spec.kind == "none") return nullptr;
  if (spec.kind == "noise") {
    std::uint64_t seed = 0;
    double rate = 0;
    std::string innerText, error;
    LineSpec inner;
    if (!ParseNoiseSpec(spec.argument, seed, rate, innerText, error) || !ParseLineSpec(innerText, inner, error)) {
      notice = error;
      return std::make_unique<pc::UnattachedLine>();
    }
    std::unique_ptr<pc::LineDevice> wrapped = MakeLineDevice(inner, context, notice);
    if (!wrapped) wrapped = std::make_unique<pc::UnattachedLine>();
    return std::make_unique<NoiseLine>(std::move(wrapped), seed, rate);
  }
  if (spec.kind == "exec") {
    auto line = std::make_unique<ExecLine>(spec.argument, context.loop);
    line->SetErrorSink(context.notice);
    return line;
  }
  std::string error;
  std::unique_ptr<pc::LineDevice> line;
  if (spec.kind == "modem") line = MakeModemLine(context.loop, context.clock, context.programDir, &error);
  if (spec.kind == "tcp") line = MakeTcpLine(context.loop, spec.argument, &error);
  if (spec.kind == "telnet") line = MakeTelnetLine(context.loop, spec.argument, &error);
  if (spec.kind == "serial") line = MakeSerialLine(context.loop, spec.argument, &error);
  if (spec.kind == "fd") line = MakeFdLine(context.loop, spec.argument, &error);
  if (line) return line;
  notice = error.empty() ? spec.kind + ": cannot open the line" : error;
  return std::make_unique<pc::UnattachedLine>();
}


}  // namespace zx::host
