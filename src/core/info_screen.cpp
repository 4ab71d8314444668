/*
 * Opens a window, prints the program's figures and the serial status into it, waits for a key and
 * closes it again.
 */
#include "core/info_screen.h"

#include <string>

#include "core/program_state.h"
#include "foundation/memory_check.h"
#include "foundation/time_helpers.h"
#include "screen/console.h"
#include "screen/questions.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace zx::core {

void InfoScreen() {
  screen::WindowOpen(11, 7, 70, 14, std::string(kEdition) + kVersion);
  const std::string indent(18, ' ');
  // The format ends with an indent and no line break, so the serial status continues on that line.
  screen::PrintFormatted("\n%s Free Memory: %dk\n%s Speed Index: %ld\n%s ", indent.c_str(),
                         foundation::FreeMemoryKilobytes(), indent.c_str(), static_cast<long>(foundation::speedIndex),
                         indent.c_str());
  screen::PutText(serial::UartStatusText());
  screen::PutText(indent);
  screen::StrikeAnyKey(false);
  screen::WindowClose();
}

}  // namespace zx::core
