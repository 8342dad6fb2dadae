/*
 * Tests a learned command record field by field, so a single byte out of range refuses it whole.
 */
#include "midi/learned_command.h"

#include "midi/allowed_statuses.h"

namespace midi_commands {

bool IsValidLearnedCommand(const LearnedCommand& command) {
  return command.commandId <= kHighestCommandId && allowedStatuses.count(command.status) == 1 &&
         command.channel <= 0x0F && command.data <= 0x7F;
}

}  // namespace midi_commands
