#pragma once
// Finding the bar a user typed into the jump-to-bar prompt. The banner shows bars
// zero-padded ("0005"), so a bar text typed as shown must find bar "5", the way song
// numbers are found.

#include <string>
#include <vector>

class Interface;

namespace qarn::qt {

// The song's own spelling of the bar `typed` names: `typed` itself when a bar has
// exactly that text, otherwise the first bar whose text matches ignoring letter case
// and the leading zeros of its numbers ("0005" finds "5", "012a" finds "12A"). Empty
// when no bar matches.
std::string FindBarText(const std::vector<std::string>& barTexts, const std::string& typed);

// FindBarText over the bars of the player's current song.
std::string FindBarOfCurrentSong(Interface& player, const std::string& typed);

}  // namespace qarn::qt
