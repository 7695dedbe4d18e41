/*
 * Derives a voice note's length and header from its duration alone, so a file is checked by
 * rebuilding what it must be and comparing. The duration test gates everything else, and the
 * header bytes are written low byte first whatever the host's order.
 */
#include "audio/note.h"

#include <algorithm>
#include <cstring>

namespace lumeko {
namespace {

void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

bool voice_note_ms_valid(std::uint64_t ms) {
  return ms >= kVoiceNoteMinMs && ms <= kVoiceNoteMaxMs && ms % kVoiceNoteStepMs == 0;
}

// The size is filled in for an invalid duration too, and may wrap for a huge one, so read valid
// first.
VoiceNoteSize voice_note_size(std::uint64_t ms) {
  return {voice_note_ms_valid(ms), ms * kVoiceNoteBytesPerMs + kVoiceNoteHeaderBytes};
}

std::optional<VoiceNoteHeader> voice_note_header(std::uint64_t ms) {
  if (!voice_note_ms_valid(ms)) return std::nullopt;
  // Fits 32 bits: the longest note gives 120000 * 48 = 5760000.
  const auto data = static_cast<std::uint32_t>(ms * kVoiceNoteBytesPerMs);
  VoiceNoteHeader h{};
  std::memcpy(h.data(), "RIFF", 4);
  // RIFF counts what follows its first 8 bytes: 400 ms gives 19200 data bytes, 19236 here and a
  // 19244-byte file.
  put_u32(h.data() + 4, data + 36);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put_u32(h.data() + 16, 16);
  put_u16(h.data() + 20, 1);  // PCM
  put_u16(h.data() + 22, 1);  // mono
  put_u32(h.data() + 24, kVoiceNoteRate);
  put_u32(h.data() + 28, kVoiceNoteRate * 2);  // bytes per second
  put_u16(h.data() + 32, 2);                   // block align
  put_u16(h.data() + 34, 16);                  // bits per sample
  std::memcpy(h.data() + 36, "data", 4);
  put_u32(h.data() + 40, data);
  return h;
}

bool voice_note_matches(std::span<const std::uint8_t> file, std::uint64_t ms) {
  const VoiceNoteSize size = voice_note_size(ms);
  if (!size.valid || file.size() != size.size) return false;
  const auto header = voice_note_header(ms);
  return header && std::equal(header->begin(), header->end(), file.begin());
}

}  // namespace lumeko
