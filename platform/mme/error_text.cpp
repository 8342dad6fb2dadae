/*
 * A switch maps each known result code to a fixed English sentence, and GetErrorText copies it
 * into the caller's string. A null pointer from the switch marks an unknown code and becomes
 * kBadErrorNumber with an empty text.
 */
#include "platform/mme/error_text.h"

namespace qarn::mme {

namespace {

const char* TextOf(unsigned code) {
  switch (code) {
    // Success has a text as well, so a return of kNoError from GetErrorText says only that a text
    // was found, not that the code stands for a failure.
    case kNoError:
      return "The operation completed.";
    case kError:
      return "An unspecified error occurred in the MIDI system.";
    case kBadDeviceId:
      return "The device index is outside the range of devices on this system.";
    case kNotEnabled:
      return "The driver could not be enabled.";
    case kAllocated:
      return "The device is already in use. Wait until it is free, then try again.";
    case kInvalidHandle:
      return "The device handle is not valid; the device may have been closed.";
    case kNoDriver:
      return "No MIDI driver is present on this system.";
    case kNoMemory:
      return "There is not enough memory for this operation.";
    case kNotSupported:
      return "The device does not support this function.";
    // Because this code has its own text, the result of a failed lookup can itself be looked up
    // and yields kNoError.
    case kBadErrorNumber:
      return "The error number is not one the MIDI system defines.";
    case kInvalidFlag:
      return "An invalid flag was passed to the MIDI system.";
    case kInvalidParameter:
      return "An invalid parameter was passed to the MIDI system.";
    case kHandleBusy:
      return "The handle is being used at the same time on another thread.";
    // Codes 13 to 21 are matched as plain numbers. A further case here whose constant has one of
    // these values would be a duplicate label and would not compile.
    case 13:
      return "The given alias was not found.";
    case 14:
      return "The device database is damaged.";
    case 15:
      return "A device setting was not found.";
    case 16:
      return "A device setting could not be read.";
    case 17:
      return "A device setting could not be written.";
    case 18:
      return "A device setting could not be deleted.";
    case 19:
      return "A device setting has no value.";
    case 20:
      return "The driver does not report completion.";
    case 21:
      return "More data is waiting to be returned.";
    case kUnprepared:
      return "The buffer header has not been prepared for this device.";
    case kStillPlaying:
      return "Buffers are still queued on the device. Stop or reset the device, then try again.";
    case kNoMap:
      return "No instrument map is configured.";
    case kNotReady:
      return "The device is still busy. Wait until it is ready, then try again.";
    case kNoDevice:
      return "The device is no longer connected.";
    case kInvalidSetup:
      return "The instrument setup is not valid.";
    case kBadOpenMode:
      return "The device was not opened for this operation.";
    case kDontContinue:
      return "A thru device took the message; it goes no further.";
    case kTimerNoCanDo:
      return "The timer cannot do what was asked of it.";
    default:
      return nullptr;
  }
}

}  // namespace

Result GetErrorText(unsigned code, std::string& text) {
  const char* found = TextOf(code);
  // The test must come before the assignment below, since assigning a null pointer to a
  // std::string is undefined behaviour.
  if (found == nullptr) {
    text.clear();
    return kBadErrorNumber;
  }
  text = found;
  return kNoError;
}

}  // namespace qarn::mme
