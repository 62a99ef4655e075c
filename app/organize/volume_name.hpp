// Volume output formats and the volume file-name template, shared by every producer of volume files.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

enum class OutputFormat { Cbz, Cbr, Epub, Pdf };

// "cbz", "cbr", "epub" or "pdf": the file extension and the output folder's "volumes <word>".
std::string_view extension_word(OutputFormat format);

// The format word as typed (any case, a leading dot, white space around), or
// "Unsupported output format: <word>".
Result<OutputFormat> parse_output_format(std::string_view word);

inline constexpr std::string_view kDefaultVolumeTemplate = "{slug}_v{volume2}";

// The template with {series}, {slug}, {volume2} and {volume} filled in, made safe as a file name
// (without extension); never empty, at worst "volume".
std::string render_volume_name(const std::optional<std::string>& name_template, std::string_view series,
                               std::string_view slug, std::string_view volume);

}  // namespace pln
