/*
 * Parses the bytes of a Standard MIDI File into a MidiFile, or throws a MidiFileError that tells
 * the byte position. One Reader walks the span with a single cursor: the header first, then chunk
 * after chunk, with each track chunk handed to ReadTrack. The cursor and the current track number
 * also feed the error texts. ReadMidiFileAt loads a file into memory, runs the same parser over it
 * and puts the path in front of its errors.
 */
#include "tools/midifile/midi_file_reader.h"

#include <fstream>
#include <limits>

#include "kit/format.h"

namespace qarn::midifile {
namespace {

// Tested before the buffer is allocated, since ReadMidiFileAt holds the whole file in memory. A
// file of exactly 67108864 bytes is still accepted.
constexpr std::uint64_t kMaxFileSize = 64ULL << 20;

// Holds a view of the bytes, not a copy, so the caller's buffer must outlive it. m_pos never
// passes the end of the span, which lets Remaining() subtract without wrapping.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  MidiFile Read() {
    MidiFile file;
    Expect("MThd", "the file does not begin with a MIDI header (\"MThd\")");
    const std::uint32_t headerLength = Read32("the header is cut short");
    if (headerLength < 6) {
      Fail(kit::format("the header is %u bytes long, at least 6 are needed", headerLength));
    }
    if (headerLength > Remaining()) {
      Fail("the header is cut short");
    }
    // A header may be longer than the six bytes used here. With a length of 8, the fields end at
    // byte 14 and the jump to headerEnd takes the first chunk from byte 16.
    const std::size_t headerEnd = m_pos + headerLength;
    file.format = Read16("the header is cut short");
    const std::uint16_t trackCount = Read16("the header is cut short");
    const std::uint16_t division = Read16("the header is cut short");
    m_pos = headerEnd;
    if (file.format > 1) {
      Fail(kit::format("format %u is not supported (only formats 0 and 1)", file.format));
    }
    if (trackCount == 0) {
      Fail("the header announces no tracks");
    }
    if (file.format == 0 && trackCount != 1) {
      Fail(kit::format("a format 0 file has one track, the header announces %u", trackCount));
    }
    if ((division & 0x8000) != 0) {
      Fail("SMPTE time division is not supported (ticks per quarter note are needed)");
    }
    if (division == 0) {
      Fail("the header gives 0 ticks per quarter note");
    }
    file.ticksPerQuarter = division;

    // Counts tracks, not chunks, so an unknown chunk in between does not use up the announced
    // number.
    while (file.tracks.size() < trackCount) {
      // Eight bytes are a chunk's id and length. The check also keeps the four-byte comparison
      // below inside the span.
      if (Remaining() < 8) {
        Fail(kit::format("the header announces %u tracks, the file holds %zu", trackCount, file.tracks.size()));
      }
      const std::size_t chunkStart = m_pos;
      const bool isTrack = std::equal(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                                      m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + 4), "MTrk");
      m_pos += 4;
      const std::uint32_t length = Read32("a chunk header is cut short");
      if (length > Remaining()) {
        Fail(kit::format("chunk at byte %zu announces %u bytes, only %zu remain (the file is cut short)", chunkStart,
                         length, Remaining()));
      }
      if (isTrack) {
        // Set only while ReadTrack runs, so Fail names the track for errors inside it and not for
        // errors in chunk headers.
        m_track = file.tracks.size() + 1;
        file.tracks.push_back(ReadTrack(m_pos + length));
        m_track = 0;
      }
      // Taken from the chunk's own length, not from where ReadTrack stopped, which may be an
      // end-of-track event ahead of the chunk's end.
      m_pos = chunkStart + 8 + length;  // unknown chunks are skipped
    }
    return file;
  }

 private:
  // Reads events up to `end`, the position just past the chunk. Each round takes a delta time,
  // then a status byte or the running status, then the data that status calls for. The
  // end-of-track event is not stored among the events; only its tick is kept, as endTick.
  MidiTrack ReadTrack(std::size_t end) {
    MidiTrack track;
    // Summed in 64 bits so that passing the 32-bit limit shows. One delta is at most 0x0FFFFFFF,
    // and the test after each addition stops the sum long before 64 bits could wrap.
    std::uint64_t tick = 0;
    std::uint8_t runningStatus = 0;
    while (m_pos < end) {
      tick += ReadVariable(end);
      if (tick > std::numeric_limits<std::uint32_t>::max()) {
        Fail("the event's tick is beyond 4294967295");
      }
      MidiEvent event;
      event.tick = static_cast<std::uint32_t>(tick);
      if (m_pos >= end) {
        Fail("the track ends inside an event");
      }
      std::uint8_t status = m_bytes[m_pos];
      if (status < 0x80) {
        // Zero can stand for "none yet" because a stored status is at least 0x80.
        if (runningStatus == 0) {
          Fail(kit::format("data byte 0x%02X without a status byte", status));
        }
        status = runningStatus;  // running status: the data bytes follow directly
      } else {
        ++m_pos;
      }
      event.status = status;
      if (status < 0xF0) {
        // Reached only for 0x80 to 0xEF, so a meta or system-exclusive event leaves the value as
        // it was.
        runningStatus = status;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
        // messages two. The low four bits are the channel: 0xC5 is masked to 0xC0 and takes one.
        const std::size_t count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        for (std::size_t i = 0; i < count; ++i) {
          if (m_pos >= end) {
            Fail("the track ends inside an event");
          }
          const std::uint8_t byte = m_bytes[m_pos];
          if (byte >= 0x80) {
            Fail(kit::format("status 0x%02X is followed by 0x%02X where a data byte belongs", status, byte));
          }
          event.data.push_back(byte);
          ++m_pos;
        }
      } else if (status == kStatusSysEx || status == kStatusSysExEscape) {
        event.data = ReadPayload(end);
      } else if (status == kStatusMeta) {
        if (m_pos >= end) {
          Fail("the track ends inside an event");
        }
        event.metaType = m_bytes[m_pos++];
        event.data = ReadPayload(end);
        // Comes before the end-of-track test, so an end-of-track event with a payload is refused
        // instead of ending the track.
        CheckMeta(event);
        if (event.metaType == kMetaEndOfTrack) {
          track.endTick = event.tick;
          return track;  // whatever follows inside the chunk is not part of the track
        }
      } else {
        Fail(kit::format("status byte 0x%02X does not belong in a MIDI file", status));
      }
      track.events.push_back(std::move(event));
    }
    // Without an end-of-track event the track ends at its last event, or at 0 when it has none.
    track.endTick = track.events.empty() ? 0 : track.events.back().tick;
    return track;
  }

  // The length rules must run first, because the range checks after them read fixed positions of
  // the data. Meta types without a rule, such as a marker, pass at any length.
  void CheckMeta(const MidiEvent& event) {
    struct Rule {
      std::uint8_t type;
      std::size_t length;
      const char* name;
    };
    static constexpr Rule rules[] = {
        {kMetaEndOfTrack, 0, "end-of-track"},    {kMetaTempo, 3, "tempo"}, {kMetaTimeSignature, 4, "time signature"},
        {kMetaKeySignature, 2, "key signature"}, {kMetaPort, 1, "port"},   {kMetaChannelPrefix, 1, "channel prefix"},
    };
    for (const auto& rule : rules) {
      if (rule.type == event.metaType && event.data.size() != rule.length) {
        Fail(kit::format("a %s event of %zu bytes (%zu expected)", rule.name, event.data.size(), rule.length));
      }
    }
    if (event.metaType == kMetaTempo && event.MicrosecondsPerQuarter() == 0) {
      Fail("a tempo of 0 microseconds per quarter note");
    }
    if (event.metaType == kMetaTimeSignature) {
      const TimeSignature meter = event.GetTimeSignature();
      // The denominator is a power of two: 3 means 8, and the largest accepted, 6, means 64.
      if (meter.numerator == 0 || meter.denominatorPower > 6) {
        Fail(kit::format("a time signature of %u/2^%u", meter.numerator, meter.denominatorPower));
      }
    }
    if (event.metaType == kMetaKeySignature) {
      const auto key = event.data;
      // The byte is signed, with flats below zero: 0xFD becomes -3, three flats.
      const auto sharps = static_cast<std::int8_t>(key[0]);
      if (sharps < -7 || sharps > 7 || key[1] > 1) {
        Fail(kit::format("a key signature of %d sharps, mode %u", sharps, key[1]));
      }
    }
    if (event.metaType == kMetaChannelPrefix && event.data[0] > 15) {
      Fail(kit::format("a channel prefix of %u", event.data[0]));
    }
  }

  // The announced length is compared with what is left of the track before the vector is made, so
  // a false length cannot cause a large allocation. ReadVariable never moves past `end`, so the
  // subtraction does not wrap.
  std::vector<std::uint8_t> ReadPayload(std::size_t end) {
    const std::uint32_t length = ReadVariable(end);
    if (length > end - m_pos) {
      Fail(kit::format("an event announces %u bytes, the track has %zu left", length, end - m_pos));
    }
    std::vector<std::uint8_t> payload(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                                      m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + length));
    m_pos += length;
    return payload;
  }

  // A variable-length quantity: at most four bytes of seven bits each.
  std::uint32_t ReadVariable(std::size_t end) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (m_pos >= end) {
        Fail("the track ends inside an event");
      }
      const std::uint8_t byte = m_bytes[m_pos++];
      // The highest group comes first: 0x81 0x00 gives 1, then 1 << 7 | 0, which is 128. Four
      // groups fill 28 bits, so no bit is shifted out.
      value = value << 7 | (byte & 0x7F);
      if ((byte & 0x80) == 0) {
        return value;
      }
    }
    Fail("a variable-length number longer than four bytes");
  }

  // Compares at the start of the span and not at m_pos, so it suits only the first read, while
  // m_pos is 0.
  void Expect(const char* id, const char* message) {
    if (Remaining() < 4 || !std::equal(m_bytes.begin(), m_bytes.begin() + 4, id)) {
      Fail(message);
    }
    m_pos += 4;
  }

  // Most significant byte first: 0x01 0xE0 gives 480.
  std::uint16_t Read16(const char* message) {
    if (Remaining() < 2) {
      Fail(message);
    }
    const auto value = static_cast<std::uint16_t>(m_bytes[m_pos] << 8 | m_bytes[m_pos + 1]);
    m_pos += 2;
    return value;
  }

  std::uint32_t Read32(const char* message) {
    if (Remaining() < 4) {
      Fail(message);
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      value = value << 8 | m_bytes[m_pos++];
    }
    return value;
  }

  std::size_t Remaining() const { return m_bytes.size() - m_pos; }

  // m_pos is where reading had got to, so for a value already taken in it is the byte after that
  // value. The final period is added here; messages come without one.
  [[noreturn]] void Fail(const std::string& what) const {
    if (m_track > 0) {
      throw MidiFileError(kit::format("track %zu, byte %zu: %s.", m_track, m_pos, what.c_str()));
    }
    throw MidiFileError(kit::format("byte %zu: %s.", m_pos, what.c_str()));
  }

  std::span<const std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
  std::size_t m_track = 0;  // 1-based while a track is read
};

}  // namespace

MidiFile ReadMidiFile(std::span<const std::uint8_t> bytes) { return Reader(bytes).Read(); }

MidiFile ReadMidiFileAt(const std::string& path) {
  // Opened at the end so that tellg gives the size; the seek to 0 below must come before the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    throw MidiFileError(kit::format("%s: the file cannot be opened.", path.c_str()));
  }
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, so the sign is tested before the cast, which would turn it into a
  // huge number.
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileSize) {
    throw MidiFileError(kit::format("%s: the file cannot be read or is larger than 64 MiB.", path.c_str()));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  // A file that shrank after tellg gives fewer bytes than asked for, and parsing would take the
  // zeros left in the buffer for content.
  if (in.gcount() != size) {
    throw MidiFileError(kit::format("%s: the file cannot be read.", path.c_str()));
  }
  // The parser does not know the path, so it is added here, as in "a.mid: track 1, byte 25: the
  // track ends inside an event."
  try {
    return ReadMidiFile(bytes);
  } catch (const MidiFileError& error) {
    throw MidiFileError(kit::format("%s: %s", path.c_str(), error.what()));
  }
}

}  // namespace qarn::midifile
