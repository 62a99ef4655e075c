/*
 * Fetches the epoch from the App's managed states, taking no lock.
 */
#include "pages/page_edit_epoch.hpp"

#include "core/app.hpp"

namespace pln {

PageEditEpoch& page_edit_epoch(App& app) { return app.state<PageEditEpoch>().unlocked(); }

}  // namespace pln
