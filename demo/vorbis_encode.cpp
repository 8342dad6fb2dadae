/*
 * Turns float PCM into an in-memory Ogg Vorbis stream, and replaces files on disk by way of a
 * temporary sibling. Encoding pushes samples through libvorbis analysis into packets, and libogg
 * gathers these into pages that are appended to the result. The two functions share no state.
 */
#include "demo/vorbis_encode.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace qarn::demo {

std::vector<std::uint8_t> EncodeVorbis(const std::vector<const std::vector<float>*>& channels, long rate,
                                       float quality, int serial) {
  std::vector<std::uint8_t> bytes;
  const int count = static_cast<int>(channels.size());
  // The first channel sets the length; that many samples are read from every other channel too.
  const size_t frames = channels.empty() ? 0 : channels.front()->size();
  vorbis_info info;
  vorbis_info_init(&info);
  if (count == 0 || vorbis_encode_init_vbr(&info, count, rate, quality) != 0) {
    vorbis_info_clear(&info);
    throw std::runtime_error("the Vorbis encoder refused its settings");
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);
  ogg_packet header, commentHeader, codeHeader;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  ogg_page page;
  auto keepPage = [&] {
    bytes.insert(bytes.end(), page.header, page.header + page.header_len);
    bytes.insert(bytes.end(), page.body, page.body + page.body_len);
  };
  // Flushing forces the headers out even on a part-filled page, so audio starts on a fresh page as
  // Vorbis requires.
  while (ogg_stream_flush(&stream, &page) != 0)
    keepPage();
  size_t done = 0;
  bool ended = false;
  while (!ended) {
    const size_t chunk = std::min<size_t>(4096, frames - done);
    // Writing zero samples marks the end of input: 10000 frames go in as 4096, 4096, 1808, then 0.
    // The final page then carries the end-of-stream flag that stops the outer loop.
    if (chunk == 0) {
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
      for (int c = 0; c < count; ++c)
        std::copy_n(channels[static_cast<size_t>(c)]->begin() + static_cast<long>(done), chunk, buffer[c]);
      vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
      done += chunk;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          keepPage();
          if (ogg_page_eos(&page) != 0)
            ended = true;
        }
      }
    }
  }
  // Cleared in reverse order of setup, because the block refers to the dsp state and that to info.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return bytes;
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the check brings out write errors still hidden in the buffer; the destructor
    // would swallow them.
    out.flush();
    if (!out)
      throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace qarn::demo
