// pagelin-cli mt-translate: the offline translation runner from a shell.
#pragma once

namespace pln {

// mt-translate --dir DIR [--threads N]: loads the model files of a language-pair folder (chosen by their
// name prefixes as the offline worker chooses them), then answers each stdin line, in order, with
// "OK <json string>" or "ERR <sentence>"; lines are spread over N threads (default 1). A load failure is
// one ERR line and exit 1.
int mt_translate_main(int argc, char** argv);

}  // namespace pln
