/*
 * Words error messages and prints them. ReportCannotAccess builds on ReportCannot, which builds on
 * ReportError; ReportFileError stands apart and holds the caller up for its pause.
 */
#include "foundation/reporters.h"

#include <cstdio>

#include "foundation/print.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"

namespace zx::foundation {

void ReportFileError(const char* verb, const char* path) {
  Print("\n\nERROR: unable to %s: %s\n\n\a", verb, path);
  PauseSeconds(5);
}

void ReportError(const char* text) { Print("\n ERROR: %s\n", text); }

void ReportCannot(const char* phrase) {
  char text[320];
  std::snprintf(text, sizeof text, "Cannot %s", phrase);
  ReportError(text);
}

void ReportCannotAccess(const char* name) {
  char upper[280];
  // Works on a copy, so the caller's name keeps its case. At most 279 characters are kept, which
  // with "access " still fit the phrase buffer.
  CopyBounded(upper, name, sizeof upper);
  UpperCase(upper);
  char phrase[300];
  std::snprintf(phrase, sizeof phrase, "access %s", upper);
  ReportCannot(phrase);
}

}  // namespace zx::foundation
