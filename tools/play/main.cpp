// qarn-play SHOW_FOLDER [--song NUMBER] [--from BAR[:BEAT]] [--seconds S] [--fast] [--capture FILE] [--audio]
// qarn-play --help

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/play/audio_play.h"
#include "tools/play/play_session.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  qarn::play::PlayOptions options;
  try {
    // A bad command line arrives as an exception and ends with the usage on the error stream and
    // exit code 2.
    options = qarn::play::ParsePlayArguments(arguments);
  } catch (const std::exception& error) {
    std::cerr << "qarn-play: " << error.what() << "\n" << qarn::play::PlayUsage();
    return 2;
  }
  // Tested before the options are used, because parsing returns at --help without requiring a show
  // folder, so showFolder may be empty.
  if (options.help) {
    std::cout << qarn::play::PlayUsage();
    return 0;
  }
  if (options.audio)
    return qarn::play::RunAudioPlay(options, std::cout, std::cerr).exitCode;
  return qarn::play::RunPlay(options, std::cout, std::cerr).exitCode;
}
