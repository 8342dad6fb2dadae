/*
 * Changes the active change log and keeps the undo and redo history of those changes. An edit
 * locks the log first and m_mutex second, works on a checked copy, stores it, and passes Record_ a
 * history item with the state before and after. Undo and redo meet in Apply_, which first compares
 * the log with the recorded state and only then puts the other side back. Replaced event storage
 * is handed to the log as retired, so pointers given out earlier stay valid until
 * ReleaseRetiredEvents. When an Editor is created, it first fits the log's click edits to the
 * songs they belong to.
 */
#include "core/editor.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <type_traits>

#include "core/active_change_log.h"
#include "core/codes.h"
#include "core/marker_text.h"
#include "core/show_data.h"
#include "core/timeline.h"
#include "core/timeline_items.h"

namespace CL {

namespace {

// Steps kept for undo; the oldest go first.
constexpr size_t kMaxSteps = 500;

// The lowest and highest click length a click edit may have, in notated 32nd notes.
constexpr int kMinClick = 1;
constexpr int kMaxClick = 32;

std::string KindName(unsigned char code) { return codes::EditName(code); }

std::string Describe(const char* verb, const cmn::QarnEvent& event) {
  return std::string(verb) + " " + KindName(event.code()) + " " + event.EventId();
}

// Whole seconds, so two edits within the same second carry the same update time.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// The table of edit names decides which codes count as change-log events; CheckEvent refuses a
// code without an entry there.
bool IsEditCode(unsigned char code) { return codes::editNameByQarnEventCode.count(code) != 0; }

// The id prefix of a code's events.
std::string IdPrefix(unsigned char code) {
  switch (code) {
    case codes::VAMP:
      return "vamp";
    case codes::REPEAT:
      return "repeat";
    case codes::CUT:
      return "cut";
    case codes::TRANSPOSE:
      return "transpose";
    case codes::TEMPO_SCALE:
      return "tempo";
    case codes::MARKER:
      return "marker";
    case codes::CLICK:
      return "click";
    case codes::FERMATA:
      return "fermata";
    case codes::CAESURA:
      return "caesura";
    // SfxSuffixOf and AddSoundEffect spell this prefix out themselves as "sfx.", so the three
    // places must change together.
    case codes::SFX:
      return "sfx";
    case codes::SFX_AMBIENT:
      return "ambient";
    case codes::OSC:
      return "osc";
    default:
      throw std::invalid_argument("No event id for event code " + std::to_string(code));
  }
}

// The limit is the largest 32-bit length, and it counts bytes, not characters.
void CheckText(const std::string& text, const char* what) {
  if (text.size() > std::numeric_limits<uint32_t>::max())
    throw EditorError(std::string("The ") + what + " is too long to be stored.");
}

// Refuses NaN and both infinities; it sets no range, so a finite volume or pan of any size passes.
void CheckFinite(double value, const char* what) {
  if (!std::isfinite(value))
    throw EditorError(std::string("The ") + what + " must be a finite number.");
}

// Shared by CheckEvent and EditSoundEffectSFXPropertyValues, which changes an instance without
// going through CheckEvent. For the repeats, -1 and 0 pass and -2 is refused.
void CheckSfxProperties(const SfxProperties& properties) {
  CheckFinite(properties.volume(), "effect volume");
  CheckFinite(properties.pan(), "effect pan");
  CheckFinite(properties.reverb(), "effect reverb");
  if (properties.repeats() < -1)
    throw EditorError("The effect repeats must be -1 (endless) or a count from 0.");
  CheckText(properties.name(), "effect name");
  CheckText(properties.outputPath(), "effect output path");
  CheckText(properties.effectId(), "effect id");
}

// Refuses an event that the change-log file cannot hold or its reader refuses, or that
// cannot be played: an end before the start, a value that is not finite, a negative
// count, a click length outside 1 to 32; and a marker text past the limit, where it is
// new (`stored` is the event as it stands before a change, null for a new one): a
// longer text read from a log stays as it is through every other edit.
void CheckEvent(const cmn::QarnEvent& event, const cmn::QarnEvent* stored = nullptr) {
  // The message gives the number, because a code that fails here has no entry in the name table.
  if (!IsEditCode(event.code()))
    throw EditorError("Event code " + std::to_string(event.code()) + " is not a change-log event.");
  const std::string name = KindName(event.code()) + " " + event.EventId();
  // An end equal to the start passes; only an end before the start is refused.
  if (event.IsPairedEvent() && event.end() < event.start()) {
    throw EditorError("The end of " + name + " (tick " + std::to_string(event.end()) +
                      ") lies before its start (tick " + std::to_string(event.start()) + ").");
  }
  CheckFinite(event.float_value(), "value");
  // Kinds that are not listed here, such as cuts and transpositions, get only the checks common to
  // all events before and after the switch.
  switch (event.code()) {
    case codes::VAMP:
    case codes::REPEAT:
    case codes::FERMATA:
    case codes::CAESURA:
      if (event.int_value() < 0)
        throw EditorError("The count of " + name + " must not be negative.");
      break;
    case codes::CLICK:
      if (event.int_value() < kMinClick || event.int_value() > kMaxClick) {
        throw EditorError("The click length of " + name + " must be from 1 to 32 notated 32nd notes, not " +
                          std::to_string(event.int_value()) + ".");
      }
      break;
    case codes::SFX:
    case codes::SFX_AMBIENT:
      CheckSfxProperties(event.sfx_properties());
      break;
    case codes::MARKER:
      // Moving a marker whose text is already over the limit passes, since the text equals the
      // stored one. Replacing that text with a different one that is still over the limit is
      // refused, even if the new one is shorter.
      if (event.value().size() > kMaxMarkerTextBytes && (stored == nullptr || stored->value() != event.value())) {
        throw EditorError("The text of " + name + " holds " + std::to_string(event.value().size()) +
                          " bytes; a marker text may hold at most " + std::to_string(kMaxMarkerTextBytes) + ".");
      }
      break;
    case codes::OSC:
      CheckText(event.osc_properties().Message(), "OSC message");
      CheckText(event.osc_properties().NetworkId(), "OSC network id");
      break;
    default:
      break;
  }
  // These stand outside the switch because an event of any kind carries a text and an id.
  CheckText(event.value(), "text");
  CheckText(event.EventId(), "event id");
}

// A copy of the event as it is stored: filed under its start, with end 0 when it has
// no end.
std::unique_ptr<cmn::QarnEvent> StoredForm(const cmn::QarnEvent& event) {
  auto copy = CopyQarnEvent(event);
  copy->SetStart(copy->start());
  // Clearing the end keeps a leftover value of the caller's event from making two otherwise equal
  // unpaired events differ.
  if (!copy->IsPairedEvent())
    copy->SetEnd(0);
  return copy;
}

// Calls f(sequence) with the song log's typed sequence of the code.
template <typename Log, typename F>
void WithSequence(Log& song, unsigned char code, F&& f) {
  // The visit goes through sequences of different element types, so f must be a generic callable.
  // The flag makes f run at most once, and it also tells afterwards whether the code had a
  // sequence at all.
  bool found = false;
  song.ForEachSequence([&](auto& sequence) {
    if (!found && sequence.code() == code) {
      found = true;
      f(sequence);
    }
  });
  if (!found)
    throw EditorError("Event code " + std::to_string(code) + " is not a change-log event.");
}

// The event's place in the elements: the same object, else an equal event, else the
// one event of that id.
template <typename T>
std::optional<size_t> FindIndex(const std::vector<T>& elements, const cmn::QarnEvent& event) {
  // Identity is tried first, so that of two equal events the very one the caller points at is
  // found.
  for (size_t i = 0; i < elements.size(); ++i) {
    if (static_cast<const cmn::QarnEvent*>(&elements[i]) == &event)
      return i;
  }
  // The caller may hold a copy, or a pointer into storage that an earlier edit has retired; then
  // the first event with equal contents is taken.
  for (size_t i = 0; i < elements.size(); ++i) {
    if (static_cast<const cmn::QarnEvent&>(elements[i]) == event)
      return i;
  }
  // Events without an id would all match each other in the next pass, so the search ends here.
  if (event.EventId().empty())
    return std::nullopt;
  std::optional<size_t> byId;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].EventId() == event.EventId()) {
      // An id that occurs twice does not say which event is meant, so nothing is returned rather
      // than the first one. With the ids cut.1, cut.2 and cut.1, a search for cut.1 finds nothing
      // and one for cut.2 gives index 1.
      if (byId)
        return std::nullopt;
      byId = i;
    }
  }
  return byId;
}

// Searches in the order FindIndex uses: same object, equal contents, same id. Unlike there, the id
// pass takes the first match, and an empty id matches nothing.
std::optional<size_t> FindEffect(const ChangeLog::SfxVector& effects, const cmn::QarnEvent& event) {
  for (size_t i = 0; i < effects.size(); ++i) {
    if (effects[i].get() == &event)
      return i;
  }
  for (size_t i = 0; i < effects.size(); ++i) {
    if (static_cast<const cmn::QarnEvent&>(*effects[i]) == event)
      return i;
  }
  for (size_t i = 0; i < effects.size(); ++i) {
    if (!event.EventId().empty() && effects[i]->EventId() == event.EventId())
      return i;
  }
  return std::nullopt;
}

// Compares addresses only. DeleteEvent uses it to tell a show-wide instance from a song event that
// merely has the same contents.
bool IsEffectOf(const ChangeLog::SfxVector& effects, const cmn::QarnEvent& event) {
  return std::any_of(effects.begin(), effects.end(), [&](const auto& effect) { return effect.get() == &event; });
}

// A copy of the sequence for the history.
template <typename Sequence>
std::shared_ptr<const cmn::QARNSequence> Snapshot(const Sequence& sequence) {
  using T = typename Sequence::value_type;
  // The elements are copied by value, so later edits of the live sequence do not reach the
  // snapshot. PrepareSequenceRestore compares against these copies and restores from them.
  return std::make_shared<const ChangeLogSequence<T>>(std::vector<T>(sequence.elements()));
}

// Puts `next` in place of the sequence's elements; the old storage stays alive in the
// log, so pointers into it stay valid.
template <typename T>
void ReplaceElements(ChangeLog& log, std::vector<T>& elements, std::vector<T> next) {
  // The empty holder is registered with the log before anything is moved: if that step throws, the
  // live elements are still in place. Moving a vector hands over its storage, so the old events
  // keep their addresses inside the holder.
  auto retired = std::make_shared<std::vector<T>>();
  log.RetainRetired(retired);
  *retired = std::move(elements);
  elements = std::move(next);
}

// Callers choose the scope: AddEvent looks only in the song, AddSoundEffect only in the show-wide
// list, and SuggestEventId_ in both. A null song counts as having no events.
bool AnyEventHasId(const SongLog* song, const ChangeLog::SfxVector& effects, const std::string& id) {
  bool found = false;
  if (song) {
    song->ForEachSequence([&](const auto& sequence) {
      for (const auto& event : sequence)
        found = found || event.EventId() == id;
    });
  }
  for (const auto& effect : effects)
    found = found || effect->EventId() == id;
  return found;
}

// The number after "sfx." of an id made only of that prefix and digits; 0 otherwise.
uint64_t SfxSuffixOf(const std::string& id) {
  // At most 18 digits are accepted, so the value stays below 10^18 and neither the sum here nor
  // the later + 1 can overflow 64 bits. "sfx.12" gives 12, while "sfx.", "sfx.12a" and "cut.12"
  // give 0.
  static const std::string prefix = "sfx.";
  if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0 || id.size() > prefix.size() + 18)
    return 0;
  uint64_t value = 0;
  for (size_t i = prefix.size(); i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9')
      return 0;
    value = value * 10 + static_cast<uint64_t>(id[i] - '0');
  }
  return value;
}

}  // namespace

// The set removes duplicates and sorts the codes in ascending order. Items with code 0 belong to
// no event kind and are skipped, so the result can be empty.
std::vector<unsigned char> GetAffectedCodes(const std::vector<HistoryItem>& items) {
  std::set<unsigned char> codes;
  for (const auto& item : items) {
    if (item.code != 0)
      codes.insert(item.code);
  }
  return {codes.begin(), codes.end()};
}

// What one undo or redo covers. The two times let Apply_ set the log's update time back along with
// its contents, instead of stamping an undo as a new change.
struct Editor::Step {
  std::vector<HistoryItem> items;
  int64_t updateTimeBefore = 0;
  int64_t updateTimeAfter = 0;
};

// The active change log for reading or writing, locked unless the calling thread
// holds the lock already.
class Editor::LogAccess {
 public:
  enum class Mode { Read, Write };

  // Picks the lock by what this thread already holds, so that methods using LogAccess can be
  // called inside a longer hold of the log. Afterwards exactly one of the two members is set.
  explicit LogAccess(Mode mode) {
    if (mode == Mode::Write || ActiveChangeLogHeldExclusivelyByThisThread()) {
      // A thread that holds only the shared lock would wait for itself if it asked for the
      // exclusive one, so this is reported as a programming error.
      if (!ActiveChangeLogHeldExclusivelyByThisThread() && ActiveChangeLogHeldByThisThread())
        throw std::logic_error("The change log cannot be edited while this thread reads it.");
      // A read also comes here when the thread already has the exclusive lock, because asking for
      // a shared lock on top of it could block on itself.
      m_exclusive.emplace();
    } else if (ActiveChangeLogHeldByThisThread()) {
      // Gives access to the log without locking a second time; the shared lock the thread took
      // earlier covers this object, so it must outlive it.
      m_shared.emplace(std::defer_lock);
    } else {
      m_shared.emplace();
    }
  }

  // Only for Mode::Write: after an ordinary read access m_exclusive is empty and must not be
  // dereferenced.
  ChangeLog& Write() { return m_exclusive->Get(); }
  const ChangeLog& Read() { return m_exclusive ? m_exclusive->Get() : m_shared->Get(); }

 private:
  std::optional<ActiveChangeLogExclusive> m_exclusive;
  std::optional<ActiveChangeLogShared> m_shared;
};

// The click edits are fitted once, for the log that is active at this moment. This makes no
// history step, so it cannot be undone; GetModifiedClickEdits reports what was changed.
Editor::Editor(const qarn_midi::ShowData& showData) : m_showData(showData) { ConformClickEdits_(); }

void Editor::ConformClickEdits_() {
  if (!HasActiveChangeLog()) {
    return;
  }
  // Held for the whole pass, so no reader sees some songs fitted and others not.
  ActiveChangeLogExclusive access;
  ChangeLog& log = access.Get();
  for (auto& [number, songLog] : log.GetSongLogs()) {
    const auto song = m_showData.GetSongs().find(number);
    // A song log whose number the show data does not know has no timeline to fit to and stays as
    // it is.
    if (song == m_showData.GetSongs().end()) {
      continue;
    }
    const TL::Timeline& timeline = song->second->GetTimeline();
    const uint32_t songEnd = timeline.GetSongLength();
    const uint16_t ticksPerQuarter = song->second->GetTicksPerQuarterNote();
    ChangeLogSequence<Click>& clicks = songLog->GetClicks();
    std::vector<Click> kept;
    std::vector<ModifiedClick> modified;
    for (const Click& click : clicks) {
      // A song length of 0 gives no end to measure against, so both end tests are skipped then.
      // With a length of 9600, a click edit starting at 9600 is dropped, and one from 9000 to
      // 10000 is cut to 9000 to 9600.
      if (click.start() >= songEnd && songEnd > 0) {
        modified.push_back({click, "it starts after the end of the song; removed"});
        continue;
      }
      Click conformed = click;
      if (conformed.end() > songEnd && songEnd > 0) {
        conformed.SetStartEnd(conformed.start(), songEnd);
      }
      // The click is tried alone on the timeline, so that a reason found here belongs to this
      // click and not to another one.
      ChangeLogSequence<Click> one;
      one.push_back(conformed);
      const std::string reason = timeline.FindUnplayableReason(ticksPerQuarter, one);
      // The second call asks about the timeline without any edits: if the song is unplayable by
      // itself, the click is not to blame and is kept.
      if (!reason.empty() && timeline.FindUnplayableReason(ticksPerQuarter).empty()) {
        modified.push_back({click, reason + "; removed"});
        continue;
      }
      if (conformed.end() != click.end()) {
        // The list receives the click as it was before the change, so the original end can still
        // be shown.
        modified.push_back({click, "it ran past the end of the song; it now ends with the song"});
      }
      kept.push_back(std::move(conformed));
    }
    // Without a change the live vector is not touched, and pointers into it need no retired copy.
    if (modified.empty()) {
      continue;
    }
    // Whoever still points into the old events keeps them until ReleaseRetiredEvents.
    auto retired = std::make_shared<std::vector<Click>>(std::move(clicks.elements()));
    clicks.elements() = std::move(kept);
    log.RetainRetired(retired);
    m_modifiedClicks[number] = std::move(modified);
  }
}

Editor::~Editor() = default;

// Reads m_songNumber, so the caller must hold m_mutex. AddEvent and ChangeEvent call it with the
// complete click list as it would be after the edit, before they store anything, so a refusal
// leaves the log unchanged. A song that the show data does not know passes.
void Editor::CheckClicksPlayable_(const std::vector<Click>& clicks) const {
  const auto song = m_showData.GetSongs().find(m_songNumber);
  if (song == m_showData.GetSongs().end()) {
    return;
  }
  const TL::Timeline& timeline = song->second->GetTimeline();
  const uint16_t ticksPerQuarter = song->second->GetTicksPerQuarterNote();
  // A song that cannot be played without the edit is refused where it loads, not here.
  if (!timeline.FindUnplayableReason(ticksPerQuarter).empty()) {
    return;
  }
  ChangeLogSequence<Click> sequence;
  for (const Click& click : clicks) {
    sequence.push_back(click);
  }
  const std::string reason = timeline.FindUnplayableReason(ticksPerQuarter, sequence);
  if (!reason.empty()) {
    throw EditorError("Song " + m_songNumber + " cannot be played with this click: " + reason + ".");
  }
}

// --- song and log ---------------------------------------------------------------------

void Editor::SelectSongLogForEditing(const std::string& songNumber) {
  // The number is resolved before the lock is taken, so if the lookup throws, the earlier
  // selection remains. An empty number clears the selection. The song needs no log yet; AddEvent
  // creates one when required.
  const std::string actual = songNumber.empty() ? std::string() : m_showData.GetActualSongNumber(songNumber);
  std::lock_guard lock(m_mutex);
  m_songNumber = actual;
}

std::string Editor::GetSelectedSongNumber() const {
  std::lock_guard lock(m_mutex);
  return m_songNumber;
}

cmn::QARNVersion Editor::GetVersion() const {
  LogAccess access(LogAccess::Mode::Read);
  return access.Read().GetVersion();
}

bool Editor::ChangelogIsReadOnly() const {
  LogAccess access(LogAccess::Mode::Read);
  return IsReadOnly_(access.Read());
}

bool Editor::IsReadOnly_(const ChangeLog& log) const {
  // Either file alone is enough: a newer change log or newer show data makes the log read-only,
  // while an equal or older version leaves it editable.
  return log.GetFileVersion() > ChangeLog::current_file_version ||
         m_showData.GetFileVersion() > qarn_midi::ShowData::current_version;
}

void Editor::ThrowIfReadOnly_(const ChangeLog& log) const {
  if (IsReadOnly_(log)) {
    throw EditorError(
        "The change log is read-only: it or the show data was written by a newer version of the "
        "application.");
  }
}

// For edits that need an existing song log; SelectedSongLogOrNull_ serves the cases where a
// missing one is normal. Both read m_songNumber, so m_mutex must be held, and the result may be
// used only while the log is locked.
SongLog& Editor::SelectedSongLog_(ChangeLog& log) {
  if (m_songNumber.empty())
    throw EditorError("No song is selected for editing.");
  if (!log.HasSongLog(m_songNumber))
    throw EditorError("The change log has no edits for song " + m_songNumber + ".");
  return log.GetSongLog(m_songNumber);
}

const SongLog* Editor::SelectedSongLogOrNull_(const ChangeLog& log) const {
  if (m_songNumber.empty() || !log.HasSongLog(m_songNumber))
    return nullptr;
  return &log.GetSongLog(m_songNumber);
}

void Editor::Record_(std::vector<HistoryItem> items, int64_t updateTimeBefore, int64_t updateTimeAfter) {
  // A new edit ends the redo branch. With steps A, B, C and m_done at 1, recording D drops B and C
  // and leaves A, D with m_done at 2.
  m_steps.erase(m_steps.begin() + static_cast<std::ptrdiff_t>(m_done), m_steps.end());
  m_steps.push_back(Step{std::move(items), updateTimeBefore, updateTimeAfter});
  // Counts every step ever recorded, so it still rises when the list stays at its maximum length.
  ++m_recorded;
  if (m_steps.size() > kMaxSteps)
    m_steps.erase(m_steps.begin());
  // Set from the size after the trimming: the 501st step pushes out the oldest, and m_done stays
  // at 500.
  m_done = m_steps.size();
}

// --- events of the selected song -------------------------------------------------------

void Editor::AddEvent(const cmn::QarnEvent& event) {
  // The log is locked before m_mutex, as in every other method here that takes both. Taking them
  // the other way round in one place could make two threads wait for each other.
  LogAccess access(LogAccess::Mode::Write);
  ChangeLog& log = access.Write();
  std::lock_guard lock(m_mutex);
  ThrowIfReadOnly_(log);
  if (m_songNumber.empty())
    throw EditorError("No song is selected for editing.");
  auto stored = StoredForm(event);
  const SongLog* existing = SelectedSongLogOrNull_(log);
  // The id is filled in before the checks, so that their messages can name the event.
  if (stored->EventId().empty())
    stored->SetEventId(SuggestEventId_(log, stored->start(), stored->code()));
  CheckEvent(*stored);
  // Only the song's own events are searched, with an empty list for the effects: a show-wide
  // instance may have the same id.
  if (AnyEventHasId(existing, {}, stored->EventId())) {
    throw EditorError("Event id " + stored->EventId() + " is already used in song " + m_songNumber + ".");
  }

  HistoryItem item;
  item.action = HistoryItem::Action::AddEvent;
  item.code = stored->code();
  item.songNumber = m_songNumber;
  item.eventId = stored->EventId();
  item.description = Describe("Add", *stored);
  if (!existing) {
    // The song gets its log with this event; undo takes the log away again.
    SongLog song(m_songNumber, m_showData.GetSongData(m_songNumber).GetSongName());
    song.AddEvent(*stored);
    // The new song log is still a local object here, so a refused click leaves the change log
    // without it.
    CheckClicksPlayable_(song.GetClicks().elements());
    // sequenceBefore stays null on purpose: PrepareSequenceRestore reads a null snapshot as "the
    // song had no log" and removes the whole log on undo.
    WithSequence(song, stored->code(), [&](auto& sequence) { item.sequenceAfter = Snapshot(sequence); });
    const int64_t before = log.GetUpdateTime();
    log.SetSongLog(std::move(song));
    log.SetUpdateTime(Now());
    Record_({std::move(item)}, before, log.GetUpdateTime());
    return;
  }
  SongLog& song = log.GetSongLog(m_songNumber);
  WithSequence(song, stored->code(), [&](auto& sequence) {
    using T = typename std::remove_reference_t<decltype(sequence)>::value_type;
    item.sequenceBefore = Snapshot(sequence);
    // The insertion works on a copy, because inserting into the live vector could move its
    // elements and leave pointers to them dangling.
    std::vector<T> next = sequence.elements();
    T typed;
    static_cast<cmn::QarnEvent&>(typed) = *stored;
    // The new event goes behind those at the same tick: with events at 0, 480, 480 and 960, a new
    // one at 480 gets index 3.
    const size_t at = sequence.UpperBound(typed.order_tick());
    next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), std::move(typed));
    if constexpr (std::is_same_v<T, Click>) {
      // Must come before ReplaceElements, since an exception after it would leave an edit in the
      // log that has no history step.
      CheckClicksPlayable_(next);
    }
    ReplaceElements(log, sequence.elements(), std::move(next));
    item.sequenceAfter = Snapshot(sequence);
  });
  // The old time is read before the new one is written; undo puts it back.
  const int64_t before = log.GetUpdateTime();
  log.SetUpdateTime(Now());
  Record_({std::move(item)}, before, log.GetUpdateTime());
}

void Editor::DeleteEvent(const cmn::QarnEvent& event) {
  {
    // The block ends both locks before DeleteSoundEffect below takes them itself. Another thread
    // may change the log in between, which is why that method searches for the effect again.
    LogAccess access(LogAccess::Mode::Write);
    ChangeLog& log = access.Write();
    std::lock_guard lock(m_mutex);
    const SongLog* song = SelectedSongLogOrNull_(log);
    bool inSong = false;
    // An event object that lives in the show-wide list is never looked up in the song, even if the
    // song holds an event with the same id.
    if (song && !IsEffectOf(log.GetSoundEffects(), event)) {
      WithSequence(*song, event.code(),
                   [&](const auto& sequence) { inSong = FindIndex(sequence.elements(), event).has_value(); });
    }
    if (inSong) {
      ThrowIfReadOnly_(log);
      HistoryItem item;
      item.action = HistoryItem::Action::DeleteEvent;
      item.code = event.code();
      item.songNumber = m_songNumber;
      WithSequence(log.GetSongLog(m_songNumber), event.code(), [&](auto& sequence) {
        // The index exists: the lookup above succeeded, and the same locks have been held since.
        const size_t index = *FindIndex(sequence.elements(), event);
        item.eventId = sequence[index].EventId();
        item.description = Describe("Delete", sequence[index]);
        item.sequenceBefore = Snapshot(sequence);
        auto next = sequence.elements();
        next.erase(next.begin() + static_cast<std::ptrdiff_t>(index));
        // The caller's event may be an element of this very vector. It survives in the retired
        // storage, so the reference can still be used after the deletion.
        ReplaceElements(log, sequence.elements(), std::move(next));
        item.sequenceAfter = Snapshot(sequence);
      });
      const int64_t before = log.GetUpdateTime();
      log.SetUpdateTime(Now());
      Record_({std::move(item)}, before, log.GetUpdateTime());
      return;
    }
    // Only a sound effect can also be a show-wide instance; any other kind that is not in the song
    // is reported as missing.
    if (event.code() != codes::SFX) {
      throw EditorError(KindName(event.code()) + " " + event.EventId() + " is not in the change log of song " +
                        (m_songNumber.empty() ? std::string("(none selected)") : m_songNumber) + ".");
    }
  }
  // A sound-effect event that is no song's: a show-wide effect instance.
  DeleteSoundEffect(event);
}

namespace {

// Changes one event of the song's sequence of the event's code: `change` edits a copy,
// which is checked and then stored in place, or moved when its tick changes the order.
// Fills the item's snapshots; returns false when the change left the event as it was.
template <typename Change>
bool ChangeEvent(ChangeLog& log, SongLog& song, const cmn::QarnEvent& event, HistoryItem& item, Change&& change,
                 const std::function<void(const std::vector<Click>&)>& checkClicks) {
  bool changed = false;
  // Kept apart from `changed`: an event that is missing is an error, while one that the change
  // leaves equal is only a false result.
  bool found = false;
  WithSequence(song, event.code(), [&](auto& sequence) {
    using T = typename std::remove_reference_t<decltype(sequence)>::value_type;
    const auto index = FindIndex(sequence.elements(), event);
    if (!index)
      return;
    found = true;
    // The change is made on a copy, so an exception from the change or from a check leaves the
    // stored event as it was.
    T candidate = sequence[*index];
    change(static_cast<cmn::QarnEvent&>(candidate));
    // The stored event goes along so that an unchanged marker text over the limit is accepted.
    CheckEvent(candidate, &sequence[*index]);
    item.eventId = candidate.EventId();
    // abs_time is compared separately, so an event that is otherwise equal but sits at another
    // abs_time still counts as changed.
    if (static_cast<const cmn::QarnEvent&>(candidate) == sequence[*index] &&
        candidate.abs_time() == sequence[*index].abs_time())
      return;
    if constexpr (std::is_same_v<T, Click>) {
      std::vector<Click> next = sequence.elements();
      next[*index] = candidate;
      // The song is tried with all its clicks, the changed one included, before the live sequence
      // is touched.
      checkClicks(next);
    }
    changed = true;
    item.sequenceBefore = Snapshot(sequence);
    auto& elements = sequence.elements();
    const uint32_t tick = candidate.order_tick();
    // Compares only with the direct neighbours, and equal ticks are in order. With events at 0,
    // 480 and 960, moving the middle one to 900 keeps its place, but moving it to 1000 does not.
    // The first event has no left neighbour and the last has no right one.
    const bool keepsOrder = (*index == 0 || elements[*index - 1].order_tick() <= tick) &&
                            (*index + 1 == elements.size() || tick <= elements[*index + 1].order_tick());
    if (keepsOrder) {
      // Written into the same element, so pointers to this event stay valid and show the new
      // values at once.
      elements[*index] = std::move(candidate);
    } else {
      std::vector<T> next = elements;
      // The event is taken out first, so that the search for its new place does not meet its old
      // position. Moving 480 to 1000 in 0, 480, 960 leaves 0, 960, and the event is inserted at
      // index 2.
      next.erase(next.begin() + static_cast<std::ptrdiff_t>(*index));
      const auto at = std::upper_bound(next.begin(), next.end(), tick,
                                       [](uint32_t t, const T& element) { return t < element.order_tick(); });
      next.insert(at, std::move(candidate));
      ReplaceElements(log, elements, std::move(next));
    }
    item.sequenceAfter = Snapshot(sequence);
  });
  if (!found) {
    throw EditorError(KindName(event.code()) + " " + event.EventId() + " is not in the change log of song " +
                      song.GetSongNumber() + ".");
  }
  return changed;
}

}  // namespace

template <typename Change>
void Editor::EditEvent_(const char* verb, const cmn::QarnEvent& event, Change&& change) {
  // The common path of all the EditEvent methods: lock, refuse a read-only log, let ChangeEvent
  // apply the callable, then record one step. Each of those methods supplies only the callable
  // that sets its values.
  LogAccess access(LogAccess::Mode::Write);
  ChangeLog& log = access.Write();
  std::lock_guard lock(m_mutex);
  ThrowIfReadOnly_(log);
  SongLog& song = SelectedSongLog_(log);
  HistoryItem item;
  item.action = HistoryItem::Action::EditEvent;
  item.code = event.code();
  item.songNumber = m_songNumber;
  // An edit that changes nothing leaves no step, keeps the update time and does not discard the
  // redo steps.
  if (!ChangeEvent(log, song, event, item, change,
                   [this](const std::vector<Click>& clicks) { CheckClicksPlayable_(clicks); }))
    return;
  item.description = std::string(verb) + " " + KindName(item.code) + " " + item.eventId;
  const int64_t before = log.GetUpdateTime();
  log.SetUpdateTime(Now());
  Record_({std::move(item)}, before, log.GetUpdateTime());
}

void Editor::EditEventStartEndValues(const cmn::QarnEvent& event, uint32_t start, uint32_t end, bool adjustLeft,
                                     bool adjustRight) {
  EditEvent_("Move", event, [&](cmn::QarnEvent& e) {
    // An event without an end ignores both flags and the given end; only its start moves.
    if (!e.IsPairedEvent()) {
      e.SetStart(start);
      e.SetEnd(0);
      return;
    }
    // A single flag moves that side alone; both flags or neither take both values. For an event
    // from 480 to 960 and the values 240 and 1200, left alone gives 240 to 960, right alone 480 to
    // 1200, and both 240 to 1200.
    const uint32_t newStart = adjustRight && !adjustLeft ? e.start() : start;
    const uint32_t newEnd = adjustLeft && !adjustRight ? e.end() : end;
    e.SetStartEnd(newStart, newEnd);
  });
}

void Editor::EditEventStringValue(const cmn::QarnEvent& event, const std::string& value) {
  EditEvent_("Change", event, [&](cmn::QarnEvent& e) { e.SetValue(value); });
}

void Editor::EditEventIntValue(const cmn::QarnEvent& event, int value) {
  // The allowed range depends on the event's code and is checked in CheckEvent: 33 is refused for
  // a click, and -1 for a vamp, repeat, fermata or caesura.
  EditEvent_("Change", event, [&](cmn::QarnEvent& e) { e.SetIntValue(value); });
}

void Editor::EditEventFloatValue(const cmn::QarnEvent& event, double value) {
  EditEvent_("Change", event, [&](cmn::QarnEvent& e) { e.SetFloatValue(value); });
}

void Editor::EditEventSFXPropertyValues(const cmn::QarnEvent& event, const SfxProperties& properties) {
  // Refused here because CheckEvent looks at effect properties only for these two codes, so other
  // kinds would take them on unnoticed.
  if (event.code() != codes::SFX && event.code() != codes::SFX_AMBIENT)
    throw EditorError(KindName(event.code()) + " " + event.EventId() + " has no effect properties.");
  EditEvent_("Change", event, [&](cmn::QarnEvent& e) { e.SetSfxProperties(properties); });
}

void Editor::EditEventOscPropertyValues(const cmn::QarnEvent& event, const OscProperties& properties) {
  // As with effect properties, CheckEvent would not object to OSC properties on another kind of
  // event.
  if (event.code() != codes::OSC)
    throw EditorError(KindName(event.code()) + " " + event.EventId() + " has no OSC properties.");
  EditEvent_("Change", event, [&](cmn::QarnEvent& e) { e.SetOscProperties(properties); });
}

// --- show-wide sound-effect instances ----------------------------------------------------

void Editor::AddSoundEffect(const Sfx& effect) {
  LogAccess access(LogAccess::Mode::Write);
  ChangeLog& log = access.Write();
  std::lock_guard lock(m_mutex);
  ThrowIfReadOnly_(log);
  auto stored = std::make_shared<Sfx>();
  // Only the common event part is copied, into a new Sfx, in the stored form that song events get
  // as well.
  static_cast<cmn::QarnEvent&>(*stored) = *StoredForm(effect);
  if (stored->EventId().empty()) {
    const std::string suffix = NextSfxSuffix_(log);
    stored->SetEventId("sfx." + suffix);
    // Remembered even if the add fails below or is undone later, so this number is not given out a
    // second time by this editor.
    m_takenSfxSuffix = std::stoull(suffix);
  }
  CheckEvent(*stored);
  if (AnyEventHasId(nullptr, log.GetSoundEffects(), stored->EventId()))
    throw EditorError("Sound effect id " + stored->EventId() + " is already used.");
  HistoryItem item;
  item.action = HistoryItem::Action::AddSoundEffect;
  item.code = codes::SFX;
  item.eventId = stored->EventId();
  item.description = Describe("Add", *stored);
  // The history keeps this object, and the list gets a copy of its own below. Sharing one object
  // would let later property edits, which write in place, alter the history.
  item.effectAfter = stored;
  // The size before the append is the index the effect will have; a redo inserts it there again.
  item.effectIndex = log.GetSoundEffects().size();
  log.GetSoundEffects().push_back(std::make_unique<Sfx>(*stored));
  const int64_t before = log.GetUpdateTime();
  log.SetUpdateTime(Now());
  Record_({std::move(item)}, before, log.GetUpdateTime());
}

void Editor::DeleteSoundEffect(const cmn::QarnEvent& effect) {
  LogAccess access(LogAccess::Mode::Write);
  ChangeLog& log = access.Write();
  std::lock_guard lock(m_mutex);
  ThrowIfReadOnly_(log);
  auto& effects = log.GetSoundEffects();
  const auto index = FindEffect(effects, effect);
  if (!index)
    throw EditorError("Sound effect " + effect.EventId() + " is not in the change log.");
  HistoryItem item;
  item.action = HistoryItem::Action::DeleteSoundEffect;
  item.code = codes::SFX;
  // The id, the description and the snapshot are taken while the list still owns the instance;
  // after the move below, its slot holds a null pointer.
  item.eventId = effects[*index]->EventId();
  item.description = Describe("Delete", *effects[*index]);
  item.effectBefore = std::make_shared<const Sfx>(*effects[*index]);
  // Remembered so that undo can insert the effect at its former place in the list.
  item.effectIndex = *index;
  // Readers may still point at the instance: it moves to the retired storage.
  auto retired = std::make_shared<std::unique_ptr<Sfx>>();
  // Registered before the instance is moved out, so that a failure here leaves the list complete.
  log.RetainRetired(retired);
  *retired = std::move(effects[*index]);
  effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(*index));
  const int64_t before = log.GetUpdateTime();
  log.SetUpdateTime(Now());
  Record_({std::move(item)}, before, log.GetUpdateTime());
}

void Editor::EditSoundEffectSFXPropertyValues(const cmn::QarnEvent& effect, const SfxProperties& properties) {
  LogAccess access(LogAccess::Mode::Write);
  ChangeLog& log = access.Write();
  std::lock_guard lock(m_mutex);
  ThrowIfReadOnly_(log);
  // Called directly because the stored instance is changed in place and no candidate event goes
  // through CheckEvent.
  CheckSfxProperties(properties);
  auto& effects = log.GetSoundEffects();
  const auto index = FindEffect(effects, effect);
  if (!index)
    throw EditorError("Sound effect " + effect.EventId() + " is not in the change log.");
  Sfx& stored = *effects[*index];
  if (stored.sfx_properties() == properties)
    return;
  HistoryItem item;
  item.action = HistoryItem::Action::EditSoundEffect;
  item.code = codes::SFX;
  item.eventId = stored.EventId();
  item.description = Describe("Change", stored);
  item.effectBefore = std::make_shared<const Sfx>(stored);
  item.effectIndex = *index;
  // The instance keeps its address, so pointers to it see the new properties. The snapshots on
  // either side of this line are separate copies.
  stored.SetSfxProperties(properties);
  item.effectAfter = std::make_shared<const Sfx>(stored);
  const int64_t before = log.GetUpdateTime();
  log.SetUpdateTime(Now());
  Record_({std::move(item)}, before, log.GetUpdateTime());
}

std::string Editor::NextSfxSuffix_(const ChangeLog& log) const {
  // Starts from the highest number already handed out, then looks at all events of all songs and
  // at the show-wide list. Gaps are not filled: with sfx.2 and sfx.7 in use and nothing higher
  // handed out, the result is "8".
  uint64_t highest = m_takenSfxSuffix;
  for (const auto& [number, song] : log.GetSongLogs()) {
    song->ForEachSequence([&](const auto& sequence) {
      for (const auto& event : sequence)
        highest = std::max(highest, SfxSuffixOf(event.EventId()));
    });
  }
  for (const auto& effect : log.GetSoundEffects())
    highest = std::max(highest, SfxSuffixOf(effect->EventId()));
  return std::to_string(highest + 1);
}

std::string Editor::GetNextSfxEventIdSuffix() {
  // Read access is enough, since only m_takenSfxSuffix changes and m_mutex covers that.
  LogAccess access(LogAccess::Mode::Read);
  const ChangeLog& log = access.Read();
  std::lock_guard lock(m_mutex);
  const std::string suffix = NextSfxSuffix_(log);
  // Reserves the number: two calls in a row give, for example, 8 and then 9, even if no effect
  // with 8 was added.
  m_takenSfxSuffix = std::stoull(suffix);
  return suffix;
}

std::string Editor::PreviewNextSfxEventId() const {
  LogAccess access(LogAccess::Mode::Read);
  const ChangeLog& log = access.Read();
  std::lock_guard lock(m_mutex);
  // Returns the number alone, without the "sfx." prefix, and reserves nothing, so a repeated call
  // gives the same result while nothing else changes.
  return NextSfxSuffix_(log);
}

// --- song states -----------------------------------------------------------------------

void Editor::SetSongState(const std::string& songNumber, uint8_t state) {
  LogAccess access(LogAccess::Mode::Write);
  ChangeLog& log = access.Write();
  std::lock_guard lock(m_mutex);
  ThrowIfReadOnly_(log);
  // state_skip is the highest state, and the unsigned type rules out negative values.
  if (state > SongLog::state_skip)
    throw EditorError("Song state " + std::to_string(state) + " is not 0, 1 or 2.");
  // The song is the one named by the argument, whichever song is selected. Unlike AddEvent, this
  // method does not create a missing song log.
  if (!log.HasSongLog(songNumber))
    throw EditorError("The change log has no edits for song " + songNumber + ".");
  SongLog& song = log.GetSongLog(songNumber);
  if (song.GetState() == state)
    return;
  HistoryItem item;
  item.action = HistoryItem::Action::SetSongState;
  item.songNumber = songNumber;
  item.description = "Set the state of song " + songNumber;
  item.stateBefore = song.GetState();
  item.stateAfter = state;
  song.SetState(state);
  const int64_t before = log.GetUpdateTime();
  log.SetUpdateTime(Now());
  Record_({std::move(item)}, before, log.GetUpdateTime());
}

// --- networks and output paths -----------------------------------------------------------

void Editor::UpdateNetworks(const NetworkPathVectorT& networks) {
  LogAccess access(LogAccess::Mode::Write);
  ChangeLog& log = access.Write();
  std::lock_guard lock(m_mutex);
  ThrowIfReadOnly_(log);
  // The whole new list is checked before the first change, so one entry that is too long refuses
  // all of it.
  for (const auto& network : networks) {
    CheckText(network.Name(), "network name");
    CheckText(network.NetworkId(), "network id");
    CheckText(network.IpAddress(), "network address");
  }
  if (log.GetNetworks() == networks)
    return;
  HistoryItem item;
  item.action = HistoryItem::Action::UpdateNetworks;
  // Filed under the OSC code, so that GetAffectedCodes reports OSC events as touched by a network
  // change.
  item.code = codes::OSC;
  item.description = "Change OSC networks";
  // The list is recorded whole on both sides, because SetNetworks replaces it whole and undo does
  // the same.
  item.networksBefore = std::make_shared<const NetworkPathVectorT>(log.GetNetworks());
  item.networksAfter = std::make_shared<const NetworkPathVectorT>(networks);
  log.SetNetworks(networks);
  const int64_t before = log.GetUpdateTime();
  log.SetUpdateTime(Now());
  Record_({std::move(item)}, before, log.GetUpdateTime());
}

const ChangeLog::OutputPathMap& Editor::GetOutputPathMap() const {
  LogAccess access(LogAccess::Mode::Read);
  return access.Read().GetOutputPaths();
}

void Editor::SetOutputPath(const OutputPath& path) {
  LogAccess access(LogAccess::Mode::Write);
  ChangeLog& log = access.Write();
  std::lock_guard lock(m_mutex);
  ThrowIfReadOnly_(log);
  CheckText(path.Id(), "output path id");
  CheckText(path.Name(), "output path name");
  CheckText(path.DeviceId(), "output device id");
  CheckText(path.DeviceName(), "output device name");
  // Paths are stored by id: an unknown id adds an entry and a known one replaces it. Setting an
  // equal path again records nothing.
  const auto found = log.GetOutputPaths().find(path.Id());
  if (found != log.GetOutputPaths().end() && found->second == path)
    return;
  HistoryItem item;
  item.action = HistoryItem::Action::SetOutputPath;
  item.code = codes::SFX;
  item.eventId = path.Id();
  item.description = "Set output path " + path.Name();
  // The complete map is kept, not just this entry, since Apply_ compares the whole map before it
  // undoes the step.
  item.outputPathsBefore = std::make_shared<const ChangeLog::OutputPathMap>(log.GetOutputPaths());
  log.SetOutputPath(path);
  item.outputPathsAfter = std::make_shared<const ChangeLog::OutputPathMap>(log.GetOutputPaths());
  const int64_t before = log.GetUpdateTime();
  log.SetUpdateTime(Now());
  Record_({std::move(item)}, before, log.GetUpdateTime());
}

void Editor::DeleteOutputPath(const OutputPath& path) {
  LogAccess access(LogAccess::Mode::Write);
  ChangeLog& log = access.Write();
  std::lock_guard lock(m_mutex);
  ThrowIfReadOnly_(log);
  // Only the id of the argument matters, and an id that is not in the map is passed over without
  // an error or a step.
  if (log.GetOutputPaths().count(path.Id()) == 0)
    return;
  HistoryItem item;
  item.action = HistoryItem::Action::DeleteOutputPath;
  item.code = codes::SFX;
  item.eventId = path.Id();
  // The name comes from the stored entry, before it is deleted, as the caller's object may carry
  // another name.
  item.description = "Delete output path " + log.GetOutputPaths().at(path.Id()).Name();
  item.outputPathsBefore = std::make_shared<const ChangeLog::OutputPathMap>(log.GetOutputPaths());
  log.DeleteOutputPath(path.Id());
  item.outputPathsAfter = std::make_shared<const ChangeLog::OutputPathMap>(log.GetOutputPaths());
  const int64_t before = log.GetUpdateTime();
  log.SetUpdateTime(Now());
  Record_({std::move(item)}, before, log.GetUpdateTime());
}

// --- history ---------------------------------------------------------------------------

bool Editor::CanUndo() const {
  std::lock_guard lock(m_mutex);
  // m_done splits the list: steps before it are in effect and can be undone, steps from it onward
  // have been undone and can be redone. With 5 steps and m_done at 3, three can be undone and two
  // redone.
  return m_done > 0;
}

bool Editor::CanRedo() const {
  std::lock_guard lock(m_mutex);
  return m_done < m_steps.size();
}

std::vector<HistoryItem> Editor::Undo() { return Apply_(true); }
std::vector<HistoryItem> Editor::Redo() { return Apply_(false); }

namespace {

std::string StaleText(const HistoryItem& item) {
  return "The change log no longer holds what \"" + item.description +
         "\" left; it was changed outside the editor, so that step cannot be undone or redone.";
}

// Checks that the song's sequence of the item's code holds `expected` (no song log at all
// for a null `expected`), and returns a function that puts `target` there (removing
// the song log for a null `target`). Nothing changes until the function runs.
std::function<void()> PrepareSequenceRestore(ChangeLog& log, const qarn_midi::ShowData& show, const HistoryItem& item,
                                             const std::shared_ptr<const cmn::QARNSequence>& expected,
                                             const std::shared_ptr<const cmn::QARNSequence>& target) {
  const bool exists = log.HasSongLog(item.songNumber);
  // A null snapshot means that the song had no log on that side of the edit, as when AddEvent
  // created the log.
  if (!expected) {
    if (exists)
      throw EditorError(StaleText(item));
    // The returned function refers to the log and the show data, so it must run while Apply_ still
    // holds the lock. The item and the shared snapshot are captured by value.
    return [&log, &show, item, target] {
      SongLog song(item.songNumber, show.GetSongData(item.songNumber).GetSongName());
      WithSequence(song, item.code, [&](auto& sequence) {
        using Sequence = ChangeLogSequence<typename std::remove_reference_t<decltype(sequence)>::value_type>;
        // The snapshot was taken from the sequence of the same code, so the cast meets the right
        // type; a mismatch would throw std::bad_cast.
        sequence.elements() = dynamic_cast<const Sequence&>(*target).elements();
      });
      log.SetSongLog(std::move(song));
    };
  }
  if (!exists)
    throw EditorError(StaleText(item));
  SongLog& song = log.GetSongLog(item.songNumber);
  WithSequence(song, item.code, [&](auto& sequence) {
    using Sequence = ChangeLogSequence<typename std::remove_reference_t<decltype(sequence)>::value_type>;
    // The whole sequence of this kind is compared, so a single differing event in it refuses the
    // step. Other kinds of events in the song are not looked at.
    if (sequence.elements() != dynamic_cast<const Sequence&>(*expected).elements())
      throw EditorError(StaleText(item));
  });
  if (!target) {
    return [&log, item] {
      // Taken out of the map instead of erased, because erasing would destroy the song log and
      // every event that readers may still point at.
      auto node = log.GetSongLogs().extract(item.songNumber);
      log.RetainRetired(std::shared_ptr<SongLog>(std::move(node.mapped())));
    };
  }
  return [&log, &song, item, target] {
    WithSequence(song, item.code, [&](auto& sequence) {
      using Sequence = ChangeLogSequence<typename std::remove_reference_t<decltype(sequence)>::value_type>;
      ReplaceElements(log, sequence.elements(), dynamic_cast<const Sequence&>(*target).elements());
    });
  };
}

// The same for a show-wide effect instance: `expected` is what the list holds at the
// item's place (nothing: the id is in no instance), `target` what it is to hold.
std::function<void()> PrepareEffectRestore(ChangeLog& log, const HistoryItem& item,
                                           const std::shared_ptr<const Sfx>& expected,
                                           const std::shared_ptr<const Sfx>& target) {
  auto& effects = log.GetSoundEffects();
  std::optional<size_t> index;
  // The effect is found by its id, as its index may have shifted since the step was recorded.
  for (size_t i = 0; i < effects.size() && !index; ++i) {
    if (effects[i]->EventId() == item.eventId)
      index = i;
  }
  if (expected.get() == nullptr && index)
    throw EditorError(StaleText(item));
  if (expected && !index)
    throw EditorError(StaleText(item));
  if (!target) {
    // A null target always comes with a non-null `expected`, and the checks above have then made
    // sure that the index is set.
    return [&log, &effects, at = *index] {
      auto retired = std::make_shared<std::unique_ptr<Sfx>>();
      log.RetainRetired(retired);
      *retired = std::move(effects[at]);
      effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(at));
    };
  }
  if (!expected) {
    return [&effects, item, target] {
      // The list may be shorter now than when the step was recorded: a remembered index of 4 in a
      // list of 3 inserts at the end, index 3.
      const size_t at = std::min(item.effectIndex, effects.size());
      effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<Sfx>(*target));
    };
  }
  // Properties only: the instance keeps its address.
  return [&effects, at = *index, target] { effects[at]->SetSfxProperties(target->sfx_properties()); };
}

}  // namespace

std::vector<HistoryItem> Editor::Apply_(bool undo) {
  LogAccess access(LogAccess::Mode::Write);
  ChangeLog& log = access.Write();
  std::lock_guard lock(m_mutex);
  // An empty history has its own exception type, so callers can tell it from a refused edit.
  if (undo ? m_done == 0 : m_done == m_steps.size())
    throw EditorHistoryNoActionError(undo ? "There is no edit to undo." : "There is no edit to redo.");
  ThrowIfReadOnly_(log);
  // With m_done at 3, undo takes the step at index 2 and redo the one at index 3.
  const Step& step = m_steps[undo ? m_done - 1 : m_done];
  // Check every item first, so that a step is applied whole or not at all.
  std::vector<std::function<void()>> apply;
  auto items = step.items;
  // Undo goes through the items backwards, so that the last change made is the first one taken
  // back.
  if (undo)
    std::reverse(items.begin(), items.end());
  for (const auto& item : items) {
    using Action = HistoryItem::Action;
    switch (item.action) {
      case Action::AddEvent:
      case Action::DeleteEvent:
      case Action::EditEvent:
        // Undo expects the state after the edit and restores the one before it; redo swaps the
        // two. The other cases follow the same pattern.
        apply.push_back(PrepareSequenceRestore(log, m_showData, item, undo ? item.sequenceAfter : item.sequenceBefore,
                                               undo ? item.sequenceBefore : item.sequenceAfter));
        break;
      case Action::UpdateNetworks: {
        const auto& expected = undo ? item.networksAfter : item.networksBefore;
        if (log.GetNetworks() != *expected)
          throw EditorError(StaleText(item));
        apply.push_back([&log, target = undo ? item.networksBefore : item.networksAfter] { log.SetNetworks(*target); });
        break;
      }
      case Action::SetOutputPath:
      case Action::DeleteOutputPath: {
        const auto& expected = undo ? item.outputPathsAfter : item.outputPathsBefore;
        if (log.GetOutputPaths() != *expected)
          throw EditorError(StaleText(item));
        apply.push_back([&log, target = undo ? item.outputPathsBefore : item.outputPathsAfter] {
          // The ids are collected first, because deleting entries while looping over the same map
          // would invalidate the loop's position.
          std::vector<std::string> gone;
          for (const auto& entry : log.GetOutputPaths()) {
            if (target->count(entry.first) == 0)
              gone.push_back(entry.first);
          }
          for (const auto& id : gone)
            log.DeleteOutputPath(id);
          // Entries that are in the target are added or overwritten; together with the deletions
          // above, this makes the map equal to the snapshot.
          for (const auto& [id, path] : *target)
            log.SetOutputPath(path);
        });
        break;
      }
      case Action::AddSoundEffect:
      case Action::DeleteSoundEffect:
      case Action::EditSoundEffect:
        apply.push_back(PrepareEffectRestore(log, item, undo ? item.effectAfter : item.effectBefore,
                                             undo ? item.effectBefore : item.effectAfter));
        break;
      case Action::SetSongState: {
        if (!log.HasSongLog(item.songNumber) ||
            log.GetSongLog(item.songNumber).GetState() != (undo ? item.stateAfter : item.stateBefore))
          throw EditorError(StaleText(item));
        apply.push_back([&log, song = item.songNumber, target = undo ? item.stateBefore : item.stateAfter] {
          log.GetSongLog(song).SetState(target);
        });
        break;
      }
    }
  }
  // Reached only when every item has passed its check, so a stale item stops the step before the
  // log is touched.
  for (auto& change : apply)
    change();
  // The recorded time is used and not the current one, so undoing an edit also brings back the
  // update time from before it.
  log.SetUpdateTime(undo ? step.updateTimeBefore : step.updateTimeAfter);
  // The items are returned in the order they were recorded, for an undo too.
  std::vector<HistoryItem> result = step.items;
  if (undo)
    --m_done;
  else
    ++m_done;
  return result;
}

std::vector<unsigned char> Editor::GetEditedCodes() const {
  std::lock_guard lock(m_mutex);
  if (m_done == 0)
    throw EditorHistoryNoActionError("No edit has been made.");
  // Looks at the latest step still in effect, which after an undo is the one before the undone
  // step.
  return GetAffectedCodes(m_steps[m_done - 1].items);
}

std::vector<std::vector<HistoryItem>> Editor::GetUndoHistory() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::vector<HistoryItem>> history;
  // Oldest step first, so the last entry is the one the next Undo takes.
  for (size_t i = 0; i < m_done; ++i)
    history.push_back(m_steps[i].items);
  return history;
}

std::vector<std::vector<HistoryItem>> Editor::GetRedoHistory() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::vector<HistoryItem>> history;
  // The first entry is the one the next Redo applies.
  for (size_t i = m_done; i < m_steps.size(); ++i)
    history.push_back(m_steps[i].items);
  return history;
}

void Editor::TakeBackLastStep() {
  // Apply_ takes and releases both locks itself, so m_mutex is locked only afterwards.
  Apply_(true);
  std::lock_guard lock(m_mutex);
  // Unlike a plain undo, this leaves nothing to redo: the step just taken back goes, along with
  // any undone steps behind it.
  m_steps.erase(m_steps.begin() + static_cast<std::ptrdiff_t>(m_done), m_steps.end());
}

uint64_t Editor::GetRecordedStepCount() const {
  std::lock_guard lock(m_mutex);
  // Not lowered by undo, TakeBackLastStep or ClearHistory, so it is not the length of the history.
  return m_recorded;
}

void Editor::ClearHistory() {
  std::lock_guard lock(m_mutex);
  // Drops only the recorded steps; the edits themselves stay in the change log and can no longer
  // be undone.
  m_steps.clear();
  m_done = 0;
}

// --- event ids ----------------------------------------------------------------------------

std::string Editor::SuggestEventId_(const ChangeLog& log, uint32_t tick, unsigned char code) const {
  const std::string prefix = IdPrefix(code);
  const SongLog* song = SelectedSongLogOrNull_(log);
  // Numbering follows the position in the song: one more than the count of events of this kind at
  // or before the tick. With cuts at 0, 480 and 960, tick 500 suggests cut.3; if that id is taken,
  // the loop below goes on to cut.4.
  uint64_t n = 1;
  if (song) {
    WithSequence(*song, code, [&](const auto& sequence) { n += sequence.UpperBound(tick); });
  }
  std::string id = prefix + "." + std::to_string(n);
  // Show-wide effects are searched too, so a suggested id also differs from theirs.
  while (AnyEventHasId(song, log.GetSoundEffects(), id))
    id = prefix + "." + std::to_string(++n);
  return id;
}

std::string Editor::GetSuggestedEventIdAtTick(uint32_t tick, unsigned char code) const {
  LogAccess access(LogAccess::Mode::Read);
  const ChangeLog& log = access.Read();
  std::lock_guard lock(m_mutex);
  // Nothing is reserved: two calls without an edit in between give the same id.
  return SuggestEventId_(log, tick, code);
}

std::map<std::string, const cmn::QarnEvent*> Editor::GetEventsByEventId() const {
  LogAccess access(LogAccess::Mode::Read);
  const ChangeLog& log = access.Read();
  std::lock_guard lock(m_mutex);
  std::map<std::string, const cmn::QarnEvent*> events;
  if (const SongLog* song = SelectedSongLogOrNull_(log)) {
    song->ForEachSequence([&](const auto& sequence) {
      for (const auto& event : sequence)
        events.emplace(event.EventId(), &event);
    });
  }
  return events;
}

// --- bars and ticks -------------------------------------------------------------------------

std::string Editor::GetBarString(const std::string& songNumber, uint32_t tick) const {
  const qarn_midi::SongData& song = m_showData.GetSongData(songNumber);
  const TL::Timeline& timeline = song.GetTimeline();
  if (timeline.GetBarsBeats().empty())
    return {};
  // Named as the timeline names it: on the beats the song's click edits subdivide.
  std::vector<Click> clicks;
  // Works without a change log too. The lock is held only while the clicks are copied, and the
  // beats are worked out after it is released.
  if (HasActiveChangeLog()) {
    LogAccess access(LogAccess::Mode::Read);
    const ChangeLog& log = access.Read();
    if (log.HasSongLog(songNumber)) {
      for (const Click& click : log.GetSongLog(songNumber).GetClicks())
        clicks.push_back(click);
    }
  }
  // Without click edits the timeline's own beats are used directly, and nothing has to be
  // subdivided.
  if (clicks.empty()) {
    const auto& beats = timeline.GetBarsBeats();
    return TL::as_string(beats[beats.InForceIndex(tick)]);
  }
  const TL::TimelineSequence<TL::BarsBeats> beats =
      TL::SubdivideBarsBeats(timeline, clicks, song.GetTicksPerQuarterNote(), songNumber);
  return TL::as_string(beats[beats.InForceIndex(tick)]);
}

uint32_t Editor::GetBarTickIndex(const std::string& songNumber, const std::string& bar) const {
  // Uses the timeline's own beats, without click edits. The bar is compared as text and the first
  // match wins, so the result is the tick of the first beat listed for that bar.
  const auto& beats = m_showData.GetSongData(songNumber).GetTimeline().GetBarsBeats();
  for (const auto& beat : beats) {
    if (beat.bar_number() == bar)
      return beat.tick;
  }
  throw std::out_of_range("Song " + songNumber + " has no bar " + bar);
}

namespace {

// The cut that holds the tick (start <= tick < end), or null.
const Cut* CutHolding(const ChangeLogSequence<Cut>& cuts, uint32_t tick) {
  for (const auto& cut : cuts) {
    if (cut.start() <= tick && tick < cut.end())
      return &cut;
  }
  return nullptr;
}

}  // namespace

uint32_t Editor::GetTickIndexNotBoundedByExistingCut(uint32_t tick) const {
  LogAccess access(LogAccess::Mode::Read);
  const ChangeLog& log = access.Read();
  std::lock_guard lock(m_mutex);
  const SongLog* song = SelectedSongLogOrNull_(log);
  if (!song)
    return tick;
  // Each step moves forward past one cut, so there are at most as many as cuts.
  for (size_t i = 0; i <= song->GetCuts().size(); ++i) {
    const Cut* cut = CutHolding(song->GetCuts(), tick);
    if (!cut)
      break;
    // The end of a cut is outside it but may be the start of the next, so the search goes on. With
    // cuts from 480 to 960 and from 960 to 1440, tick 500 goes to 960 and then to 1440.
    tick = cut->end();
  }
  return tick;
}

uint32_t Editor::GetTickIndexNotBoundedByCutAndOneBeatBefore(uint32_t tick) const {
  LogAccess access(LogAccess::Mode::Read);
  const ChangeLog& log = access.Read();
  std::lock_guard lock(m_mutex);
  if (m_songNumber.empty())
    return tick;
  const auto& songData = m_showData.GetSongData(m_songNumber);
  const auto& beats = songData.GetTimeline().GetBarsBeats();
  const SongLog* song = SelectedSongLogOrNull_(log);
  const uint32_t songStart = songData.GetSongStartTickIndex();
  // Each step moves back by a beat or out of a cut, so the walk ends.
  for (size_t i = 0; i <= beats.size() + (song ? song->GetCuts().size() : 0); ++i) {
    // Finds the beat strictly before the tick, so even a tick that lies on a beat moves back by
    // one.
    const size_t below = beats.LowerBound(tick);
    // The song's start is the lower limit: with no earlier beat, or one before the start, the walk
    // ends there.
    if (below == 0 || beats[below - 1].tick < songStart)
      return songStart;
    tick = beats[below - 1].tick;
    const Cut* cut = song ? CutHolding(song->GetCuts(), tick) : nullptr;
    if (!cut)
      return tick;
    // Goes on from the start of the cut, so the next round looks for the beat before it. With
    // beats every 480 ticks and a cut from 960 to 1920, tick 1920 goes to 1440, which is cut, then
    // to 960, and ends at 480.
    tick = cut->start();
  }
  return songStart;
}

std::map<std::string, std::vector<ModifiedClick>> Editor::GetModifiedClickEdits() const {
  std::scoped_lock lock(m_mutex);
  // A copy, keyed by song number, with each click as it was before it was shortened or removed.
  return m_modifiedClicks;
}

void Editor::ReleaseRetiredEvents() {
  // Call this only when nobody uses event pointers from before earlier edits any more. The write
  // lock keeps out threads that are reading the log, but it knows nothing of pointers they have
  // kept.
  LogAccess access(LogAccess::Mode::Write);
  access.Write().ReleaseRetired();
}

}  // namespace CL
