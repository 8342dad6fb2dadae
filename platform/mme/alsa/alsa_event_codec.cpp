/*
 * Translates between short MIDI messages and ALSA sequencer events, with one stateless function
 * for each direction. The encoder sorts channel messages by the upper half of the status byte and
 * then system messages by the whole byte; the decoder goes by the event's type. Data bytes are cut
 * to seven bits both ways. Pitch bend and song position are fourteen-bit values that travel as two
 * data bytes, low seven bits first.
 */
#include "platform/mme/alsa/alsa_event_codec.h"

namespace qarn::mme::alsa {

namespace {

// MIDI counts pitch bend from 0 to 16383 with 8192 at rest, while ALSA uses -8192 to 8191 around
// 0.
constexpr int kPitchBendCentre = 8192;

// Masks rather than clamps: 130 becomes 2, not 127.
std::uint8_t Low7(int value) { return static_cast<std::uint8_t>(value & 0x7F); }

}  // namespace

// Writes just the type, the data and the length flags, so the caller clears the event first. After
// a false return the event may be partly changed and must not be sent.
bool EncodeShortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, snd_seq_event_t& event) {
  // Running status is not resolved here; each message has to bring its own status byte.
  if (status < 0x80) {
    return false;
  }
  data1 &= 0x7F;
  data2 &= 0x7F;
  const std::uint8_t channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80:
      snd_seq_ev_set_noteoff(&event, channel, data1, data2);
      return true;
    case 0x90:
      snd_seq_ev_set_noteon(&event, channel, data1, data2);
      return true;
    case 0xA0:
      snd_seq_ev_set_keypress(&event, channel, data1, data2);
      return true;
    case 0xB0:
      snd_seq_ev_set_controller(&event, channel, data1, data2);
      return true;
    case 0xC0:
      snd_seq_ev_set_pgmchange(&event, channel, data1);
      return true;
    case 0xD0:
      snd_seq_ev_set_chanpress(&event, channel, data1);
      return true;
    case 0xE0:
      // The shift binds before the OR. Data bytes 0x00 and 0x40 give 8192 and so a bend of 0; 0x7F
      // and 0x7F give 16383 and so 8191.
      snd_seq_ev_set_pitchbend(&event, channel, (data1 | data2 << 7) - kPitchBendCentre);
      return true;
    default:
      break;
  }
  // Statuses from 0xF0 up get here. The macros above mark the event as fixed-length themselves;
  // the cases below set the type by hand and need it done for them.
  snd_seq_ev_set_fixed(&event);
  switch (status) {
    case 0xF1:
      event.type = SND_SEQ_EVENT_QFRAME;
      event.data.control.value = data1;
      return true;
    case 0xF2:
      event.type = SND_SEQ_EVENT_SONGPOS;
      // For example, 0x10 and 0x02 give 16 + 256 = 272.
      event.data.control.value = data1 | data2 << 7;
      return true;
    case 0xF3:
      event.type = SND_SEQ_EVENT_SONGSEL;
      event.data.control.value = data1;
      return true;
    case 0xF6:
      event.type = SND_SEQ_EVENT_TUNE_REQUEST;
      return true;
    case 0xF8:
      event.type = SND_SEQ_EVENT_CLOCK;
      return true;
    case 0xFA:
      event.type = SND_SEQ_EVENT_START;
      return true;
    case 0xFB:
      event.type = SND_SEQ_EVENT_CONTINUE;
      return true;
    case 0xFC:
      event.type = SND_SEQ_EVENT_STOP;
      return true;
    case 0xFE:
      event.type = SND_SEQ_EVENT_SENSING;
      return true;
    case 0xFF:
      event.type = SND_SEQ_EVENT_RESET;
      return true;
    default:
      return false;  // system exclusive and undefined system bytes
  }
}

// On false the status is left as it was and the data bytes are zero, so the result has to be
// checked before the message is used.
bool DecodeShortMessage(const snd_seq_event_t& event, InputMessage& message) {
  // Both names refer to the same union; which one holds meaning depends on the event's type, and
  // each case reads the one that fits.
  const auto& note = event.data.note;
  const auto& control = event.data.control;
  const std::uint8_t channel = note.channel & 0x0F;
  message.data1 = 0;
  message.data2 = 0;
  switch (event.type) {
    case SND_SEQ_EVENT_NOTEOFF:
      message.status = 0x80 | channel;
      message.data1 = Low7(note.note);
      message.data2 = Low7(note.velocity);
      return true;
    case SND_SEQ_EVENT_NOTEON:
      message.status = 0x90 | channel;
      message.data1 = Low7(note.note);
      // A note-on with velocity 0 is passed on as it is, not turned into a note-off.
      message.data2 = Low7(note.velocity);
      return true;
    case SND_SEQ_EVENT_KEYPRESS:
      message.status = 0xA0 | channel;
      message.data1 = Low7(note.note);
      message.data2 = Low7(note.velocity);
      return true;
    case SND_SEQ_EVENT_CONTROLLER:
      message.status = 0xB0 | (control.channel & 0x0F);
      message.data1 = Low7(static_cast<int>(control.param));
      message.data2 = Low7(control.value);
      return true;
    case SND_SEQ_EVENT_PGMCHANGE:
      message.status = 0xC0 | (control.channel & 0x0F);
      message.data1 = Low7(control.value);
      return true;
    case SND_SEQ_EVENT_CHANPRESS:
      message.status = 0xD0 | (control.channel & 0x0F);
      message.data1 = Low7(control.value);
      return true;
    case SND_SEQ_EVENT_PITCHBEND: {
      // Undoes the encoder's shift of the centre: a bend of 0 becomes 8192, sent as data bytes 0
      // and 64.
      const int value = control.value + kPitchBendCentre;
      message.status = 0xE0 | (control.channel & 0x0F);
      message.data1 = Low7(value);
      message.data2 = Low7(value >> 7);
      return true;
    }
    case SND_SEQ_EVENT_QFRAME:
      message.status = 0xF1;
      message.data1 = Low7(control.value);
      return true;
    case SND_SEQ_EVENT_SONGPOS:
      message.status = 0xF2;
      message.data1 = Low7(control.value);
      message.data2 = Low7(control.value >> 7);
      return true;
    case SND_SEQ_EVENT_SONGSEL:
      message.status = 0xF3;
      message.data1 = Low7(control.value);
      return true;
    case SND_SEQ_EVENT_TUNE_REQUEST:
      message.status = 0xF6;
      return true;
    case SND_SEQ_EVENT_CLOCK:
      message.status = 0xF8;
      return true;
    case SND_SEQ_EVENT_START:
      message.status = 0xFA;
      return true;
    case SND_SEQ_EVENT_CONTINUE:
      message.status = 0xFB;
      return true;
    case SND_SEQ_EVENT_STOP:
      message.status = 0xFC;
      return true;
    case SND_SEQ_EVENT_SENSING:
      message.status = 0xFE;
      return true;
    case SND_SEQ_EVENT_RESET:
      message.status = 0xFF;
      return true;
    default:
      return false;
  }
}

}  // namespace qarn::mme::alsa
