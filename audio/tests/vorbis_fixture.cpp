/*
 * Builds Ogg Vorbis test streams in memory and cuts them at page borders. Encoding pushes sine
 * samples through libvorbis into blocks, packets and then Ogg pages, whose bytes are appended to
 * one vector. The page functions work on those finished bytes alone: SplitOggPages walks the page
 * headers, and RemoveOggPage uses its offsets to leave one page out.
 */
#include "audio/tests/vorbis_fixture.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qarn_audio::test {
namespace {

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> EncodeSine(int channels, long sampleRateHz, long frames, float quality, int serial) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, sampleRateHz, quality) != 0) {
    // Only info has been set up at this point, so it is the only thing to release before throwing.
    vorbis_info_clear(&info);
    throw std::runtime_error("libvorbisenc refused the fixture's format");
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);

  std::vector<uint8_t> out;
  ogg_packet identification, commentPacket, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &codebooks);
  ogg_stream_packetin(&stream, &identification);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codebooks);
  ogg_page page;
  // Flushing forces the three header packets out even when they do not fill a page, so audio
  // starts on a fresh page, as Vorbis in Ogg requires.
  while (ogg_stream_flush(&stream, &page) != 0) {
    AppendPage(out, page);
  }

  constexpr long kChunk = 1024;
  const double pi = std::acos(-1.0);
  long written = 0;
  bool endOfStream = false;
  while (!endOfStream) {
    // 40000 frames go in as 39 chunks of 1024 and a last one of 64; after that the count is 0 and
    // the else branch ends the stream.
    const long count = std::min(kChunk, frames - written);
    if (count > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
      for (long i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
          // Channel 0 gets 440 Hz and channel 1 gets 550 Hz, so swapped or merged channels would
          // change the samples.
          const double hz = 440.0 * (1.0 + 0.25 * c);
          buffer[c][i] = static_cast<float>(
              0.5 * std::sin(2.0 * pi * hz * static_cast<double>(written + i) / static_cast<double>(sampleRateHz)));
        }
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(count));
      written += count;
    } else {
      // Zero samples tell libvorbis that the input is over. It then marks the last packet as end
      // of stream, and the page carrying that mark ends the outer loop.
      vorbis_analysis_wrote(&dsp, 0);
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          AppendPage(out, page);
          if (ogg_page_eos(&page) != 0) {
            endOfStream = true;
          }
        }
      }
    }
  }

  // Released in reverse order of setup; info goes last because the DSP state refers to it.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

std::vector<OggPage> SplitOggPages(const std::vector<uint8_t>& ogg) {
  std::vector<OggPage> pages;
  size_t offset = 0;
  // Expects pages back to back from the first byte, without searching for a page start. Fewer than
  // 27 bytes left cannot hold a fixed page header, so the walk ends.
  while (offset + 27 <= ogg.size()) {
    const size_t segments = ogg[offset + 26];
    size_t size = 27 + segments;
    if (offset + size > ogg.size()) {
      break;
    }
    // The segment table lists body lengths: two segments of 255 and 10 give 27 + 2 + 265 = 294
    // bytes.
    for (size_t i = 0; i < segments; ++i) {
      size += ogg[offset + 27 + i];
    }
    pages.push_back({offset, size});
    offset += size;
  }
  return pages;
}

std::vector<uint8_t> RemoveOggPage(const std::vector<uint8_t>& ogg, size_t index) {
  // Throws std::out_of_range if the stream has no such page. The pages that remain keep their
  // sequence numbers, so a reader sees a gap.
  const OggPage page = SplitOggPages(ogg).at(index);
  std::vector<uint8_t> out(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(page.offset));
  out.insert(out.end(), ogg.begin() + static_cast<std::ptrdiff_t>(page.offset + page.size), ogg.end());
  return out;
}

}  // namespace qarn_audio::test
