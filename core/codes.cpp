/*
 * Holds the table of change-log event codes and looks edit names up in it.
 */
#include "core/codes.h"

namespace codes {

const std::map<unsigned char, std::string> editNameByQarnEventCode = {
    {VAMP, "Vamp"},
    {REPEAT, "Repeat"},
    {CUT, "Cut"},
    {TRANSPOSE, "Transpose"},
    {TEMPO_SCALE, "TempoScale"},
    {MARKER, "Marker"},
    {CLICK, "Click"},
    {FERMATA, "Fermata"},
    {CAESURA, "Caesura"},
    {SFX, "Sfx"},
    {SFX_AMBIENT, "Ambient Sfx"},
    {OSC, "OSC"},
};

std::string EditName(unsigned char code) {
  // A timeline code such as 'b' is not in the table and yields an empty string.
  const auto found = editNameByQarnEventCode.find(code);
  return found == editNameByQarnEventCode.end() ? std::string() : found->second;
}

}  // namespace codes
