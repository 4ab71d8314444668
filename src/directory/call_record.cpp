#include "directory/call_record.h"

namespace zx::directory {

// No entry is dialed until the directory is built.
void RecordCall() {}

}  // namespace zx::directory
