// The installation's anonymous device id: a digest of the machine's identity, never the identity itself.
#pragma once
#include <string>
#include <string_view>

namespace pln {

// 64 lower-case hexadecimal digits of SHA-256 over the trimmed text and the program's fixed suffix; empty
// when the text is empty after trimming or is not text (invalid UTF-8, a NUL inside).
std::string device_id_of(std::string_view machine_id);

// device_id_of the machine's identity file; empty when it cannot be read.
std::string device_id();

}  // namespace pln
