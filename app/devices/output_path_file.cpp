/*
 * Translates between the JSON document of device bindings and a map keyed by path id. Reading
 * checks that the file exists, loads it under a size limit and parses it; each node's type is
 * tested before its content is used, and the first bad entry throws, so a caller never gets a
 * half-filled map. Writing builds the complete text in memory and then hands it to an atomic file
 * write. Only the path id and device id make the round trip, so names have to come from elsewhere.
 */
#include "app/devices/output_path_file.h"

#include "core/content_codec.h"
#include "kit/errors.h"
#include "kit/files.h"

#include "kit/json_tree.h"

#include <rapidjson/error/en.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qarn::devices {

namespace {

// "<code> <the reader's English text>", the code found from the text.
std::string ParseErrorText(const kit::JsonReadResult& read) {
  // RapidJSON has no error code for nesting depth, so this case gets a text of its own without a
  // number.
  if (read.tooDeep) {
    return "the document nests more than " + std::to_string(kit::kMaxJsonDepth) + " levels deep.";
  }
  // Tries each code up to the last one and compares texts by content. "The document is empty."
  // matches code 1 and becomes "1 The document is empty."; a text that matches no code is returned
  // without a number.
  for (int code = 0; code <= rapidjson::kParseErrorTermination; ++code) {
    if (read.error == rapidjson::GetParseError_En(static_cast<rapidjson::ParseErrorCode>(code))) {
      return std::to_string(code) + " " + read.error;
    }
  }
  return read.error;
}

// A JSON string: quotation mark, backslash and control characters escaped, other bytes
// as they are.
void AppendString(std::string& out, const std::string& text) {
  static const char* const kHex = "0123456789ABCDEF";
  out += '"';
  for (const char c : text) {
    // Plain char may be signed. Without this conversion, bytes of 0x80 and above could be
    // negative, pass the test for control characters below and be escaped instead of copied.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          // The two hex digits are the byte's high and low halves: 0x1F gives 1 and F after the
          // two fixed zeros.
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Marked as never returning, so the checks that call it need no else branch: the code after them
// runs only when the type is right.
[[noreturn]] void WrongType() {
  throw std::runtime_error("The output path config file has an entry of the wrong type.");
}

}  // namespace

CL::ChangeLog::OutputPathMap ParseOutputPathFile(std::string_view text) {
  const kit::JsonReadResult read = kit::ReadJson(text);
  if (!read.tree) {
    throw std::runtime_error("The output path config file has a parse error: " + ParseErrorText(read));
  }
  // The documented shape is checked before every read.
  const kit::JsonNode& document = *read.tree;
  if (document.type != kit::JsonNode::Type::Object) {
    WrongType();
  }
  const kit::JsonNode* paths = document.Find("outputpaths");
  if (paths == nullptr) {
    throw std::runtime_error(
        "The output path config file does not contain a field called \"outputpaths\" and cannot be read.");
  }
  if (paths->type != kit::JsonNode::Type::Array) {
    WrongType();
  }
  CL::ChangeLog::OutputPathMap result;
  // The last non-empty id read so far. It only serves the error text, to say where in the list the
  // entry without an id stands.
  std::string previousId;
  for (const kit::JsonNode& entry : paths->items) {
    if (entry.type != kit::JsonNode::Type::Object) {
      WrongType();
    }
    const kit::JsonNode* id = entry.Find("id");
    if (id == nullptr) {
      throw std::runtime_error(
          (previousId.empty() ? std::string("The first outputpath found ")
                              : "The outputpath after the outputpath with id " + previousId + " ") +
          " does not have an id. Failing.");
    }
    if (id->type != kit::JsonNode::Type::String) {
      WrongType();
    }
    // A reference into the parsed tree, valid because the tree lives until the function returns.
    const std::string& pathId = id->text;
    const kit::JsonNode* hwid = entry.Find("hwid");
    if (hwid == nullptr) {
      throw std::runtime_error((pathId.empty() ? std::string("The first outputpath found ")
                                               : "The outputpath with id " + pathId + " ") +
                               " does not have a hwid. Failing.");
    }
    if (hwid->type != kit::JsonNode::Type::String) {
      WrongType();
    }
    // When an id occurs twice, the later entry replaces the earlier one. An empty device id is
    // accepted.
    result[pathId] = CL::OutputPath(pathId, "", hwid->text, "");
    if (!pathId.empty()) {
      previousId = pathId;
    }
  }
  return result;
}

CL::ChangeLog::OutputPathMap ReadOutputPathFile(const std::string& path) {
  std::error_code missing;
  // The overload with an error code does not throw. If the status cannot be determined it returns
  // false, so that case is reported as a missing file too.
  if (!std::filesystem::exists(path, missing)) {
    throw std::runtime_error("The Output path config file " + path + " does not exist.");
  }
  // A device or a huge file in its place is refused before it is read.
  std::string text;
  try {
    text = kit::ReadWholeFile(path, kit::kMaxSettingsFileSize);
  } catch (const kit::IoError& error) {
    // Rethrown with the same message, so callers meet the same exception type as for parse errors.
    throw std::runtime_error(error.what());
  }
  return ParseOutputPathFile(text);
}

// No paths gives {"outputpaths":[]}, which ParseOutputPathFile reads back as an empty map.
std::string OutputPathFileText(const CL::ChangeLog::OutputPathMap& paths) {
  // Written by hand: the JSON library's writer buffer does pointer arithmetic on a null
  // pointer that the undefined-behaviour sanitizer reports.
  std::string text = "{\"outputpaths\":[";
  bool first = true;
  for (const auto& [id, path] : paths) {
    text += first ? "" : ",";
    first = false;
    text += "{\"id\":";
    AppendString(text, id);
    text += ",\"hwid\":";
    AppendString(text, path.DeviceId());
    text += "}";
  }
  text += "]}";
  return text;
}

void WriteOutputPathFile(const std::string& path, const CL::ChangeLog::OutputPathMap& paths) {
  // The text is finished before the writer is called, so a failure while building it leaves the
  // existing file as it was.
  core::WriteFileAtomically(path, OutputPathFileText(paths));
}

}  // namespace qarn::devices
