// DOS error codes as INT 21h reports them, and the extended error of function 59h.
#pragma once

#include <cstdint>

namespace zx::pc::dos {

namespace err {
constexpr int kInvalidFunction = 1, kFileNotFound = 2, kPathNotFound = 3, kTooManyOpenFiles = 4,
              kAccessDenied = 5, kInvalidHandle = 6, kArenaTrashed = 7, kInsufficientMemory = 8,
              kInvalidBlock = 9, kBadEnvironment = 10, kBadFormat = 11, kInvalidAccess = 12, kInvalidDrive = 15,
              kCurrentDirectory = 16, kNotSameDevice = 17, kNoMoreFiles = 18, kWriteProtect = 19,
              kNotReady = 21, kSeekError = 25, kWriteFault = 29, kReadFault = 30, kGeneralFailure = 31,
              kSharingViolation = 32, kLockViolation = 33, kDiskFull = 39, kFileExists = 80,
              kCannotMake = 82, kFailOnInt24 = 83;
}

// Error classes and suggested actions of function 59h.
enum class ErrorClass : std::uint8_t {
  kNone = 0, kOutOfResource = 1, kTemporary = 2, kAuthorization = 3, kInternal = 4, kHardware = 5,
  kSystem = 6, kApplication = 7, kNotFound = 8, kBadFormat = 9, kLocked = 10, kMedia = 11,
  kAlreadyExists = 12, kUnknown = 13
};
enum class SuggestedAction : std::uint8_t {
  kNone = 0, kRetry = 1, kDelayRetry = 2, kReenterInput = 3, kAbortCleanup = 4, kAbortNow = 5,
  kIgnore = 6, kUserIntervention = 7
};
enum class ErrorLocus : std::uint8_t { kUnknown = 1, kBlockDevice = 2, kNetwork = 3, kSerial = 4,
                                       kMemory = 5 };

struct ExtendedErrorInfo {
  int code = 0;
  ErrorClass errorClass = ErrorClass::kNone;
  SuggestedAction action = SuggestedAction::kNone;
  ErrorLocus locus = ErrorLocus::kUnknown;
};

// The class, action and locus DOS gives with an error code.
ExtendedErrorInfo DescribeError(int code);

// The classic error code a function returns for an extended code (sharing and lock conflicts of
// open and create read as access denied, as under DOS 3).
int ClassicCode(int extendedCode);

}  // namespace zx::pc::dos
