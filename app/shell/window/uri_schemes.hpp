// The web context's custom schemes: the program's own origin answered from the embedded front end, and the
// "reader" and "music" schemes answered by the SchemeTable's handlers on the worker pool.
#pragma once
#include <webkit2/webkit2.h>

#include "core/app.hpp"
#include "shell/schemes.hpp"

namespace pln {

// What the asynchronous schemes answer with; must outlive the web context.
struct SchemeRoutes {
  App* app = nullptr;
  const SchemeTable* schemes = nullptr;
};

// Registers the three schemes on the context, each secure and CORS-enabled. Main thread.
void register_uri_schemes(WebKitWebContext* context, const SchemeRoutes& routes);

}  // namespace pln
