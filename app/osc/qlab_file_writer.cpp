/*
 * Writes a JSON patch definition that describes OSC commands as parameters and conditional message
 * templates. write() refuses a missing interface, takes the first song number as a default, then
 * streams the document straight to the output through one pretty printer, so the calls must come
 * in document order. Condition tables name their parameters by member pointer; WriteCondition
 * walks a table depth first and calls those members, which end in writeParameter for the shared
 * object layout.
 */
#include "app/osc/qlab_file_writer.h"

#include "player_core/interface.h"

#include <stdexcept>

namespace {

using Writer = QLabFileWriter::JsonWriter;

void Key(Writer& w, const char* key) { w.Key(key); }
// The length is passed along, so text is not cut at an embedded null. Literals arrive as a
// temporary std::string that lives until the writer has put the characters out.
void String(Writer& w, const std::string& text) { w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size())); }

// The parameters the conditions below use, by the names the grammar gives them.
struct Parameters {
  // Default for the song number field; stays empty when the show has no songs.
  std::string firstSong;

  // The empty display name leaves the displayName key out. The parameter is hidden and serves to
  // fill {prefix} in the templates.
  void prefix(Writer& w) const { QLabFileWriter::writeParameter(w, "prefix", "", "string", "/qarn", true, {}, false); }
  void message(Writer& w) const {
    QLabFileWriter::writeParameter(w, "message", "Message", "menu", "song", false,
                                   {{"Song", "song"}, {"Event", "event"}, {"SFX", "sfx"}, {"General", "general"}},
                                   false);
  }
  void songAction(Writer& w) const {
    QLabFileWriter::writeParameter(
        w, "action", "Action", "menu", "play", false,
        {{"Play", "play"}, {"Fade Out", "fadeout"}, {"Fade To", "fadeto"}, {"Volume", "volume"}}, false);
  }
  void songNumber(Writer& w) const {
    QLabFileWriter::writeParameter(w, "songnumber", "Song Number", "string", firstSong, false, {}, false);
  }
  // Shares the key timevalue with fadeTime but is typed as string. The two sit in different
  // conditions, so no branch declares the key twice.
  void fadeTimeText(Writer& w) const {
    QLabFileWriter::writeParameter(w, "timevalue", "Fade Time (sec)", "string", "3.0", false, {}, false);
  }
  void targetLevel(Writer& w) const {
    QLabFileWriter::writeParameter(w, "dbvalue", "Target Volume (dB)", "scalar", "-6.0", false, {}, false);
  }
  void fadeTime(Writer& w) const {
    QLabFileWriter::writeParameter(w, "timevalue", "Fade Time (sec)", "scalar", "1.0", false, {}, false);
  }
  // Same key and default as targetLevel, but marked fadeable, which no other parameter here is.
  void volumeLevel(Writer& w) const {
    QLabFileWriter::writeParameter(w, "dbvalue", "Target Volume (dB)", "scalar", "-6.0", false, {}, true);
  }
  void eventId(Writer& w) const {
    QLabFileWriter::writeParameter(w, "eventid", "Target Event ID", "string", "", false, {}, false);
  }
  void eventAction(Writer& w) const {
    QLabFileWriter::writeParameter(w, "eventaction", "Action", "menu", "go", true, {{"Go", "go"}}, false);
  }
  void effectId(Writer& w) const {
    QLabFileWriter::writeParameter(w, "sfxid", "Target Sfx ID", "string", "", false, {}, false);
  }
  void effectAction(Writer& w) const {
    QLabFileWriter::writeParameter(w, "sfxaction", "Action", "menu", "play", false,
                                   {{"Play/Fade In", "play"}, {"Stop/Fade Out", "stop"}, {"Fade To", "fadeto"}},
                                   false);
  }
  // Reuses the key action from songAction. The two are declared under different message values,
  // and the nested predicates on action sit below the message they belong to.
  void generalAction(Writer& w) const {
    QLabFileWriter::writeParameter(
        w, "action", "Action", "menu", "advance", false,
        {{"Advance", "advance"}, {"Pause", "pause"}, {"Stop", "stop"}, {"Custom", "customcmd"}}, false);
  }
  void customCommand(Writer& w) const {
    QLabFileWriter::writeParameter(w, "custommsg", "Custom Command", "string", "", false, {}, false);
  }
};

using ParameterWriter = void (Parameters::*)(Writer&) const;

// One node of the condition tree. The two texts are borrowed pointers, given as string literals
// here. The parameter list holds member pointers, so a table can be built without naming a
// Parameters object; WriteCondition binds them to one.
struct Condition {
  const char* predicate;
  const char* templ;
  std::vector<ParameterWriter> parameters;
  // A vector of the still incomplete Condition is allowed as a member since C++17.
  std::vector<Condition> conditions;
};

// Recurses into nested conditions inside the parent's object. Empty lists leave their key out: the
// pause entry, with neither parameters nor conditions, comes out as predicate and template alone.
void WriteCondition(Writer& w, const Parameters& p, const Condition& c) {
  w.StartObject();
  Key(w, "predicate");
  String(w, c.predicate);
  Key(w, "template");
  String(w, c.templ);
  if (!c.parameters.empty()) {
    Key(w, "parameters");
    w.StartArray();
    for (ParameterWriter parameter : c.parameters) {
      (p.*parameter)(w);
    }
    w.EndArray();
  }
  if (!c.conditions.empty()) {
    Key(w, "conditions");
    w.StartArray();
    for (const Condition& nested : c.conditions) {
      WriteCondition(w, p, nested);
    }
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace

std::string QLabFileWriter::fileName() { return "qlab_network_patch_definition.qlabnetwork"; }

void QLabFileWriter::writeParameter(JsonWriter& w, const std::string& key, const std::string& displayName,
                                    const std::string& type, const std::string& defaultValue, bool hidden,
                                    const std::vector<QLabParameterValue>& values, bool fadeable) {
  w.StartObject();
  Key(w, "key");
  String(w, key);
  Key(w, "type");
  String(w, type);
  if (!displayName.empty()) {
    Key(w, "displayName");
    String(w, displayName);
  }
  Key(w, "hidden");
  w.Bool(hidden);
  // Defaults are JSON strings whatever the type says, so a scalar's -6.0 is written in quotes.
  Key(w, "defaultValue");
  String(w, defaultValue);
  if (type == "string") {
    Key(w, "width");
    w.Int(125);
  }
  if (!values.empty()) {
    Key(w, "values");
    w.StartArray();
    for (const QLabParameterValue& value : values) {
      w.StartObject();
      // The first string inside an object becomes its member name, so this pair gives {"Fade Out":
      // "fadeout"}; the label has to come first.
      String(w, value.label);
      String(w, value.value);
      w.EndObject();
    }
    w.EndArray();
  }
  Key(w, "fadeable");
  w.Bool(fadeable);
  w.EndObject();
}

void QLabFileWriter::write(std::ostream& out) const {
  // Checked before the first byte goes out, so the throw leaves the stream untouched.
  if (!m_player) {
    throw std::runtime_error("QLab File Writer has no data to write.");
  }
  Parameters p;
  const auto songs = m_player->GetSongNamesBySongNumber();
  if (!songs.empty()) {
    p.firstSong = songs.begin()->first;
  }

  rapidjson::OStreamWrapper stream(out);
  JsonWriter w(stream);
  w.SetIndent(' ', 4);
  w.StartObject();
  Key(w, "identifier");
  // The identifier contains the file name, so changing fileName() changes the identifier too.
  String(w, "com.qarnstudio." + fileName());
  Key(w, "displayName");
  String(w, "QARN Software");
  Key(w, "api");
  w.Int(1);
  Key(w, "messageType");
  String(w, "OSC");
  Key(w, "network");
  w.StartArray();
  w.StartObject();
  Key(w, "transport");
  String(w, "UDP");
  Key(w, "defaultPort");
  w.Int(55036);
  Key(w, "canEditPort");
  w.Bool(true);
  w.EndObject();
  w.EndArray();

  Key(w, "parameters");
  w.StartArray();
  p.prefix(w);
  p.message(w);
  w.EndArray();

  // A fade needs a template of its own, since the general sfx template ends at the action and has
  // no place for arguments. With id door and the defaults it spells /qarn/sfx/door/fadeto -6.0
  // 1.0.
  const Condition fadeTo{"sfxaction == 'fadeto'", "{prefix}/{message}/{sfxid}/fadeto {dbvalue} {timevalue}",
                         {&Parameters::targetLevel, &Parameters::fadeTime}, {}};
  // Quoted values in the predicates must match the menu values in Parameters, or the entry never
  // applies. A {name} in a template must be the key of a parameter declared at the top level or on
  // the way down to it. Song number 12 with action play spells /qarn/song/12/play.
  const std::vector<Condition> conditions = {
      {"message == 'song'",
       "{prefix}/{action}",
       {&Parameters::songAction},
       {{"action == 'play'", "{prefix}/song/{songnumber}/{action}", {&Parameters::songNumber}, {}},
        {"action == 'fadeout'", "{prefix}/{action} {timevalue}", {&Parameters::fadeTimeText}, {}},
        {"action == 'fadeto'", "{prefix}/{action} {dbvalue} {timevalue}",
         {&Parameters::targetLevel, &Parameters::fadeTime}, {}},
        {"action == 'volume'", "{prefix}/volume {dbvalue}", {&Parameters::volumeLevel}, {}}}},
      {"message == 'event'",
       "{prefix}/{message}/{eventid}/{eventaction}",
       {&Parameters::eventId, &Parameters::eventAction},
       {}},
      {"message == 'sfx'",
       "{prefix}/{message}/{sfxid}/{sfxaction}",
       {&Parameters::effectId, &Parameters::effectAction},
       {fadeTo}},
      {"message == 'general'",
       "{prefix}/{action}",
       {&Parameters::generalAction},
       {{"action == 'pause'", "{prefix}/{action}", {}, {}},
        {"action == 'customcmd'", "{prefix}/{custommsg}", {&Parameters::customCommand}, {}}}},
  };
  Key(w, "conditions");
  w.StartArray();
  for (const Condition& c : conditions) {
    WriteCondition(w, p, c);
  }
  w.EndArray();
  w.EndObject();
  out.flush();
}
