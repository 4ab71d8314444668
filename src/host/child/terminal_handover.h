// The user's terminal as a front end holds it, handed to an interactive child and taken back.
#pragma once

namespace zx::host {

class TerminalHandover {
 public:
  virtual ~TerminalHandover() = default;
  // Leaves the screen mode (the terminal as the user had it before the program) and stops reading keys.
  virtual void HandOver() = 0;
  // Takes the terminal again and draws everything anew.
  virtual void TakeBack() = 0;
};

}  // namespace zx::host
