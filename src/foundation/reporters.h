// The one way failures are shown to the user.
#pragma once

namespace zx::foundation {

// "ERROR: unable to <verb>: <path>", then a pause of 5 seconds so that it can be read.
void ReportFileError(const char* verb, const char* path);
void ReportError(const char* text);
void ReportCannot(const char* phrase);
void ReportCannotAccess(const char* name);

}  // namespace zx::foundation
