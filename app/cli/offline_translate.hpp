// pagelin-cli offline-translate: a page's bubble texts through the offline translator from a shell.
#pragma once

namespace pln {

// offline-translate --from S --to T [--glossary JSON] TEXT…: the texts as the offline page path translates
// them, with the models installed in the local data folder's store: "OK <json array>" or "ERR <sentence>"
// (exit 0 / 1). The glossary is a JSON array of {"from", "to"} objects.
int offline_translate_main(int argc, char** argv);

}  // namespace pln
