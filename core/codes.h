#pragma once
// One-byte codes of the change-log events and their edit names.

#include <map>
#include <string>

namespace codes {

inline constexpr unsigned char VAMP = '@';         // 64
inline constexpr unsigned char REPEAT = 'A';       // 65
inline constexpr unsigned char CUT = 'B';          // 66
inline constexpr unsigned char TRANSPOSE = 'C';    // 67
inline constexpr unsigned char TEMPO_SCALE = 'D';  // 68
inline constexpr unsigned char MARKER = 'E';       // 69
inline constexpr unsigned char CLICK = 'L';        // 76
inline constexpr unsigned char FERMATA = 'M';      // 77, also a skip
inline constexpr unsigned char CAESURA = 'N';      // 78
inline constexpr unsigned char SFX = 'Q';          // 81
inline constexpr unsigned char SFX_AMBIENT = 'R';  // 82
inline constexpr unsigned char OSC = 'S';          // 83

// Codes of the timeline items; they have no edit name.
inline constexpr unsigned char TL_BARS_BEATS = 'b';
inline constexpr unsigned char TL_TEMPO = 't';
inline constexpr unsigned char TL_METER = 'm';
inline constexpr unsigned char TL_KEY = 'k';
inline constexpr unsigned char TL_PAGE_NUM = 'p';
inline constexpr unsigned char TL_CLICK_VALUES = 'c';

// Every change-log event code with its edit name, and nothing else: callers walk its
// keys as the list of all edit codes.
extern const std::map<unsigned char, std::string> editNameByQarnEventCode;

// The edit name of a code, empty when it has none.
std::string EditName(unsigned char code);

}  // namespace codes
