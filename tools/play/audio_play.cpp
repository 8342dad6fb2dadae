/*
 * Plays a show's audio in real time through AudioInterface and reports why playback ended. After
 * starting the player, the calling thread looks at its state every 20 ms until the song ends or
 * changes, playback pauses, or the time is up. The run's settings live in a temporary folder that
 * is removed before the function returns.
 */
#include "tools/play/audio_play.h"

#include <stdlib.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "corvane/audio_interface.h"
#include "security/show_content_codec.h"

namespace qarn::play {

PlayResult RunAudioPlay(const PlayOptions& options, std::ostream& out, std::ostream& err) {
  PlayResult result;
  if (options.fast || options.capturePath) {
    err << "qarn-play: --fast and --capture apply to MIDI shows only\n";
    result.exitCode = 2;
    return result;
  }
  std::string settings = (std::filesystem::temp_directory_path() / "qarn-play-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs the string's writable buffer; afterwards
  // `settings` holds the folder's real path.
  if (mkdtemp(settings.data()) == nullptr) {
    err << "qarn-play: cannot make a settings folder\n";
    result.exitCode = 1;
    return result;
  }
  try {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
    AudioInterface audio(options.showFolder, settings, false);
    AudioPlayer& player = audio.GetAudioPlayer();
    if (options.song)
      audio.LoadSong(*options.song);
    if (options.fromBar && !audio.SeekToBar(*options.fromBar)) {
      err << "qarn-play: no bar " << *options.fromBar << "\n";
      result.exitCode = 2;
      std::filesystem::remove_all(settings);
      return result;
    }
    const std::string song = player.GetActiveSongNumberRef().Get();
    out << "song " << song << "\n";
    audio.Play();
    audio.ThrowIfThreadExceptions();
    // Without --seconds the limit is 24 hours. The cast turns fractional seconds into the clock's
    // own ticks.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(options.seconds.value_or(24 * 3600.0)));
    result.endReason = "time limit";
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // A change of song number counts as the end too, so a player that has gone on to another
      // song does not keep the run going.
      if (player.GetActiveSongNumberRef().Get() != song || player.IsStopped()) {
        result.endReason = "end of song";
        break;
      }
      if (player.GetPlayerState() == PlayerState::Paused) {
        result.endReason = "resting";
        break;
      }
    }
    audio.Stop();
    out << "end: " << result.endReason << "\n";
  } catch (const std::exception& error) {
    err << "qarn-play: " << error.what() << "\n";
    result.exitCode = 1;
  }
  std::filesystem::remove_all(settings);
  return result;
}

}  // namespace qarn::play
