#include "app/devices/output_path_file.h"

#include "core/content_codec.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qarn::devices {

namespace {

[[noreturn]] void WrongType() {
  throw std::runtime_error("The output path config file has an entry of the wrong type.");
}

}  // namespace

CL::ChangeLog::OutputPathMap ParseOutputPathFile(std::string_view text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (document.HasParseError()) {
    throw std::runtime_error("The output path config file has a parse error: " +
                             std::to_string(static_cast<int>(document.GetParseError())) + " " +
                             rapidjson::GetParseError_En(document.GetParseError()));
  }
  // The documented shape is checked before every read: the JSON library's accessors
  // assume the type they are asked for.
  if (!document.IsObject()) {
    WrongType();
  }
  const auto paths = document.FindMember("outputpaths");
  if (paths == document.MemberEnd()) {
    throw std::runtime_error(
        "The output path config file does not contain a field called \"outputpaths\" and cannot be read.");
  }
  if (!paths->value.IsArray()) {
    WrongType();
  }
  CL::ChangeLog::OutputPathMap result;
  std::string previousId;
  for (const rapidjson::Value& entry : paths->value.GetArray()) {
    if (!entry.IsObject()) {
      WrongType();
    }
    const auto id = entry.FindMember("id");
    if (id == entry.MemberEnd()) {
      throw std::runtime_error(
          (previousId.empty() ? std::string("The first outputpath found ")
                              : "The outputpath after the outputpath with id " + previousId + " ") +
          " does not have an id. Failing.");
    }
    if (!id->value.IsString()) {
      WrongType();
    }
    const std::string pathId(id->value.GetString(), id->value.GetStringLength());
    const auto hwid = entry.FindMember("hwid");
    if (hwid == entry.MemberEnd()) {
      throw std::runtime_error((pathId.empty() ? std::string("The first outputpath found ")
                                               : "The outputpath with id " + pathId + " ") +
                               " does not have a hwid. Failing.");
    }
    if (!hwid->value.IsString()) {
      WrongType();
    }
    std::string device(hwid->value.GetString(), hwid->value.GetStringLength());
    result[pathId] = CL::OutputPath(pathId, "", std::move(device), "");
    if (!pathId.empty()) {
      previousId = pathId;
    }
  }
  return result;
}

CL::ChangeLog::OutputPathMap ReadOutputPathFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("The Output path config file " + path + " does not exist.");
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseOutputPathFile(text.str());
}

std::string OutputPathFileText(const CL::ChangeLog::OutputPathMap& paths) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("outputpaths");
  writer.StartArray();
  for (const auto& [id, path] : paths) {
    writer.StartObject();
    writer.Key("id");
    writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
    writer.Key("hwid");
    writer.String(path.DeviceId().data(), static_cast<rapidjson::SizeType>(path.DeviceId().size()));
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void WriteOutputPathFile(const std::string& path, const CL::ChangeLog::OutputPathMap& paths) {
  core::WriteFileAtomically(path, OutputPathFileText(paths));
}

}  // namespace qarn::devices
