// The program's entry: builds the application and its window and runs the main loop until exit.
#pragma once

namespace pln {

// Flags: --automation lets WebKitWebDriver drive the window and gives the page its test hooks and the
// command "test_emit"; with it, --no-capabilities grants the page no plugin command.
int run(int argc, char** argv);

}  // namespace pln
