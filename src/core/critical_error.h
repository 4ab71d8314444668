// DOS critical errors (INT 24h) and Ctrl-Break (INT 23h), answered by the program itself.
#pragma once

namespace zx::core {

// Retries by themselves every five seconds; the fifteenth identical error in a row aborts the program.
void InstallCriticalErrorHandler();
// Puts back the handler found when it was installed.
void RestoreCriticalErrorHandler();
// Ctrl-Break is answered "continue".
void InstallBreakHandler();

}  // namespace zx::core
