// WAV files of 16-bit mono PCM: what the speech engines answer.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace pln {

inline constexpr std::size_t kWavHeaderBytes = 44;

// The 44-byte RIFF header for `samples` samples at `rate` Hz, followed by the samples, little-endian.
std::string wav_pcm16(std::span<const std::int16_t> samples, std::uint32_t rate);

}  // namespace pln
