/*
 * Turns an argument list into one of three jobs on a show folder: building it from a JSON
 * description, summarising it, or installing it into a data folder. RunShowBuild picks the
 * command, has SplitArguments part the switch from the positional arguments, and checks their
 * count before any work starts. A command line that is not understood leaves through Usage with
 * status 2, while an exception from the work itself becomes one line on the error stream and
 * status 1.
 */
#include "tools/showbuild/command_line.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "security/show_content_codec.h"
#include "tools/showbuild/show_builder.h"
#include "tools/showbuild/show_description.h"
#include "tools/showbuild/show_summary.h"

namespace qarn::showbuild {
namespace {

constexpr const char* kUsage =
    "usage: qarn-showbuild build DESCRIPTION.json OUTPUT_FOLDER [--encipher]\n"
    "       qarn-showbuild info SHOW_FOLDER [--json]\n"
    "       qarn-showbuild install SHOW_FOLDER [DATA_HOME] [--without-lock]\n";

// Returns the exit status as well as printing, so a caller can report and leave in one statement.
int Usage(std::ostream& err, const std::string& problem) {
  err << "qarn-showbuild: " << problem << "\n" << kUsage;
  return 2;
}

// Positional arguments and the one switch a subcommand allows.
bool SplitArguments(const std::vector<std::string>& args, const std::string& flag, std::vector<std::string>& positional,
                    bool& flagGiven, std::string& problem) {
  // Starts at 1 because args[0] is the command itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!flag.empty() && args[i] == flag) {
      flagGiven = true;
    } else if (args[i].size() > 1 && args[i].front() == '-') {
      // A lone "-" and an empty string count as positional. A folder whose name begins with a dash
      // has to be given as "./-name", since "--" does not end the options.
      problem = "unknown option " + args[i];
      return false;
    } else {
      positional.push_back(args[i]);
    }
  }
  return true;
}

// Where the program keeps its data: XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share.
std::string DefaultDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/')
    return xdg;
  const char* home = std::getenv("HOME");
  // RunShowBuild calls this inside its try block, so the throw ends in status 1 without the usage.
  if (home == nullptr || home[0] == '\0')
    throw ShowBuildError("neither XDG_DATA_HOME nor HOME is set; name the data folder");
  return std::string(home) + "/.local/share";
}

std::string FormatKeptLogsText(const InstallResult& installed) {
  if (installed.newerKeptLogs.empty())
    return {};
  // The program plays the newest log, so the description's new events would not be seen.
  std::string names;
  for (const std::string& name : installed.newerKeptLogs)
    names += (names.empty() ? "" : ", ") + name;
  const bool one = installed.newerKeptLogs.size() == 1;
  // The last entry is named as the one played, so newerKeptLogs must end with the newest log.
  return "Kept " + std::string(one ? "the change log " : "the change logs ") + names + " saved in " +
         installed.showFolder + ": " + (one ? "it is" : "they are") + " newer than the show description's " +
         installed.descriptionLog + ", and the program plays " + installed.newerKeptLogs.back() +
         ". To see the description's events, load " + installed.descriptionLog +
         " in the past-logs window (menu \"View Past Logs...\").\n";
}

}  // namespace

int RunShowBuild(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty())
    return Usage(err, "no command given");
  // Help is recognised only as the first argument; "build --help" is an unknown option and gives
  // status 2.
  if (args[0] == "-h" || args[0] == "--help") {
    out << kUsage;
    return 0;
  }
  const std::string& command = args[0];
  if (command != "build" && command != "info" && command != "install")
    return Usage(err, "unknown command " + command);

  std::vector<std::string> positional;
  bool flag = false;
  std::string problem;
  // Each command accepts just its own switch, so "info --encipher" is refused as an unknown
  // option.
  const std::string allowed = command == "build" ? "--encipher" : command == "info" ? "--json" : "--without-lock";
  if (!SplitArguments(args, allowed, positional, flag, problem)) {
    return Usage(err, problem);
  }
  const bool countOk = command == "build"  ? positional.size() == 2
                       : command == "info" ? positional.size() == 1
                                           : positional.size() == 1 || positional.size() == 2;
  if (!countOk)
    return Usage(err, command + ": wrong number of arguments");

  try {
    // Comes before every command because even a build reads its folder back for the summary. Plain
    // is passed for "build --encipher" too; that choice travels in BuildOptions.
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
    if (command == "build") {
      const ShowDescription description = ReadShowDescription(positional[0]);
      BuildOptions options;
      options.encipher = flag;
      const BuildResult built = BuildShowFolder(description, positional[1], options);
      out << "Built " << description.songs.size() << (description.songs.size() == 1 ? " song" : " songs") << " into "
          << positional[1] << (flag ? " (enciphered)" : "") << "\n";
      for (const std::string& notice : built.notices)
        out << notice << ".\n";
      // Ordinary MIDI files name their tracks "Melody 1" or "Drum": said here, a show
      // that would start silent is found before it is played.
      out << FormatMutedTracksText(SummarizeShowFolder(positional[1]));
    } else if (command == "install") {
      const std::string dataHome = positional.size() == 2 ? positional[1] : DefaultDataHome();
      InstallOptions options;
      options.withoutLock = flag;
      const InstallResult installed = InstallShow(positional[0], dataHome, options);
      for (const std::string& notice : installed.notices)
        out << notice << "\n";
      out << "Installed \"" << installed.showName << "\" of " << installed.customerName << " as the current show of "
          << dataHome << " (" << installed.showFolder << ")\n";
      out << FormatKeptLogsText(installed);
    } else {
      const auto songs = SummarizeShowFolder(positional[0]);
      out << (flag ? FormatSummaryJson(songs) : FormatSummaryText(songs));
    }
  } catch (const std::exception& error) {
    // Text already written to out stays there: if the summary after a build throws, "Built ..."
    // has been printed and the status is still 1.
    err << "qarn-showbuild: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace qarn::showbuild
