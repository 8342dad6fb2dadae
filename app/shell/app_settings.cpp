#include "app/shell/app_settings.h"

#include <QLocale>
#include <QStringDecoder>
#include <QStringList>
#include <QVariant>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "core/content_codec.h"
#include "core/keep_file.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/hex.h"
#include "kit/path.h"

namespace qarn {

namespace {

const QString kGeneralGroup = QStringLiteral("General");
const QString kDialogsGroup = QStringLiteral("Dialogs");
const QString kDefaultVolume = QStringLiteral("defaultVolume");
const QString kClickVolume = QStringLiteral("clickVolumeLinear");
const QString kOutputDevice = QStringLiteral("defaultOutputDeviceString");
const QString kMidiSource = QStringLiteral("currentMidiSourceName");

// Whether the bytes are UTF-8 text, as the file is written.
bool IsText(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  [[maybe_unused]] const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

// A key or group name as the Qt store writes it: letters, digits, '_', '-' and '.' as
// they are, '/' as '\', anything else as %XX or %UXXXX.
std::string EscapedKey(const QString& key) {
  std::string out;
  for (const QChar qch : key) {
    const char16_t ch = qch.unicode();
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' ||
        ch == '.') {
      out += static_cast<char>(ch);
    } else if (ch == '/') {
      out += '\\';
    } else if (ch <= 0xFF) {
      out += '%' + QByteArray::number(ch, 16).toUpper().rightJustified(2, '0').toStdString();
    } else {
      out += "%U" + QByteArray::number(ch, 16).toUpper().rightJustified(4, '0').toStdString();
    }
  }
  return out;
}

bool IsKeyText(std::string_view key) {
  if (key.empty())
    return false;
  for (const char ch : key) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                       ch == '-' || ch == '.' || ch == '%' || ch == '\\' || ch == ' ';
    if (!plain)
      return false;
  }
  return true;
}

// A value as the Qt store writes it: spaces around it dropped, quotes keeping what is in
// them, backslash escapes, and commas outside quotes between the texts of a list.
QStringList UnescapedTexts(std::string_view raw) {
  static constexpr std::pair<char, char16_t> kEscapes[] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                                           {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                                           {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
  QStringList texts;
  QString text;
  bool quoted = false;
  bool inQuotes = false;
  std::size_t i = 0;
  const auto skipSpaces = [&] {
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
      ++i;
  };
  // The spaces a text ends with are not its own unless quoted or escaped.
  qsizetype keep = 0;
  const auto chop = [&] {
    while (text.size() > keep && (text.back() == u' ' || text.back() == u'\t'))
      text.chop(1);
  };
  skipSpaces();
  while (i < raw.size()) {
    const char ch = raw[i];
    if (ch == '\\') {
      if (++i >= raw.size())
        break;
      const char code = raw[i++];
      bool named = false;
      for (const auto& [letter, value] : kEscapes) {
        if (code == letter) {
          text += QChar(value);
          named = true;
          break;
        }
      }
      if (!named && code == 'x') {
        char16_t value = 0;
        while (i < raw.size() && kit::HexDigitValue(raw[i]) >= 0)
          value = static_cast<char16_t>(value * 16 + kit::HexDigitValue(raw[i++]));
        text += QChar(value);
      } else if (!named && code >= '0' && code <= '7') {
        char16_t value = static_cast<char16_t>(code - '0');
        while (i < raw.size() && raw[i] >= '0' && raw[i] <= '7')
          value = static_cast<char16_t>(value * 8 + (raw[i++] - '0'));
        text += QChar(value);
      }
      keep = text.size();
    } else if (ch == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      keep = text.size();
      if (!inQuotes)
        skipSpaces();
    } else if (ch == ',' && !inQuotes) {
      if (!quoted)
        chop();
      texts.append(text);
      text.clear();
      keep = 0;
      quoted = false;
      ++i;
      skipSpaces();
    } else {
      std::size_t j = i + 1;
      while (j < raw.size() && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
        ++j;
      text += QString::fromUtf8(raw.data() + i, static_cast<qsizetype>(j - i));
      i = j;
    }
  }
  if (!quoted)
    chop();
  texts.append(text);
  return texts;
}

// A text as the Qt store writes it (the inverse of UnescapedTexts for one text).
std::string EscapedText(const QString& value) {
  const QString text = value.startsWith(u'@') ? QStringLiteral("@") + value : value;
  std::string out;
  bool needsQuotes = false;
  bool escapeNextIfHex = false;
  for (const QChar qch : text) {
    const char16_t ch = qch.unicode();
    if (ch == ';' || ch == ',' || ch == '=')
      needsQuotes = true;
    if (escapeNextIfHex && ch < 0x80 && kit::HexDigitValue(static_cast<char>(ch)) >= 0) {
      out += "\\x" + QByteArray::number(ch, 16).toStdString();
      continue;
    }
    escapeNextIfHex = false;
    switch (ch) {
      case '\0': out += "\\0"; escapeNextIfHex = true; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (ch <= 0x1F) {
          out += "\\x" + QByteArray::number(ch, 16).toStdString();
          escapeNextIfHex = true;
        } else {
          out += QString(qch).toUtf8().toStdString();
        }
    }
  }
  if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' ')))
    out = '"' + out + '"';
  return out;
}

// The one text of a value; none for a list, or a store's typed value, which no setting
// here holds.
std::optional<QString> SingleText(const QStringList& texts) {
  if (texts.size() != 1)
    return std::nullopt;
  const QString& text = texts.first();
  if (text.startsWith(QStringLiteral("@@")))
    return text.mid(1);
  if (text == QStringLiteral("@Invalid()"))
    return QString();
  if (text.startsWith(u'@'))
    return std::nullopt;
  return text;
}

std::optional<double> Number(const QStringList& texts) {
  const auto text = SingleText(texts);
  if (!text)
    return std::nullopt;
  bool ok = false;
  const double value = text->trimmed().toDouble(&ok);
  if (!ok)
    return std::nullopt;
  return value;
}

std::string NumberText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest).toStdString(); }

// A dialog's key among the changed ones.
QString DialogKey(const QString& key) { return kDialogsGroup + QStringLiteral("/") + key; }

bool TextIsTrue(const QString& text) { return QVariant(text).toBool(); }

// The value of a line: up to a ';' outside quotes, which starts a comment.
std::string_view ValueOfLine(std::string_view rest) {
  bool inQuotes = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\') {
      ++i;
    } else if (rest[i] == '"') {
      inQuotes = !inQuotes;
    } else if (rest[i] == ';' && !inQuotes) {
      return rest.substr(0, i);
    }
  }
  return rest;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

void Tell(const std::string& line) {
  kit::WriteLine("WARNING: " + line);
  notify::guiDispatcher.SendStatusNotice(line);
}

}  // namespace

AppSettings::AppSettings(std::unique_ptr<QSettings> settings) {
  if (!settings) {
    throw std::invalid_argument("AppSettings needs a settings store");
  }
  // Only its file: the store neither reads nor writes it from here on.
  m_path = settings->fileName().toStdString();
}

AppSettings::~AppSettings() = default;

AppSettings::FileForm AppSettings::ReadForm(const std::string& bytes) {
  FileForm form;
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
    form.damage = "it is empty";
    return form;
  }
  if (!IsText(bytes)) {
    form.damage = "it holds bytes that are not text";
    return form;
  }
  const auto damaged = [&](std::size_t number, const std::string& what) {
    if (form.damage.empty())
      form.damage = "line " + std::to_string(number) + " " + what;
  };
  QString group = kGeneralGroup;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool whole = end != std::string::npos;
    if (!whole)
      end = bytes.size();
    const std::string_view raw(bytes.data() + start, end - start);
    start = end + 1;
    ++number;
    if (!whole) {
      // Every line the store writes ends with a line end: one without is what was left
      // of a write cut short, and is not read.
      if (form.damage.empty())
        form.damage = "its last line is cut short";
      break;
    }
    const std::string_view line = Trimmed(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#')
      continue;
    if (line.front() == '[') {
      const std::string_view name = line.back() == ']' ? line.substr(1, line.size() - 2) : std::string_view();
      if (!IsKeyText(name)) {
        damaged(number, "is not a setting");
        continue;
      }
      group = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
      if (group != kGeneralGroup && group != kDialogsGroup)
        form.otherGroups.emplace_back(line);
      continue;
    }
    const std::size_t equals = line.find('=');
    const std::string_view key = equals == std::string_view::npos ? line : Trimmed(line.substr(0, equals));
    if (equals == std::string_view::npos || !IsKeyText(key)) {
      damaged(number, "is not a setting");
      continue;
    }
    const QStringList texts = UnescapedTexts(ValueOfLine(line.substr(equals + 1)));
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    if (group == kGeneralGroup) {
      std::optional<double>* number_ = name == kDefaultVolume ? &form.defaultVolume
                                       : name == kClickVolume ? &form.clickVolumeLinear
                                                              : nullptr;
      std::optional<QString>* text = name == kOutputDevice ? &form.defaultOutputDeviceString
                                     : name == kMidiSource ? &form.currentMidiSourceName
                                                           : nullptr;
      if (number_ != nullptr) {
        *number_ = Number(texts);
        if (!*number_) {
          damaged(number, "holds no number for " + name.toStdString());
          // As the store converts such a text (a value the caller clamps).
          *number_ = 0.0;
        }
      } else if (text != nullptr) {
        *text = SingleText(texts);
        if (!*text)
          damaged(number, "holds no name for " + name.toStdString());
      } else {
        form.otherGeneral.emplace_back(line);
      }
    } else if (group == kDialogsGroup) {
      form.dialogs[name] = texts.isEmpty() ? QString() : texts.first();
    } else {
      form.otherGroups.emplace_back(line);
    }
  }
  return form;
}

std::string AppSettings::WriteForm(const FileForm& form) {
  std::string text = "[" + kGeneralGroup.toStdString() + "]\n";
  if (form.defaultVolume)
    text += kDefaultVolume.toStdString() + "=" + NumberText(*form.defaultVolume) + "\n";
  if (form.defaultOutputDeviceString)
    text += kOutputDevice.toStdString() + "=" + EscapedText(*form.defaultOutputDeviceString) + "\n";
  if (form.clickVolumeLinear)
    text += kClickVolume.toStdString() + "=" + NumberText(*form.clickVolumeLinear) + "\n";
  if (form.currentMidiSourceName)
    text += kMidiSource.toStdString() + "=" + EscapedText(*form.currentMidiSourceName) + "\n";
  for (const std::string& line : form.otherGeneral)
    text += line + "\n";
  if (!form.dialogs.isEmpty()) {
    text += "\n[" + kDialogsGroup.toStdString() + "]\n";
    for (auto it = form.dialogs.constBegin(); it != form.dialogs.constEnd(); ++it)
      text += it.key().toStdString() + "=" + EscapedText(it.value()) + "\n";
  }
  for (const std::string& line : form.otherGroups)
    text += (line.front() == '[' ? "\n" : "") + line + "\n";
  return text;
}

std::shared_ptr<AppSettings> AppSettings::Open(const QString& path) {
  std::shared_ptr<AppSettings> settings(new AppSettings());
  settings->m_path = path.toStdString();
  settings->SettleStoreLeftovers_();
  FileForm form;
  if (settings->ReadNow_(form, "so the defaults are used") == Now::Read)
    settings->TellDamage_(form);
  return settings;
}

void AppSettings::SettleStoreLeftovers_() {
  // Only what the program's own whole-file writes leave goes, named with its writer, and
  // only once that writer is certainly gone: the rule every file the program writes whole
  // follows. Anything else beside the file, whatever its name ("general_settings.qarn.
  // backup", a store's "<name>.XXXXXX"), may be the user's and stays.
  const std::string folder = kit::path::dirname(m_path).empty() ? "." : kit::path::dirname(m_path);
  const qarn::core::KilledWritesSettled settled = qarn::core::SettleKilledWritesIn(folder, false);
  for (const std::string& line : settled.putBack)
    kit::WriteLine(line);
  for (const std::string& line : settled.log)
    kit::WriteLine(line);
}

AppSettings::Now AppSettings::ReadNow_(FileForm& form, const std::string& so) {
  if (m_refused)
    return Now::Refused;
  if (!qarn::core::PathExists(m_path))
    return Now::None;
  try {
    // Without waiting on a pipe, and never more than a settings file may hold.
    form = ReadForm(kit::ReadWholeFile(m_path, kit::kMaxSettingsFileSize));
    return Now::Read;
  } catch (const kit::IoError& error) {
    if (KeepTooLargeFile_(m_path, error.what(), so))
      return Now::None;
    m_refused = true;
    return Now::Refused;
  }
}

void AppSettings::TellDamage_(const FileForm& form) {
  if (form.damage.empty())
    return;
  const auto identity = qarn::core::IdentityOf(m_path);
  const std::string told = identity ? std::to_string(identity->inode) + ":" + std::to_string(identity->size) + ":" +
                                          std::to_string(identity->modifiedSeconds) + ":" +
                                          std::to_string(identity->modifiedNanoseconds) + ":" + form.damage
                                    : form.damage;
  if (told == m_damageTold)
    return;
  m_damageTold = told;
  Tell("The general settings file " + m_path + " cannot be read whole (" + form.damage +
       "); what it holds whole is used, and it is kept beside itself before a save replaces it.");
}

bool AppSettings::KeepTooLargeFile_(const std::string& path, const std::string& why, const std::string& so) {
  std::string line = "The general settings file " + path + " cannot be read (" + why + ")";
  struct stat info {};
  bool kept = false;
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    // Damaged past a settings file's size: kept aside whole, and the name left free for
    // this run's settings.
    try {
      const auto identity = qarn::core::IdentityOf(path);
      const std::string keptAs = qarn::core::KeepFileBeside(path, "unreadable");
      // Kept under a second name (or copied): the settings' own name goes, unless
      // another copy of the program wrote a new file there meanwhile.
      if (qarn::core::IdentityOf(path) == identity)
        ::unlink(path.c_str());
      line += ", " + so + "; it is kept as " + kit::path::basename(keptAs) + ".";
      kept = true;
    } catch (const kit::IoError& notKept) {
      line += std::string("; it cannot be kept (") + notKept.what() + "), so the general settings are not saved.";
    }
  } else {
    // A pipe, a device or a folder in its place: nobody's settings, and never replaced.
    line += "; the general settings are not saved, as something other than a file stands in its place.";
  }
  Tell(line);
  return kept;
}

void AppSettings::TakeUnchanged_(const FileForm& form) {
  const auto take = [&](const QString& key, auto& mine, const auto& saved) {
    if (saved && !m_changed.contains(key))
      mine = *saved;
  };
  take(kDefaultVolume, m_defaultVolume, form.defaultVolume);
  take(kClickVolume, m_clickVolumeLinear, form.clickVolumeLinear);
  take(kOutputDevice, m_defaultOutputDeviceString, form.defaultOutputDeviceString);
  take(kMidiSource, m_currentMidiSourceName, form.currentMidiSourceName);
  for (auto it = form.dialogs.constBegin(); it != form.dialogs.constEnd(); ++it) {
    if (!m_changed.contains(DialogKey(it.key())))
      m_dialogs[it.key()] = it.value();
  }
  // What a damaged file holds beyond the settings read here is not taken: it may be the
  // damage itself.
  if (form.damage.empty()) {
    m_otherGeneral = form.otherGeneral;
    m_otherGroups = form.otherGroups;
  }
}

bool AppSettings::load() {
  // The file as it is now: another copy of the program may have saved it since.
  FileForm form;
  if (ReadNow_(form, "so this copy's settings stay") == Now::Read) {
    TellDamage_(form);
    TakeUnchanged_(form);
  }
  return true;
}

void AppSettings::setDefaultVolume(double volume) {
  m_changed.insert(kDefaultVolume);
  m_defaultVolume = volume;
}

void AppSettings::setClickVolumeLinear(double volume) {
  m_changed.insert(kClickVolume);
  m_clickVolumeLinear = volume;
}

void AppSettings::setDefaultOutputDeviceString(const QString& id) {
  m_changed.insert(kOutputDevice);
  m_defaultOutputDeviceString = id;
}

void AppSettings::setCurrentMidiSourceName(const QString& name) {
  m_changed.insert(kMidiSource);
  m_currentMidiSourceName = name;
}

bool AppSettings::save() {
  if (m_changed.isEmpty())
    return true;
  // What another copy of the program saved since this one read the file stays, under
  // what was changed here.
  FileForm now;
  const Now found = ReadNow_(now, "so the settings of this run are saved in its place");
  if (found == Now::Refused)
    return false;  // said when it was found
  if (found == Now::Read) {
    if (!now.damage.empty()) {
      // Kept whole before this run's settings replace it; not kept, not replaced.
      try {
        const std::string kept = qarn::core::KeepFileBeside(m_path, "unreadable");
        Tell("The general settings file could not be read whole (" + now.damage + "); it is kept as " + kept + ".");
      } catch (const kit::IoError& error) {
        Tell("The general settings file could not be read whole (" + now.damage + ") and cannot be kept (" +
             error.what() + "), so the general settings are not saved.");
        return false;
      }
    }
    TakeUnchanged_(now);
  }
  FileForm mine;
  mine.defaultVolume = m_defaultVolume;
  mine.defaultOutputDeviceString = m_defaultOutputDeviceString;
  mine.clickVolumeLinear = m_clickVolumeLinear;
  mine.currentMidiSourceName = m_currentMidiSourceName;
  mine.dialogs = m_dialogs;
  mine.otherGeneral = m_otherGeneral;
  mine.otherGroups = m_otherGroups;
  qarn::core::TellBeforeSettingsWrite("general settings");
  try {
    // Whole, through a temporary file: a failed write leaves the old file whole.
    qarn::core::WriteFileAtomically(m_path, WriteForm(mine));
  } catch (const kit::IoError& error) {
    // Told once for each reason; what was set stays to be saved by the next save.
    if (m_saveFailureTold != error.what()) {
      m_saveFailureTold = error.what();
      Tell("The general settings cannot be saved: " + m_saveFailureTold);
    }
    return false;
  }
  m_saveFailureTold.clear();
  m_changed.clear();
  return true;
}

bool AppSettings::isDialogEnabled(const QString& dialogKey) const {
  const QString key = QString::fromStdString(EscapedKey(dialogKey));
  if (!m_changed.contains(DialogKey(key)) && !m_refused && qarn::core::PathExists(m_path)) {
    // The file as it is now, as the store read it.
    try {
      const FileForm form = ReadForm(kit::ReadWholeFile(m_path, kit::kMaxSettingsFileSize));
      if (const auto found = form.dialogs.constFind(key); found != form.dialogs.constEnd())
        return TextIsTrue(found.value());
    } catch (const kit::IoError&) {
      // Told where the file is read for the settings; what is held here answers.
    }
  }
  const auto found = m_dialogs.constFind(key);
  return found == m_dialogs.constEnd() || TextIsTrue(found.value());
}

void AppSettings::setDialogEnabled(const QString& dialogKey, bool enabled) {
  const QString key = QString::fromStdString(EscapedKey(dialogKey));
  m_changed.insert(DialogKey(key));
  m_dialogs[key] = enabled ? QStringLiteral("true") : QStringLiteral("false");
  if (!m_refused)
    save();  // a failure is told there
}

}  // namespace qarn
