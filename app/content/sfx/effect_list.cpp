/*
 * Reads the names and ids of the installed sound effects from a JSON manifest. Each public
 * function loads the manifest afresh through ReadManifest, checks that the lists it needs are
 * there, and has AppendEntries collect the name and id pairs. They differ in which lists they
 * require and in the order of the result. A manifest that is absent raises NoEffectManifest, while
 * one that cannot be used raises a runtime_error with a message.
 */
#include "app/content/sfx/effect_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "kit/errors.h"
#include "kit/files.h"
#include "sfx/sfx_manifest.h"

namespace qarn::qt {
namespace {

QJsonObject ReadManifest() {
  const std::filesystem::path folder = qarn::sfx::SfxManifest::InstalledEffectFolder();
  if (folder.empty()) {
    throw NoEffectManifest();
  }
  const std::string path = (folder / "manifest.json").string();
  std::error_code error;
  // If the check itself fails, `error` is set and the code goes on, so the read below reports the
  // real reason instead of an absent manifest.
  if (!std::filesystem::exists(path, error) && !error) {
    throw NoEffectManifest();
  }
  // A pipe, a device or an oversized file in the manifest's place is refused with a line
  // naming it, before anything is read and without waiting on it.
  std::string text;
  try {
    text = kit::ReadWholeFile(path, kit::kMaxEffectManifestSize);
  } catch (const kit::IoError& error) {
    throw std::runtime_error(error.what());
  }
  // fromRawData does not copy, so `text` must outlive the parsing; the finished document no longer
  // needs it.
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
  if (document.isNull()) {
    throw std::runtime_error("Error parsing sound effects manifest");
  }
  // A top level that is not an object gives an empty one here, which then fails the metadata test.
  const QJsonObject top = document.object();
  if (!top.contains(QLatin1String("metadata"))) {
    throw std::runtime_error("No metadata available for sound effects");
  }
  return top;
}

// A missing or non-array value counts as an empty array and adds nothing. An element without a
// name or id is still added, with an empty string in its place.
void AppendEntries(const QJsonValue& array, std::vector<EffectEntry>& out) {
  for (const QJsonValue& element : array.toArray()) {
    const QJsonObject entry = element.toObject();
    out.emplace_back(entry.value(QLatin1String("name")).toString(), entry.value(QLatin1String("id")).toString());
  }
}

}  // namespace

std::vector<EffectEntry> ReadAllEffects() {
  const QJsonObject top = ReadManifest();
  if (!top.contains(QLatin1String("sfx"))) {
    throw std::runtime_error("No sound effects available");
  }
  std::vector<EffectEntry> entries;
  AppendEntries(top.value(QLatin1String("sfx")), entries);
  // The ambient list is optional here: if absent, the result holds the "sfx" entries alone.
  AppendEntries(top.value(QLatin1String("ambient")), entries);
  return entries;
}

std::vector<EffectEntry> ReadAmbientEffects() {
  const QJsonObject top = ReadManifest();
  if (!top.contains(QLatin1String("ambient"))) {
    throw std::runtime_error("No ambient effects available");
  }
  std::vector<EffectEntry> entries;
  AppendEntries(top.value(QLatin1String("ambient")), entries);
  return entries;
}

std::vector<EffectEntry> ReadEffectsByName() {
  const QJsonObject top = ReadManifest();
  if (!top.contains(QLatin1String("ambient")) || !top.contains(QLatin1String("sfx"))) {
    throw std::runtime_error("No ambient effects available");
  }
  std::vector<EffectEntry> entries;
  // Ambient entries go in first, and the stable sort keeps that order for equal names, so an
  // ambient effect comes before a "sfx" one of the same name.
  AppendEntries(top.value(QLatin1String("ambient")), entries);
  AppendEntries(top.value(QLatin1String("sfx")), entries);
  // QString's operator< compares UTF-16 code units: "Zebra" before "apple".
  std::stable_sort(entries.begin(), entries.end(),
                   [](const EffectEntry& a, const EffectEntry& b) { return a.first < b.first; });
  return entries;
}

}  // namespace qarn::qt
