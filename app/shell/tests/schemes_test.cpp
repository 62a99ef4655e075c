#include "shell/schemes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace pln {
namespace {

// Gives the sources of the first directive with that name. A missing directive and one without
// sources both give an empty list.
std::vector<std::string> directive(const std::string& policy, const std::string& name) {
  std::istringstream parts(policy);
  std::string part;
  while (std::getline(parts, part, ';')) {
    std::istringstream words(part);
    std::string word;
    words >> word;
    if (word != name) continue;
    std::vector<std::string> sources;
    while (words >> word) sources.push_back(word);
    return sources;
  }
  return {};
}

TEST(ContentSecurityPolicy, ThePageConnectsOnlyToItsOwnChannelsThisMachineAndTheRoomService) {
  const auto connect = directive(content_security_policy(), "connect-src");
  // On an empty list the zero counts below would pass without proving anything.
  ASSERT_FALSE(connect.empty());
  // A bare scheme would let a script of the page reach any host of that scheme.
  for (const std::string bare : {"https:", "http:", "ws:", "wss:", "*"})
    EXPECT_EQ(std::count(connect.begin(), connect.end(), bare), 0) << bare;
  for (const std::string needed :
       {"'self'", "ipc:", "reader:", "music:", "http://127.0.0.1:*", "ws://127.0.0.1:*", "wss://www.pagelin.invalid"})
    EXPECT_EQ(std::count(connect.begin(), connect.end(), needed), 1) << needed;
}

// Scheme, host and port are kept, the path and query dropped. An address with a login, a stray
// separator, no scheme or no host gives an empty string; the one with "; script-src *" would
// otherwise add a directive of its own to the policy.
TEST(ContentSecurityPolicy, OriginsOfAddresses) {
  struct Case {
    const char* url;
    const char* origin;
  };
  for (const auto& c : std::vector<Case>{
           {"wss://rooms.example.org/together", "wss://rooms.example.org"},
           {"ws://127.0.0.1:9041/together?x=1", "ws://127.0.0.1:9041"},
           {"wss://[::1]:8443", "wss://[::1]:8443"},
           {"wss://user:pw@rooms.example.org/", ""},
           {"wss://a.example.org; script-src *", ""},
           {"rooms.example.org/together", ""},
           {"wss:///together", ""},
           {"", ""},
       })
    EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
}

}  // namespace
}  // namespace pln
