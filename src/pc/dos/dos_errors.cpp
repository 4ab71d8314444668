/*
 * Turns a DOS error code into its extended description, and into the older code a function
 * returns. DosKernel::Fail uses both, storing the description and returning the negated classic
 * code, so one failure can show two different numbers. Neither function keeps state.
 */
#include "pc/dos/dos_errors.h"

namespace zx::pc::dos {

ExtendedErrorInfo DescribeError(int code) {
  using C = ErrorClass;
  using A = SuggestedAction;
  using L = ErrorLocus;
  switch (code) {
    case 0: return {0, C::kNone, A::kNone, L::kUnknown};
    case err::kFileNotFound:
    case err::kPathNotFound:
    case err::kNoMoreFiles: return {code, C::kNotFound, A::kReenterInput, L::kBlockDevice};
    case err::kTooManyOpenFiles: return {code, C::kOutOfResource, A::kAbortCleanup, L::kUnknown};
    case err::kAccessDenied: return {code, C::kAuthorization, A::kReenterInput, L::kBlockDevice};
    case err::kInvalidHandle: return {code, C::kApplication, A::kAbortCleanup, L::kUnknown};
    case err::kArenaTrashed: return {code, C::kApplication, A::kAbortNow, L::kMemory};
    case err::kInsufficientMemory: return {code, C::kOutOfResource, A::kAbortCleanup, L::kMemory};
    case err::kInvalidBlock: return {code, C::kApplication, A::kAbortCleanup, L::kMemory};
    case err::kInvalidDrive: return {code, C::kNotFound, A::kReenterInput, L::kBlockDevice};
    case err::kWriteProtect: return {code, C::kMedia, A::kUserIntervention, L::kBlockDevice};
    case err::kNotReady: return {code, C::kHardware, A::kDelayRetry, L::kBlockDevice};
    case err::kWriteFault:
    case err::kReadFault:
    case err::kGeneralFailure: return {code, C::kHardware, A::kRetry, L::kBlockDevice};
    case err::kSharingViolation:
    case err::kLockViolation: return {code, C::kLocked, A::kDelayRetry, L::kBlockDevice};
    case err::kDiskFull: return {code, C::kOutOfResource, A::kAbortCleanup, L::kBlockDevice};
    case err::kFileExists:
    case err::kCannotMake: return {code, C::kAlreadyExists, A::kReenterInput, L::kBlockDevice};
    // Codes without a case of their own, such as kCurrentDirectory (16), keep their number and are
    // described as application errors.
    default: return {code, C::kApplication, A::kAbortCleanup, L::kUnknown};
  }
}

// Only the sharing violation changes: 32 becomes 5, while the description stored by Fail still
// says 32. A lock violation stays 33.
int ClassicCode(int extendedCode) {
  return extendedCode == err::kSharingViolation ? err::kAccessDenied : extendedCode;
}

}  // namespace zx::pc::dos
