/*
 * Builds a complete mono WAV file in memory, header first, then each sample as two little-endian
 * bytes.
 */
#include "core/wav.hpp"

#include "core/bytes.hpp"

namespace pln {

std::string wav_pcm16(std::span<const std::int16_t> samples, std::uint32_t rate) {
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(kWavHeaderBytes + data);
  out += "RIFF";
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36, plus the sample bytes.
  append_le32(out, data + 36);
  out += "WAVEfmt ";
  append_le32(out, 16);
  append_le16(out, 1);  // PCM
  append_le16(out, 1);  // mono
  append_le32(out, rate);
  append_le32(out, rate * 2);  // bytes per second
  append_le16(out, 2);         // block alignment
  append_le16(out, 16);        // bits per sample
  out += "data";
  append_le32(out, data);
  for (std::int16_t s : samples) append_le16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace pln
