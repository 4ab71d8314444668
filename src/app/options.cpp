/*
 * Turns the command line and the ZX_COM variables into one Options record, and supplies the usage
 * text and the choice of front end. Values are laid down in layers: built-in port defaults, then
 * the environment, then the arguments, so the later source wins. Arguments that do not begin with
 * two dashes are kept in order for the terminal program, except those that a host option takes as
 * its values. Parsing stops at the first mistake with a message in `error`, and the record may
 * then be partly filled.
 */
#include "app/options.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace zx::app {
namespace {

// Accepts `--ui term` and `--ui=term`. The first form moves `i` on to the value, so the caller's
// loop then steps past it, and takes the next argument even if it starts with dashes. The result
// is false both for another option and for a name with nothing after it; the latter ends up as an
// unknown option in ParseOptions.
bool TakeValue(std::string_view arg, std::string_view name, int& i, int argc, const char* const* argv,
               std::string& value) {
  if (arg == name) {
    if (i + 1 >= argc) return false;
    value = argv[++i];
    return true;
  }
  // The equals sign must follow the name directly, so a longer option with the same beginning does
  // not match. An empty value, as in `--dial=`, is accepted here.
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

// `c=/srv` gives letter C and directory `/srv`; `C=` is too short and is refused. Whether the
// directory exists is not checked here.
bool ParseDrive(const std::string& text, DriveMount& mount) {
  if (text.size() < 3 || text[1] != '=' || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  mount.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  mount.hostDir = text.substr(2);
  return !mount.hostDir.empty();
}

}  // namespace

// The text is a raw string, printed exactly as laid out here, and it ends at the first closing
// parenthesis followed by a double quote, so that pair must not occur inside. The defaults and
// accepted values it names are set elsewhere and have to be kept in step by hand.
std::string UsageText(const char* program) {
  std::string u = "Usage: ";
  u += program;
  u += R"( [host options] [terminal options] [script]

A communications terminal: ANSI, VT100 and VT52 over a serial line or the built-in modem.

Host options:
  --com1=SPEC .. --com4=SPEC  what stands behind COM1..COM4 (also ZX_COM1..ZX_COM4):
                                modem               the built-in Hayes modem (COM1's default)
                                telnet:HOST[:PORT]  a telnet connection made when the port opens
                                tcp:HOST:PORT       a raw TCP connection
                                serial:/dev/ttyXX   a real serial port
                                serial:/dev/ttyXX,direct  the same with a null-modem cable
                                exec:COMMAND        a program on a pty as the remote side
                                none                no UART at that address
                              exec:, tcp:, telnet: and ,direct lines get no modem commands.
  --ui=term|sdl|headless      the front end: term in a terminal, sdl a window of its own (the
                              default when started outside a terminal with a display there)
  --uart=8250|16450|16550A    the UART chip of the ports (default 16550A)
  --drive L=DIR               drive L: is the host directory DIR (C: is / unless given)
  --printer=FILE              printed text is appended to FILE
  --help                      this text

File transfer without the screen (standard input and output are the line unless --com1 is given):
  --send PROTO FILE...        send the files with protocol letter PROTO
  --receive PROTO [DIR|NAME]  receive into DIR (batch protocols) or as NAME
  --dial NUMBER               dial NUMBER through COM1's modem first
  --modem-init CMDS           send "AT" CMDS to the modem before dialing (S90=1 paces the line)
  --rate BPS                  the port rate (default 115200)
  Letters: A Telink, B 1k Telink, D Xmodem, E WXmodem, F Ymodem (1K Xmodem), G Ymodem batch,
  I SEAlink, K MegaLink. Progress goes to standard error; the exit code is 0 only when every
  file went through whole.

Terminal options (after / or -):
  /1 .. /4        select a port row for a following $ argument
  $BASE[:IRQ]     replace the base address (hex) and IRQ of that row
  /C              cable mode: carrier forced, no phone directory at start
  /D              keep DTR and RTS up at exit (the modem keeps the call)
  /E ...          re-entry after a door
  /K              start capturing at once
  /Ln[:ms]        beep pitch 0..9 and length
  /M /MN /S       flags handed on to doors
  /P              print log lines
  /Q              quiet: no sounds
  /V[E][S]        E: allow the overlay mode of external protocols
  script          a script to run at start

Environment: ZXPATH names the program directory (default ~/.zxpulse).
)";
  return u;
}

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  options.comSpecs = {"modem", "none", "none", "none"};
  for (int n = 0; n < 4; ++n) {
    const std::string name = "ZX_COM" + std::to_string(n + 1);
    // An empty variable counts as unset and leaves the default in place.
    if (const char* v = std::getenv(name.c_str()); v != nullptr && *v != '\0') options.comSpecs[n] = v;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Options with a single dash or a slash, and the script name, belong to the terminal program
    // and are not checked here. Host options may stand between them.
    if (arg.substr(0, 2) != "--") {
      options.programArgs.emplace_back(arg);
      continue;
    }
    std::string value;
    if (arg == "--help") {
      options.help = true;
      continue;
    }
    bool matched = false;
    for (int n = 0; n < 4 && !matched; ++n) {
      const std::string name = "--com" + std::to_string(n + 1);
      if (TakeValue(arg, name, i, argc, argv, value)) {
        options.comSpecs[n] = value;
        // Lets a transfer tell a line named on the command line from the default or the
        // environment's.
        if (n == 0) options.com1Given = true;
        matched = true;
      }
    }
    if (matched) continue;
    if (TakeValue(arg, "--ui", i, argc, argv, value)) {
      if (value != "term" && value != "sdl" && value != "headless") {
        error = "unknown front end: " + value;
        return false;
      }
      options.ui = value;
      continue;
    }
    if (TakeValue(arg, "--uart", i, argc, argv, value)) {
      if (value != "8250" && value != "16450" && value != "16550A") {
        error = "unknown UART: " + value;
        return false;
      }
      options.uartChip = value;
      continue;
    }
    if (TakeValue(arg, "--drive", i, argc, argv, value)) {
      DriveMount mount;
      if (!ParseDrive(value, mount)) {
        error = "bad drive mount (want L=DIR): " + value;
        return false;
      }
      // The option may be repeated; mounts are kept in the order given.
      options.drives.push_back(mount);
      continue;
    }
    // The letter must be a separate argument: `--send=G` is not recognised. Everything up to the
    // next argument with two dashes then belongs to the transfer, even one starting with a slash.
    // In `--send G a b --rate 9600` the protocol is G, the files are a and b, and the loop goes on
    // at `--rate`. The letter itself is checked later, in RunTransfer.
    if (arg == "--send" || arg == "--receive") {
      if (options.transfer != 0 || i + 1 >= argc) {
        error = std::string(arg) + " needs a protocol letter (and only one transfer at a time)";
        return false;
      }
      options.transfer = arg == "--send" ? 'S' : 'R';
      options.protocol = argv[++i];
      while (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--") options.transferArgs.emplace_back(argv[++i]);
      continue;
    }
    if (TakeValue(arg, "--modem-init", i, argc, argv, value)) {
      options.modemInit = value;
      continue;
    }
    if (TakeValue(arg, "--dial", i, argc, argv, value)) {
      options.dial = value;
      continue;
    }
    if (TakeValue(arg, "--rate", i, argc, argv, value)) {
      char* end = nullptr;
      options.rate = std::strtol(value.c_str(), &end, 10);
      // The whole value must be a number from 50 to 115200, both included. `9600x` fails on the
      // leftover x, and an empty value reads as 0 and fails on the range.
      if (*end != '\0' || options.rate < 50 || options.rate > 115200) {
        error = "bad rate: " + value;
        return false;
      }
      continue;
    }
    if (TakeValue(arg, "--printer", i, argc, argv, value)) {
      options.printerFile = value;
      continue;
    }
    error = "unknown option: " + std::string(arg);
    return false;
  }
  return true;
}

// The window is chosen only outside a terminal with a display present; the other three
// combinations give `term`, including the one with neither.
std::string DefaultFrontEnd(bool inTerminal, bool displayThere) {
  return !inTerminal && displayThere ? "sdl" : "term";
}

}  // namespace zx::app
