// The voice message file: 24 kHz mono 16-bit PCM behind a 44-byte WAV header,
// 400 ms to 120 s long in whole 20 ms steps, and the size rule that ties the
// file's length to its announced duration.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace lumeko {

// Durations in milliseconds.
inline constexpr std::uint64_t kVoiceNoteMinMs = 400;
inline constexpr std::uint64_t kVoiceNoteMaxMs = 120000;
inline constexpr std::uint64_t kVoiceNoteStepMs = 20;
// PCM bytes per millisecond at 24 kHz, 16 bits, mono.
inline constexpr std::uint64_t kVoiceNoteBytesPerMs = 48;
inline constexpr std::uint32_t kVoiceNoteRate = 24000;  // Hz
inline constexpr std::size_t kVoiceNoteHeaderBytes = 44;

using VoiceNoteHeader = std::array<std::uint8_t, kVoiceNoteHeaderBytes>;

// 400 to 120000 ms and a multiple of 20.
bool voice_note_ms_valid(std::uint64_t ms);

struct VoiceNoteSize {
  bool valid = false;
  std::uint64_t size = 0;  // ms * 48 + 44 bytes
};
VoiceNoteSize voice_note_size(std::uint64_t ms);

// The header of a file of that duration; none for an invalid duration.
std::optional<VoiceNoteHeader> voice_note_header(std::uint64_t ms);

// The whole file is exactly the size for ms and begins with its header.
bool voice_note_matches(std::span<const std::uint8_t> file, std::uint64_t ms);

}  // namespace lumeko
