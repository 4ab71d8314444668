/*
 * Turns the text of a line spec into a device in two steps: ParseLineSpec splits it and checks its
 * form without opening anything, then MakeLineDevice builds the device. A line that cannot be
 * opened becomes an UnattachedLine with the reason in the notice, so a null result means "none"
 * alone. Both steps call themselves for the line inside a noise spec. An fd argument with a colon
 * in it goes to AdoptLine, which checks that the descriptor fits the kind it claims before taking
 * it over.
 */
#include "host/line/line_factory.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "host/line/exec_line.h"
#include "host/line/fd_line.h"
#include "host/line/noise_line.h"
#include "host/line/serial_line.h"
#include "host/line/tcp_line.h"
#include "host/line/telnet_line.h"
#include "host/modem/hayes_modem.h"
#include "host/net/host_port.h"
#include "host/net/network_line.h"

namespace zx::host {

bool ParseLineSpec(const std::string& text, LineSpec& spec, std::string& error) {
  // Only the first colon splits: "tcp:host:23" gives kind "tcp" and argument "host:23". Without a
  // colon the whole text is the kind.
  const std::size_t colon = text.find(':');
  spec.kind = text.substr(0, colon);
  spec.argument = colon == std::string::npos ? "" : text.substr(colon + 1);
  const bool needsArgument = spec.kind == "fd" || spec.kind == "exec" || spec.kind == "tcp" || spec.kind == "telnet" || spec.kind == "serial";
  if (spec.kind == "none" || spec.kind == "modem") return true;
  if (spec.kind == "noise") {
    std::uint64_t seed = 0;
    double rate = 0;
    std::string innerText;
    LineSpec inner;
    // The inner spec is parsed here only to report its errors early; MakeLineDevice parses the
    // argument again.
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

namespace {

// A line another run of the program kept open across the exec that started this one (a door), taken
// over as it was: "N:KIND:OPTIONS[:HOST:PORT]" for a connected socket (KIND tcp, telnet, modem-tcp or
// modem-telnet; OPTIONS the telnet options in force, "-" without telnet), "N:exec:PID:COMMAND" for
// the pty master of a program that is still our child.
std::unique_ptr<pc::LineDevice> AdoptLine(const std::string& argument, LineContext& context, std::string& error) {
  const std::size_t colon = argument.find(':');
  char* end = nullptr;
  const long number = std::strtol(argument.c_str(), &end, 10);
  // Standard input, output and error (0 to 2) are refused, and the upper bound keeps the cast to
  // int within range.
  const int fd = number > 2 && number < (1 << 20) ? static_cast<int>(number) : -1;
  const std::string rest = colon == std::string::npos ? "" : argument.substr(colon + 1);
  const std::size_t kindEnd = rest.find(':');
  const std::string kind = rest.substr(0, kindEnd);
  const std::string afterKind = kindEnd == std::string::npos ? "" : rest.substr(kindEnd + 1);
  // Set ahead for the plain failures below. It may still be set when a line is returned;
  // MakeLineDevice looks at it only without one.
  error = "fd:" + argument + ": not a line left open for this program";
  // The number must run right up to the colon, so "7x:exec:..." is refused. The caller calls only
  // with a colon in the argument; without one this pointer sum would be meaningless.
  if (end != argument.c_str() + colon || fd < 0) return nullptr;
  if (kind == "exec") {
    // "PID:COMMAND": the program on the pty is still our child.
    const std::size_t pidEnd = afterKind.find(':');
    const pid_t pid = static_cast<pid_t>(std::atol(afterKind.substr(0, pidEnd).c_str()));
    // With WNOHANG, 0 means a child of ours that is still running; a stranger's pid gives -1 and
    // an ended child its pid. A pid of 0 or below must not get there, as waitpid would take it for
    // a group or any child.
    if (!::isatty(fd) || pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) return nullptr;
    auto line = std::make_unique<ExecLine>(pidEnd == std::string::npos ? "" : afterKind.substr(pidEnd + 1), context.loop);
    // The sink goes in before Adopt, which starts the reader and may already have a failure to
    // report.
    line->SetErrorSink(context.notice);
    line->Adopt(fd, pid);
    return line;
  }
  int type = 0;
  socklen_t length = sizeof type;
  // SO_TYPE can be read only from a socket, so this turns away files and terminals as well as
  // datagram sockets.
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return nullptr;
  const std::size_t optionsEnd = afterKind.find(':');
  const std::string options = afterKind.substr(0, optionsEnd);
  const std::string where = optionsEnd == std::string::npos ? "" : afterKind.substr(optionsEnd + 1);
  if (kind == "modem-tcp" || kind == "modem-telnet") {
    auto line = MakeModemLine(context.loop, context.clock, context.programDir, &error);
    // The cast is unchecked and holds only as long as MakeModemLine returns a HayesModem.
    static_cast<modem::HayesModem*>(line.get())->AdoptCall(fd, kind == "modem-telnet", options);
    return line;
  }
  if (kind == "tcp" || kind == "telnet") {
    const auto target = net::ParseHostPort(where, kind == "telnet" ? 23 : 0);
    // An address that does not parse does not stop the takeover: the socket is handed over by
    // descriptor, and the line gets an empty host and port 0.
    auto line = std::make_unique<net::NetworkLine>(context.loop, target ? target->host : "",
                                                   target ? target->port : 0, kind == "telnet");
    line->Adopt(fd, options);
    return line;
  }
  error = "fd:" + argument + ": unknown kind of line";
  return nullptr;
}

}  // namespace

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
    // "none" inside noise gives null without a notice; the wrapper still needs a device to pass
    // calls to. If the inner line failed to open, its notice stays set for the caller.
    if (!wrapped) wrapped = std::make_unique<pc::UnattachedLine>();
    return std::make_unique<NoiseLine>(std::move(wrapped), seed, rate);
  }
  if (spec.kind == "exec") {
    // Nothing runs yet: the program starts when DTR rises, so a bad command is reported later
    // through the sink and not through this call's notice.
    auto line = std::make_unique<ExecLine>(spec.argument, context.loop);
    line->SetErrorSink(context.notice);
    return line;
  }
  std::string error;
  std::unique_ptr<pc::LineDevice> line;
  // "fd:N:KIND..." is a line kept across a door; "fd:IN,OUT" two descriptors the caller gave us.
  const bool kept = spec.kind == "fd" && spec.argument.find(':') != std::string::npos;
  if (kept) line = AdoptLine(spec.argument, context, error);
  if (spec.kind == "modem") line = MakeModemLine(context.loop, context.clock, context.programDir, &error);
  if (spec.kind == "tcp" || spec.kind == "telnet") {
    auto network = spec.kind == "tcp" ? MakeTcpLine(context.loop, spec.argument, &error)
                                      : MakeTelnetLine(context.loop, spec.argument, &error);
    if (network) network->SetErrorSink(context.notice);
    line = std::move(network);
  }
  if (spec.kind == "serial") line = MakeSerialLine(context.loop, spec.argument, &error);
  if (spec.kind == "fd" && !kept) line = MakeFdLine(context.loop, spec.argument, &error);
  if (line) return line;
  // An opener that left no reason still yields a message, so the caller can tell an unattached
  // line from a working one.
  notice = error.empty() ? spec.kind + ": cannot open the line" : error;
  return std::make_unique<pc::UnattachedLine>();
}


}  // namespace zx::host
