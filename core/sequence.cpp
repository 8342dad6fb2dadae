/*
 * Formats the one-line summary shared by the sequence templates.
 */
#include "core/sequence.h"

#include <ios>

#include "core/codes.h"

namespace cmn {

void WriteSequenceSummary(std::ostream& out, unsigned char code, uint64_t count) {
  // Without the cast the stream would print the code as a character, not a number.
  out << codes::EditName(code) << "Sequence("
      << "code=" << std::hex << std::showbase << static_cast<unsigned>(code) << std::dec << std::noshowbase << ", "
      << "event count = " << count << ")";
}

}  // namespace cmn
