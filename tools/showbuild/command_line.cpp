#include "tools/showbuild/command_line.h"

#include <exception>

#include "security/show_content_codec.h"
#include "tools/showbuild/show_builder.h"
#include "tools/showbuild/show_description.h"
#include "tools/showbuild/show_summary.h"

namespace qarn::showbuild {
namespace {

constexpr const char* kUsage =
    "usage: qarn-showbuild build DESCRIPTION.json OUTPUT_FOLDER [--encipher]\n"
    "       qarn-showbuild info SHOW_FOLDER [--json]\n";

int Usage(std::ostream& err, const std::string& problem) {
  err << "qarn-showbuild: " << problem << "\n" << kUsage;
  return 2;
}

// Positional arguments and the one switch a subcommand allows.
bool SplitArguments(const std::vector<std::string>& args, const std::string& flag, std::vector<std::string>& positional,
                    bool& flagGiven, std::string& problem) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == flag) {
      flagGiven = true;
    } else if (args[i].size() > 1 && args[i].front() == '-') {
      problem = "unknown option " + args[i];
      return false;
    } else {
      positional.push_back(args[i]);
    }
  }
  return true;
}

}  // namespace

int RunShowBuild(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty())
    return Usage(err, "no command given");
  if (args[0] == "-h" || args[0] == "--help") {
    out << kUsage;
    return 0;
  }
  const std::string& command = args[0];
  if (command != "build" && command != "info")
    return Usage(err, "unknown command " + command);

  std::vector<std::string> positional;
  bool flag = false;
  std::string problem;
  if (!SplitArguments(args, command == "build" ? "--encipher" : "--json", positional, flag, problem)) {
    return Usage(err, problem);
  }
  const std::size_t wanted = command == "build" ? 2 : 1;
  if (positional.size() != wanted)
    return Usage(err, command + ": wrong number of arguments");

  try {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
    if (command == "build") {
      const ShowDescription description = ReadShowDescription(positional[0]);
      BuildOptions options;
      options.encipher = flag;
      BuildShowFolder(description, positional[1], options);
      out << "Built " << description.songs.size() << (description.songs.size() == 1 ? " song" : " songs") << " into "
          << positional[1] << (flag ? " (enciphered)" : "") << "\n";
      // Ordinary MIDI files name their tracks "Melody 1" or "Drum": said here, a show
      // that would start silent is found before it is played.
      out << FormatMutedTracksText(SummarizeShowFolder(positional[1]));
    } else {
      const auto songs = SummarizeShowFolder(positional[0]);
      out << (flag ? FormatSummaryJson(songs) : FormatSummaryText(songs));
    }
  } catch (const std::exception& error) {
    err << "qarn-showbuild: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace qarn::showbuild
