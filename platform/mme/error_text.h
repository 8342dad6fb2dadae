#pragma once
// Texts for the result codes of this layer, for messages the user may read.

#include <string>

#include "platform/mme/mme_types.h"

namespace qarn::mme {

// Puts the text of `code` into `text` and returns kNoError; a code without a text
// leaves `text` empty and returns kBadErrorNumber.
Result GetErrorText(unsigned code, std::string& text);

}  // namespace qarn::mme
