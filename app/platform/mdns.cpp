// The avahi client runs on an AvahiThreadedPoll: every callback below runs on its thread, and the few calls
// made from other threads hold its lock.
#include "platform/mdns.hpp"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/defs.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <list>
#include <optional>

#include "platform/loaded_library.hpp"

namespace pln {

namespace {

// The entry points used, from avahi's client library (with its common one) opened at the first mDNS start:
// the client and the system bus library it brings stay out of every other run.
struct Avahi {
  decltype(&avahi_address_parse) address_parse = nullptr;
  decltype(&avahi_address_snprint) address_snprint = nullptr;
  decltype(&avahi_alternative_service_name) alternative_service_name = nullptr;
  decltype(&avahi_client_errno) client_errno = nullptr;
  decltype(&avahi_client_free) client_free = nullptr;
  decltype(&avahi_client_new) client_new = nullptr;
  decltype(&avahi_entry_group_add_address) entry_group_add_address = nullptr;
  decltype(&avahi_entry_group_add_service_strlst) entry_group_add_service_strlst = nullptr;
  decltype(&avahi_entry_group_commit) entry_group_commit = nullptr;
  decltype(&avahi_entry_group_new) entry_group_new = nullptr;
  decltype(&avahi_entry_group_reset) entry_group_reset = nullptr;
  decltype(&avahi_free) free = nullptr;
  decltype(&avahi_record_browser_free) record_browser_free = nullptr;
  decltype(&avahi_record_browser_new) record_browser_new = nullptr;
  decltype(&avahi_service_browser_new) service_browser_new = nullptr;
  decltype(&avahi_service_resolver_free) service_resolver_free = nullptr;
  decltype(&avahi_service_resolver_new) service_resolver_new = nullptr;
  decltype(&avahi_strerror) strerror = nullptr;
  decltype(&avahi_string_list_add_pair_arbitrary) string_list_add_pair_arbitrary = nullptr;
  decltype(&avahi_string_list_free) string_list_free = nullptr;
  decltype(&avahi_string_list_get_next) string_list_get_next = nullptr;
  decltype(&avahi_string_list_get_pair) string_list_get_pair = nullptr;
  decltype(&avahi_threaded_poll_free) threaded_poll_free = nullptr;
  decltype(&avahi_threaded_poll_get) threaded_poll_get = nullptr;
  decltype(&avahi_threaded_poll_lock) threaded_poll_lock = nullptr;
  decltype(&avahi_threaded_poll_new) threaded_poll_new = nullptr;
  decltype(&avahi_threaded_poll_start) threaded_poll_start = nullptr;
  decltype(&avahi_threaded_poll_stop) threaded_poll_stop = nullptr;
  decltype(&avahi_threaded_poll_unlock) threaded_poll_unlock = nullptr;
};

// None when the library or one of its entry points is missing.
const Avahi* avahi_library() {
  return bound_table<Avahi>(PAGELIN_AVAHI_CLIENT_LIBRARY, [](LoadedLibrary& lib, Avahi& a) {
    lib.bind(a.address_parse, "avahi_address_parse");
    lib.bind(a.address_snprint, "avahi_address_snprint");
    lib.bind(a.alternative_service_name, "avahi_alternative_service_name");
    lib.bind(a.client_errno, "avahi_client_errno");
    lib.bind(a.client_free, "avahi_client_free");
    lib.bind(a.client_new, "avahi_client_new");
    lib.bind(a.entry_group_add_address, "avahi_entry_group_add_address");
    lib.bind(a.entry_group_add_service_strlst, "avahi_entry_group_add_service_strlst");
    lib.bind(a.entry_group_commit, "avahi_entry_group_commit");
    lib.bind(a.entry_group_new, "avahi_entry_group_new");
    lib.bind(a.entry_group_reset, "avahi_entry_group_reset");
    lib.bind(a.free, "avahi_free");
    lib.bind(a.record_browser_free, "avahi_record_browser_free");
    lib.bind(a.record_browser_new, "avahi_record_browser_new");
    lib.bind(a.service_browser_new, "avahi_service_browser_new");
    lib.bind(a.service_resolver_free, "avahi_service_resolver_free");
    lib.bind(a.service_resolver_new, "avahi_service_resolver_new");
    lib.bind(a.strerror, "avahi_strerror");
    lib.bind(a.string_list_add_pair_arbitrary, "avahi_string_list_add_pair_arbitrary");
    lib.bind(a.string_list_free, "avahi_string_list_free");
    lib.bind(a.string_list_get_next, "avahi_string_list_get_next");
    lib.bind(a.string_list_get_pair, "avahi_string_list_get_pair");
    lib.bind(a.threaded_poll_free, "avahi_threaded_poll_free");
    lib.bind(a.threaded_poll_get, "avahi_threaded_poll_get");
    lib.bind(a.threaded_poll_lock, "avahi_threaded_poll_lock");
    lib.bind(a.threaded_poll_new, "avahi_threaded_poll_new");
    lib.bind(a.threaded_poll_start, "avahi_threaded_poll_start");
    lib.bind(a.threaded_poll_stop, "avahi_threaded_poll_stop");
    lib.bind(a.threaded_poll_unlock, "avahi_threaded_poll_unlock");
  });
}

// Only called once a start has found the library.
const Avahi& api() { return *avahi_library(); }

// Services resolved at once; more wait in a queue of their own, the preferred ones first. A service that
// hasn't resolved within two seconds gives its resolver up and waits again at the end of the queue, three
// tries in all: a device on the network answers in milliseconds, even a busy one within a few tries, and
// names announced without their records would otherwise hold every resolver.
constexpr std::size_t kResolvingLimit = 64, kWaitingLimit = 4096;
constexpr int kResolveSeconds = 2, kResolveTries = 3;

struct IfAddress {
  int index = 0;
  std::string ip;
};

std::vector<IfAddress> interface_addresses() {
  std::vector<IfAddress> out;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return out;
  for (ifaddrs* a = all; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
    if (!(a->ifa_flags & (IFF_MULTICAST | IFF_LOOPBACK))) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    const unsigned index = ::if_nametoindex(a->ifa_name);
    if (index) out.push_back({static_cast<int>(index), text});
  }
  ::freeifaddrs(all);
  return out;
}

// Unescaped: the same text for a service whether it was resolved or removed.
std::string join_name(const char* name, const char* type, const char* domain) {
  return std::string(name ? name : "") + "." + (type ? type : "") + "." + (domain ? domain : "");
}

MdnsTxt read_txt(AvahiStringList* list) {
  MdnsTxt txt;
  for (AvahiStringList* l = list; l; l = api().string_list_get_next(l)) {
    char* key = nullptr;
    char* value = nullptr;
    std::size_t size = 0;
    if (api().string_list_get_pair(l, &key, &value, &size) < 0) continue;
    std::optional<std::string> v;
    if (value) v = std::string(value, size);
    txt.emplace_back(key ? key : "", std::move(v));
    api().free(key);
    api().free(value);
  }
  // The list's head is the last item on the wire.
  std::reverse(txt.begin(), txt.end());
  return txt;
}

}  // namespace

struct Mdns::Impl {
  MdnsAnnouncement announcement;
  MdnsEvents events;
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  AvahiServiceBrowser* browser = nullptr;
  std::string full_name;  // under the poll's lock
  std::atomic<bool> alive{true};
  bool started = false;  // the poll thread runs: `lost` may be told

  // A resolved service waiting for every A record of its host.
  struct Resolving {
    Impl* impl = nullptr;
    MdnsService service;
    std::string fallback_ip;  // the resolver's one address
    AvahiRecordBrowser* records = nullptr;
  };
  std::list<Resolving> resolving;

  // A browsed service: resolving, or waiting for a resolver.
  struct Found {
    AvahiIfIndex interface = 0;
    AvahiProtocol protocol = 0;
    std::string name, type, domain;
    int tries = 0;
    bool same(const Found& o) const {
      return interface == o.interface && protocol == o.protocol && name == o.name && type == o.type &&
             domain == o.domain;
    }
  };
  struct Resolver {
    Impl* impl = nullptr;
    Found found;
    AvahiServiceResolver* resolver = nullptr;
    AvahiTimeout* timeout = nullptr;
  };
  std::list<Resolver> resolvers;
  std::deque<Found> waiting;

  ~Impl() {
    if (poll) api().threaded_poll_stop(poll);
    for (auto& r : resolving)
      if (r.records) api().record_browser_free(r.records);
    for (auto& r : resolvers)
      if (r.timeout) api().threaded_poll_get(poll)->timeout_free(r.timeout);
    if (client) api().client_free(client);  // withdraws the group, ends the browser and resolvers
    if (poll) api().threaded_poll_free(poll);
  }

  int add_records() {
    AvahiStringList* txt = nullptr;
    // Avahi keeps string lists reversed (an item added goes to the head) and puts them on the wire from
    // the tail: added in order, they go out in order.
    for (const auto& [key, value] : announcement.txt)
      txt = api().string_list_add_pair_arbitrary(txt, key.c_str(), reinterpret_cast<const std::uint8_t*>(value.data()),
                                                 value.size());
    int error = api().entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                                     announcement.instance.c_str(), announcement.type.c_str(), nullptr,
                                                     announcement.host.c_str(), announcement.port, txt);
    api().string_list_free(txt);
    if (error < 0) return error;
    // Each address on its own interface; one the daemon doesn't serve is refused and skipped. No reverse
    // records: several hosts on one machine share its addresses.
    for (const auto& a : interface_addresses()) {
      AvahiAddress address;
      if (!api().address_parse(a.ip.c_str(), AVAHI_PROTO_INET, &address)) continue;
      api().entry_group_add_address(group, a.index, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE,
                                    announcement.host.c_str(), &address);
    }
    full_name = join_name(announcement.instance.c_str(), announcement.type.c_str(), "local");
    return api().entry_group_commit(group);
  }

  int announce() {
    group = api().entry_group_new(client, &Impl::on_group, this);
    if (!group) return api().client_errno(client);
    return add_records();
  }

  int browse() {
    browser = api().service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, announcement.type.c_str(), nullptr,
                                        AvahiLookupFlags(0), &Impl::on_browse, this);
    return browser ? 0 : api().client_errno(client);
  }

  static void on_client(AvahiClient* client, AvahiClientState state, void* self) {
    auto* impl = static_cast<Impl*>(self);
    (void)client;
    if (state != AVAHI_CLIENT_FAILURE || !impl->alive.exchange(false)) return;
    if (impl->started && impl->events.lost) impl->events.lost();
  }

  static void on_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (state != AVAHI_ENTRY_GROUP_COLLISION) return;
    char* other = api().alternative_service_name(impl->announcement.instance.c_str());
    impl->announcement.instance = other;
    api().free(other);
    api().entry_group_reset(group);
    impl->add_records();
  }

  static void on_browse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
    auto* impl = static_cast<Impl*>(self);
    Found found{interface, protocol, name ? name : "", type ? type : "", domain ? domain : ""};
    if (event == AVAHI_BROWSER_REMOVE) {
      // Gone: nothing of it is resolved later to bring it back.
      std::erase_if(impl->waiting, [&](const Found& f) { return f.same(found); });
      for (auto it = impl->resolvers.begin(); it != impl->resolvers.end();) {
        auto& r = *it++;
        if (r.found.same(found)) impl->resolver_done(r);
      }
      const std::string full = join_name(name, type, domain);
      for (auto it = impl->resolving.begin(); it != impl->resolving.end();) {
        auto here = it++;
        if (here->service.full_name != full) continue;
        if (here->records) api().record_browser_free(here->records);
        impl->resolving.erase(here);
      }
      if (impl->events.removed) impl->events.removed(full);
      return;
    }
    if (event != AVAHI_BROWSER_NEW) return;
    if (impl->resolvers.size() < kResolvingLimit) return impl->resolve(found);
    impl->wait(std::move(found));
  }

  void wait(Found found) {
    if (std::any_of(waiting.begin(), waiting.end(), [&](const Found& f) { return f.same(found); })) return;
    if (events.preferred && events.preferred(found.name)) {
      waiting.push_front(std::move(found));
    } else if (waiting.size() < kWaitingLimit) {
      waiting.push_back(std::move(found));
    }
  }

  void resolve(Found f) {
    ++f.tries;
    auto& r = resolvers.emplace_back();
    r.impl = this;
    r.found = std::move(f);
    const Found& f_ = r.found;
    r.resolver =
        api().service_resolver_new(client, f_.interface, f_.protocol, f_.name.c_str(), f_.type.c_str(),
                                   f_.domain.c_str(), AVAHI_PROTO_INET, AvahiLookupFlags(0), &Impl::on_resolved, &r);
    if (!r.resolver) {
      resolvers.pop_back();
      return;
    }
    timeval at{};
    ::gettimeofday(&at, nullptr);
    at.tv_sec += kResolveSeconds;
    r.timeout = api().threaded_poll_get(poll)->timeout_new(api().threaded_poll_get(poll), &at, &Impl::on_slow, &r);
  }

  // A resolver is done (or given up, when the service waits again for another try): the next waiting service
  // gets one.
  void resolver_done(Resolver& r, bool again = false) {
    if (r.timeout) api().threaded_poll_get(poll)->timeout_free(r.timeout);
    api().service_resolver_free(r.resolver);
    if (again && r.found.tries < kResolveTries) wait(std::move(r.found));
    resolvers.remove_if([&](const Resolver& x) { return &x == &r; });
    while (!waiting.empty() && resolvers.size() < kResolvingLimit) {
      Found next = std::move(waiting.front());
      waiting.pop_front();
      resolve(next);
    }
  }

  static void on_slow(AvahiTimeout*, void* self) {
    auto* r = static_cast<Resolver*>(self);
    r->impl->resolver_done(*r, true);
  }

  static void on_resolved(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                          const char* host, const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                          AvahiLookupResultFlags, void* self) {
    auto* slot = static_cast<Resolver*>(self);
    auto* impl = slot->impl;
    if (event == AVAHI_RESOLVER_FOUND) {
      auto& r = impl->resolving.emplace_back();
      r.impl = impl;
      r.service.full_name = join_name(name, type, domain);
      r.service.port = port;
      r.service.txt = read_txt(txt);
      if (address && address->proto == AVAHI_PROTO_INET) {
        char text[AVAHI_ADDRESS_STR_MAX];
        r.fallback_ip = api().address_snprint(text, sizeof text, address);
      }
      // The resolver gives one address; the host's A records give them all.
      r.records = api().record_browser_new(impl->client, interface, protocol, host, AVAHI_DNS_CLASS_IN,
                                           AVAHI_DNS_TYPE_A, AvahiLookupFlags(0), &Impl::on_record, &r);
      if (!r.records) impl->deliver(r);
    }
    impl->resolver_done(*slot, event != AVAHI_RESOLVER_FOUND);
  }

  static void on_record(AvahiRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char*,
                        std::uint16_t, std::uint16_t, const void* rdata, std::size_t size, AvahiLookupResultFlags,
                        void* self) {
    auto* r = static_cast<Resolving*>(self);
    if (event == AVAHI_BROWSER_NEW && size == 4) {
      char text[INET_ADDRSTRLEN];
      if (::inet_ntop(AF_INET, rdata, text, sizeof text)) r->service.ipv4.emplace_back(text);
    }
    if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE) r->impl->deliver(*r);
  }

  // Hands the service on and forgets it; `r` is gone afterwards.
  void deliver(Resolving& r) {
    if (r.service.ipv4.empty() && !r.fallback_ip.empty()) r.service.ipv4.push_back(r.fallback_ip);
    MdnsService service = std::move(r.service);
    if (r.records) api().record_browser_free(r.records);
    resolving.remove_if([&](const Resolving& x) { return &x == &r; });
    if (events.resolved) events.resolved(service);
  }
};

Mdns::Mdns(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Mdns::~Mdns() = default;

Result<std::unique_ptr<Mdns>> Mdns::start(MdnsAnnouncement announcement, MdnsEvents events) {
  if (!avahi_library()) return fail("the mDNS client library (libavahi-client) is not installed");
  auto impl = std::make_unique<Impl>();
  impl->announcement = std::move(announcement);
  impl->events = std::move(events);
  impl->poll = api().threaded_poll_new();
  if (!impl->poll) return fail("no event loop for the mDNS client");
  int error = 0;
  impl->client =
      api().client_new(api().threaded_poll_get(impl->poll), AvahiClientFlags(0), &Impl::on_client, impl.get(), &error);
  if (!impl->client) return fail(api().strerror(error));
  // Before the poll thread runs, nothing else touches the client.
  if (int e = impl->announce(); e < 0) return fail(api().strerror(e));
  if (int e = impl->browse(); e < 0) return fail(api().strerror(e));
  impl->started = true;
  if (api().threaded_poll_start(impl->poll) < 0) return fail("no thread for the mDNS client");
  return std::unique_ptr<Mdns>(new Mdns(std::move(impl)));
}

std::string Mdns::full_name() const {
  api().threaded_poll_lock(impl_->poll);
  std::string name = impl_->full_name;
  api().threaded_poll_unlock(impl_->poll);
  return name;
}

bool Mdns::alive() const { return impl_->alive; }

}  // namespace pln
