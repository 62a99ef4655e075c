/*
 * Fills a table of libcurl function pointers by symbol name, so that callers reach the library
 * through the table.
 */
#include "platform/curl_library.hpp"

#include "platform/loaded_library.hpp"

namespace pln {

const CurlLibrary* curl_library() {
  return bound_table<CurlLibrary>(PAGELIN_CURL_LIBRARY, [](LoadedLibrary& lib, CurlLibrary& c) {
    // A member added to CurlLibrary needs its line here too, or it stays null. The names are plain
    // strings, so the compiler does not notice one paired with the wrong member.
    lib.bind(c.easy_init, "curl_easy_init");
    lib.bind(c.easy_cleanup, "curl_easy_cleanup");
    lib.bind(c.easy_reset, "curl_easy_reset");
    lib.bind(c.easy_setopt, "curl_easy_setopt");
    lib.bind(c.easy_getinfo, "curl_easy_getinfo");
    lib.bind(c.easy_perform, "curl_easy_perform");
    lib.bind(c.easy_strerror, "curl_easy_strerror");
    lib.bind(c.slist_append, "curl_slist_append");
    lib.bind(c.slist_free_all, "curl_slist_free_all");
    lib.bind(c.url, "curl_url");
    lib.bind(c.url_cleanup, "curl_url_cleanup");
    lib.bind(c.url_set, "curl_url_set");
    lib.bind(c.url_get, "curl_url_get");
    lib.bind(c.free, "curl_free");
  });
}

}  // namespace pln
