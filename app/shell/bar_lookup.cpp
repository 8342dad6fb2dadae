/*
 * Searches in two passes, exact text and then loose form, over a bar list built from the player's
 * beats.
 */
#include "app/shell/bar_lookup.h"

#include <algorithm>
#include <stdexcept>

#include "core/show_data.h"
#include "player_core/interface.h"

namespace qarn::qt {

std::string FindBarText(const std::vector<std::string>& barTexts, const std::string& typed) {
  if (typed.empty())
    return {};
  // The whole list is tried exactly first: with bars "05" and "5", typing "5" gives "5", where the
  // loose pass would stop at "05".
  if (std::find(barTexts.begin(), barTexts.end(), typed) != barTexts.end())
    return typed;
  const std::string loose = qarn_midi::ShowData::LookupForm(typed);
  for (const std::string& bar : barTexts) {
    if (qarn_midi::ShowData::LookupForm(bar) == loose)
      return bar;
  }
  return {};
}

std::string FindBarOfCurrentSong(Interface& player, const std::string& typed) {
  std::vector<std::string> bars;
  try {
    for (const TL::BarsBeats& item : player.GetBarsBeats(player.GetCurrentSongNumber(), false)) {
      // Drops neighbouring repeats only: beats in bars 1, 1, 2, 1 give 1, 2, 1.
      if (bars.empty() || bars.back() != item.bar_number())
        bars.push_back(item.bar_number());
    }
  } catch (const std::out_of_range&) {
    return {};  // no song loaded
  }
  return FindBarText(bars, typed);
}

}  // namespace qarn::qt
