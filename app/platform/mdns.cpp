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

#include <algorithm>
#include <atomic>
#include <list>

namespace pln {

namespace {

// Services resolved at once; more wait for their next announcement.
constexpr std::size_t kResolvingLimit = 64;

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
  for (AvahiStringList* l = list; l; l = avahi_string_list_get_next(l)) {
    char* key = nullptr;
    char* value = nullptr;
    std::size_t size = 0;
    if (avahi_string_list_get_pair(l, &key, &value, &size) < 0) continue;
    std::optional<std::string> v;
    if (value) v = std::string(value, size);
    txt.emplace_back(key ? key : "", std::move(v));
    avahi_free(key);
    avahi_free(value);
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
  std::size_t resolvers = 0;

  ~Impl() {
    if (poll) avahi_threaded_poll_stop(poll);
    for (auto& r : resolving)
      if (r.records) avahi_record_browser_free(r.records);
    if (client) avahi_client_free(client);  // withdraws the group, ends the browser and resolvers
    if (poll) avahi_threaded_poll_free(poll);
  }

  int add_records() {
    AvahiStringList* txt = nullptr;
    // Avahi keeps string lists reversed (an item added goes to the head) and puts them on the wire from
    // the tail: added in order, they go out in order.
    for (const auto& [key, value] : announcement.txt)
      txt = avahi_string_list_add_pair_arbitrary(txt, key.c_str(), reinterpret_cast<const std::uint8_t*>(value.data()),
                                                 value.size());
    int error = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                                     announcement.instance.c_str(), announcement.type.c_str(), nullptr,
                                                     announcement.host.c_str(), announcement.port, txt);
    avahi_string_list_free(txt);
    if (error < 0) return error;
    // Each address on its own interface; one the daemon doesn't serve is refused and skipped. No reverse
    // records: several hosts on one machine share its addresses.
    for (const auto& a : interface_addresses()) {
      AvahiAddress address;
      if (!avahi_address_parse(a.ip.c_str(), AVAHI_PROTO_INET, &address)) continue;
      avahi_entry_group_add_address(group, a.index, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE,
                                    announcement.host.c_str(), &address);
    }
    full_name = join_name(announcement.instance.c_str(), announcement.type.c_str(), "local");
    return avahi_entry_group_commit(group);
  }

  int announce() {
    group = avahi_entry_group_new(client, &Impl::on_group, this);
    if (!group) return avahi_client_errno(client);
    return add_records();
  }

  int browse() {
    browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, announcement.type.c_str(), nullptr,
                                        AvahiLookupFlags(0), &Impl::on_browse, this);
    return browser ? 0 : avahi_client_errno(client);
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
    char* other = avahi_alternative_service_name(impl->announcement.instance.c_str());
    impl->announcement.instance = other;
    avahi_free(other);
    avahi_entry_group_reset(group);
    impl->add_records();
  }

  static void on_browse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (event == AVAHI_BROWSER_REMOVE) {
      if (impl->events.removed) impl->events.removed(join_name(name, type, domain));
      return;
    }
    if (event != AVAHI_BROWSER_NEW || impl->resolvers >= kResolvingLimit) return;
    if (avahi_service_resolver_new(impl->client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                   AvahiLookupFlags(0), &Impl::on_resolved, impl))
      ++impl->resolvers;
  }

  static void on_resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                          const char* host, const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                          AvahiLookupResultFlags, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (event == AVAHI_RESOLVER_FOUND) {
      auto& r = impl->resolving.emplace_back();
      r.impl = impl;
      r.service.full_name = join_name(name, type, domain);
      r.service.port = port;
      r.service.txt = read_txt(txt);
      if (address && address->proto == AVAHI_PROTO_INET) {
        char text[AVAHI_ADDRESS_STR_MAX];
        r.fallback_ip = avahi_address_snprint(text, sizeof text, address);
      }
      // The resolver gives one address; the host's A records give them all.
      r.records = avahi_record_browser_new(impl->client, interface, protocol, host, AVAHI_DNS_CLASS_IN,
                                           AVAHI_DNS_TYPE_A, AvahiLookupFlags(0), &Impl::on_record, &r);
      if (!r.records) impl->deliver(r);
    }
    avahi_service_resolver_free(resolver);
    --impl->resolvers;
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
    if (r.records) avahi_record_browser_free(r.records);
    resolving.remove_if([&](const Resolving& x) { return &x == &r; });
    if (events.resolved) events.resolved(service);
  }
};

Mdns::Mdns(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Mdns::~Mdns() = default;

Result<std::unique_ptr<Mdns>> Mdns::start(MdnsAnnouncement announcement, MdnsEvents events) {
  auto impl = std::make_unique<Impl>();
  impl->announcement = std::move(announcement);
  impl->events = std::move(events);
  impl->poll = avahi_threaded_poll_new();
  if (!impl->poll) return fail("no event loop for the mDNS client");
  int error = 0;
  impl->client =
      avahi_client_new(avahi_threaded_poll_get(impl->poll), AvahiClientFlags(0), &Impl::on_client, impl.get(), &error);
  if (!impl->client) return fail(avahi_strerror(error));
  // Before the poll thread runs, nothing else touches the client.
  if (int e = impl->announce(); e < 0) return fail(avahi_strerror(e));
  if (int e = impl->browse(); e < 0) return fail(avahi_strerror(e));
  impl->started = true;
  if (avahi_threaded_poll_start(impl->poll) < 0) return fail("no thread for the mDNS client");
  return std::unique_ptr<Mdns>(new Mdns(std::move(impl)));
}

std::string Mdns::full_name() const {
  avahi_threaded_poll_lock(impl_->poll);
  std::string name = impl_->full_name;
  avahi_threaded_poll_unlock(impl_->poll);
  return name;
}

bool Mdns::alive() const { return impl_->alive; }

}  // namespace pln
