// The peer table's rules without a responder: what a resolved service or a request makes of an entry, and
// what the listing prunes and how it sorts.
#include "share/peers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace pln {
namespace {

// Stands for this device's own id across the tests. A record or request that carries it counts as
// an echo, except a record announcing a certificate that differs from kFp.
const std::string kOwn = "00000000000000aa";
// 64 lowercase hex digits, the form an announced fingerprint is brought to before it is compared.
const std::string kFp = std::string(64, 'a');
// This device: its announcements carry kFp.
const ShareDevice kSelf{kOwn, "Den", "linux", "1", 4571, kFp};

// The plain port is fixed at 4570, while the TLS port comes from the TXT record, so an expected
// address shows by its port which of the two it was built from. Passing {} for ipv4 means no
// address at all, not the default one.
MdnsService service(MdnsTxt txt, std::vector<std::string> ipv4 = {"198.51.100.7"}) {
  return MdnsService{"Lap (bbbbbb)._pagelin._tcp.local", 4570, std::move(txt), std::move(ipv4)};
}

// A DNS label holds at most 63 bytes, and the id in parentheses has to survive the cut because
// instance_id_prefix reads it back. So the device's name gives way, never the suffix.
TEST(SharePeers, InstanceNamesStayOneDnsLabel) {
  const std::string id = "a1b2c3d4e5f60718";
  EXPECT_EQ(share_instance_name("My.Desk.PC", id), "MyDeskPC (a1b2c3)");
  // The name has a cap of 40 characters besides the byte limit: 40 and the 9 bytes of the suffix
  // make 49, so here the label's 63 bytes don't come into play.
  EXPECT_EQ(share_instance_name(std::string(45, 'x'), id), std::string(40, 'x') + " (a1b2c3)");
  std::string cjk;
  // 40 characters pass the character cap but take 120 bytes, which leaves the byte limit to do the
  // cutting.
  for (int i = 0; i < 40; ++i) cjk += "\xe6\xbc\xab";  // 3 bytes each
  const std::string cut = share_instance_name(cjk, id);
  EXPECT_LE(cut.size(), 63u);
  // 63 bytes less the 9 of " (a1b2c3)" leave 54, exactly 18 characters of 3 bytes.
  EXPECT_EQ(cut, cjk.substr(0, 54) + " (a1b2c3)");  // whole characters only
  // Dots go before the cut is made: cutting "a.b.c" to two first would leave "a." and then just
  // "a".
  EXPECT_EQ(instance_label("a.b.c", 2), "ab");
  EXPECT_EQ(instance_id_prefix(share_instance_name(cjk, id)), "a1b2c3");
  // Five hex digits are no id prefix; it takes six.
  EXPECT_EQ(instance_id_prefix("Lap (a1b2c)"), "");
  // With the certificate's first characters: the id's are still found, and the name still fits one label.
  const std::string fp = "9f8e7d6c5b4a" + std::string(52, '0');
  EXPECT_EQ(share_instance_name("My.Desk.PC", id, fp), "MyDeskPC (a1b2c3-9f8e7d)");
  // The longer suffix takes 16 bytes and leaves 47. That is no multiple of 3, so the cut falls
  // back to 45 bytes, 15 whole characters, instead of splitting the sixteenth.
  EXPECT_EQ(share_instance_name(cjk, id, fp), cjk.substr(0, 45) + " (a1b2c3-9f8e7d)");
  EXPECT_EQ(instance_id_prefix(share_instance_name(cjk, id, fp)), "a1b2c3");
  // A device's name may hold parentheses of its own; the group at the end is the one read.
  EXPECT_EQ(instance_id_prefix("Lap (Mine) (a1b2c3-9f8e7d)"), "a1b2c3");
  EXPECT_EQ(instance_id_prefix("Lap (a1b2c3-)"), "");
  // The host name takes longer pieces than the instance name: 12 digits of the id and 8 of the
  // certificate, against 6 and 6.
  EXPECT_EQ(share_host_name(id, fp), "pagelin-a1b2c3d4e5f6-9f8e7d6c.local");
  EXPECT_EQ(share_host_name(id), "pagelin-a1b2c3d4e5f6.local");
  EXPECT_EQ(instance_id_prefix("Lap"), "");
}

TEST(SharePeers, TlsAdvert) {
  // Spaces around a fingerprint and its capitals are forgiven, so this one must come out equal to
  // kFp.
  const std::string upper = "  " + std::string(64, 'A') + " ";
  // Port and fingerprint stand or fall together: if either is absent or malformed there is no
  // advert. The port may have a plus sign and leading zeros but no leading space, and must lie in
  // 1 to 65535. 70000 has to be refused before it is narrowed, since in 16 bits it would turn into
  // 4464.
  const struct {
    std::optional<std::string> tls, fp;
    std::optional<std::pair<std::uint16_t, std::string>> expected;
  } cases[] = {
      {"4571", kFp, std::pair<std::uint16_t, std::string>{4571, kFp}},
      {"+004571", upper, std::pair<std::uint16_t, std::string>{4571, kFp}},
      {"65535", kFp, std::pair<std::uint16_t, std::string>{65535, kFp}},
      {"0", kFp, std::nullopt},
      {"70000", kFp, std::nullopt},
      {"x", kFp, std::nullopt},
      {" 4571", kFp, std::nullopt},
      {"", kFp, std::nullopt},
      {"+", kFp, std::nullopt},
      {"4571", std::string(63, 'a'), std::nullopt},
      {"4571", std::string(64, 'g'), std::nullopt},
      {std::nullopt, kFp, std::nullopt},
      {"4571", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_tls_advert(c.tls, c.fp), c.expected) << c.tls.value_or("-") << " " << c.fp.value_or("-");
}

TEST(SharePeers, ResolvedServices) {
  // A complete record that is valid in each field; the cases below change one thing in it at a
  // time, so a differing result can be put down to that change.
  const MdnsTxt full{{"id", "bbbbbbbbbbbbbbbb"},
                     {"name", "Lap"},
                     {"platform", "linux"},
                     {"role", "server"},
                     {"v", "1"},
                     {"app", "0.11.0"},
                     {"tls", "4571"},
                     {"fp", kFp}};
  // Replaces the key wherever it occurs. A nullopt value stands for a key announced without a
  // value, which is not the same input as the key being absent; that is what `without` makes.
  auto with = [&](std::string key, std::optional<std::string> value) {
    MdnsTxt t = full;
    std::erase_if(t, [&](const auto& kv) { return kv.first == key; });
    t.insert(t.begin(), {key, value});
    return t;
  };
  auto without = [&](std::string key) {
    MdnsTxt t = full;
    std::erase_if(t, [&](const auto& kv) { return kv.first == key; });
    return t;
  };
  // A nullopt address still expects an entry, just one with no address to send to. The pull-only
  // cases keep their valid tls and fp keys and yet expect secure to be false. A bad port costs the
  // peer its TLS but not its plain address.
  const struct {
    const char* what;
    MdnsService in;
    std::optional<std::string> addr;  // "-": no entry
    bool secure, pull;
    std::string name;
  } cases[] = {
      {"plain server with TLS", service(full), "198.51.100.7:4570", true, false, "Lap"},
      {"pull-only keeps no address", service(with("role", "pull")), std::nullopt, false, true, "Lap"},
      {"pull-only without addresses", service(with("role", "pull"), {}), std::nullopt, false, true, "Lap"},
      {"link-local last", service(full, {"169.254.10.5", "198.51.100.7"}), "198.51.100.7:4570", true, false, "Lap"},
      {"only link-local", service(full, {"169.254.10.5"}), "169.254.10.5:4570", true, false, "Lap"},
      {"no name", service(without("name")), "198.51.100.7:4570", true, false, "Pagelin"},
      {"bad tls", service(with("tls", "70000")), "198.51.100.7:4570", false, false, "Lap"},
      {"key without value", service(with("tls", std::nullopt)), "198.51.100.7:4570", false, false, "Lap"},
      {"not UTF-8", service(with("name", "L\xff")), "198.51.100.7:4570", true, false, "L\xef\xbf\xbd"},
      {"first of a repeated key", service([&] {
         // "Later" is appended behind the "Lap" already in the record, so the expected name shows
         // which of the two wins.
         MdnsTxt t = full;
         t.emplace_back("name", "Later");
         return t;
       }()),
       "198.51.100.7:4570", true, false, "Lap"},
  };
  for (const auto& c : cases) {
    auto e = peer_from_service(c.in, kSelf, 1000);
    // Stops here on an empty result, because the checks below dereference it.
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->peer.addr, c.addr) << c.what;
    EXPECT_EQ(e->peer.secure, c.secure) << c.what;
    EXPECT_EQ(e->peer.pull, c.pull) << c.what;
    EXPECT_EQ(e->peer.name, c.name) << c.what;
    EXPECT_EQ(e->tls.has_value(), c.secure) << c.what;
    // The full instance name is kept with the entry, since drop_discovered_peers finds entries by
    // it when a service goes away.
    EXPECT_EQ(e->service_name, "Lap (bbbbbb)._pagelin._tcp.local") << c.what;
  }
  auto secure = peer_from_service(service(with("fp", " " + std::string(64, 'A'))), kSelf, 1000);
  ASSERT_TRUE(secure && secure->tls);
  // The TLS address joins the host picked for the plain address to the port from the TXT record,
  // 4571 instead of 4570.
  EXPECT_EQ(secure->tls->addr, "198.51.100.7:4571");
  EXPECT_EQ(secure->tls->fp, kFp);

  // Ignored: no id, an empty one, this device's, a server without any address.
  for (const auto& s : {service(without("id")), service(with("id", "")), service(with("id", kOwn)), service(full, {})})
    EXPECT_FALSE(peer_from_service(s, kSelf, 1000));

  // This device's id is an echo only with its certificate: a clone (one machine id, its own certificate) is a
  // peer; without a certificate on either side the id alone decides.
  MdnsTxt clone = with("id", kOwn);
  // The old fp has to go first: the first of a repeated key counts, so an appended one would leave
  // kFp in force and the record would pass for an echo.
  std::erase_if(clone, [](const auto& kv) { return kv.first == "fp"; });
  clone.emplace_back("fp", std::string(64, 'b'));
  auto twin = peer_from_service(service(clone), kSelf, 1000);
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->peer.id, kOwn);
  EXPECT_EQ(twin->tls->fp, std::string(64, 'b'));
  // Now the record announces no certificate, so its id alone makes it this device's.
  std::erase_if(clone, [](const auto& kv) { return kv.first == "fp" || kv.first == "tls"; });
  EXPECT_FALSE(peer_from_service(service(clone), kSelf, 1000));
  // The reverse case: the record announces a certificate, but this device has none to compare it
  // with.
  ShareDevice plain = kSelf;
  plain.fp.reset();
  EXPECT_FALSE(peer_from_service(service(with("id", kOwn)), plain, 1000));

  // TXT values are kept whole, unlike what requests send.
  auto long_name = peer_from_service(service(with("name", std::string(70, 'n'))), kSelf, 1000);
  // Past the 60 characters at which upsert_peer cuts a name.
  EXPECT_EQ(long_name->peer.name.size(), 70u);
}

TEST(SharePeers, RequestsRefreshByAddressAndAge) {
  PeerTable table;
  const ShareDevice phone{"cccccccccccccccc", "Phone", "android", "1.2", std::nullopt, std::nullopt};
  const std::string a = "192.0.2.20", b = "192.0.2.21";
  EXPECT_TRUE(upsert_peer(table, kOwn, phone, a, 1000));  // new: the caller tells the front end
  auto seen = [&] { return table.entries.at(phone.id).peer.last_seen; };
  // The entry belongs to the address it was last seen from until it goes stale. At 1010 it is 5
  // seconds old, so b is ignored and the time stays at 1005. At 1036 it is 31 seconds old and b
  // takes it over. From then on a is the stranger, and its request at 1040, 4 seconds later, is
  // ignored in turn.
  const struct {
    std::uint64_t at;
    std::string from;
    std::uint64_t last_seen;
  } steps[] = {
      {1005, a, 1005},  // same address: refreshed
      {1010, b, 1005},  // another address while fresh: unchanged
      {1036, b, 1036},  // stale: the other address is taken
      {1040, a, 1036},
  };
  for (const auto& s : steps) {
    // False means no new entry, not that nothing changed: it is returned for the refreshing steps
    // as well.
    EXPECT_FALSE(upsert_peer(table, kOwn, phone, s.from, s.at)) << s.at;
    EXPECT_EQ(seen(), s.last_seen) << s.at;
  }
  const auto& e = table.entries.at(phone.id);
  EXPECT_EQ(e.client_ip, b);
  // A request reveals where a device called from but no port it listens on, so the peer has no
  // address and is listed as pull.
  EXPECT_EQ(e.peer.addr, std::nullopt);
  EXPECT_TRUE(e.peer.pull);
  EXPECT_FALSE(e.peer.secure);

  // Cut to 60 and 20 characters; nothing for an empty or own id.
  const ShareDevice wordy{"dddddddddddddddd",   std::string(70, 'n'), std::string(30, 'p'),
                          std::string(30, 'v'), std::nullopt,         std::nullopt};
  upsert_peer(table, kOwn, wordy, std::nullopt, 1000);
  const auto& w = table.entries.at(wordy.id).peer;
  EXPECT_EQ(w.name.size(), 60u);
  EXPECT_EQ(w.platform.size(), 20u);
  EXPECT_EQ(w.version.size(), 20u);
  for (auto id : {std::string(), kOwn}) {
    ShareDevice d = phone;
    d.id = id;
    EXPECT_FALSE(upsert_peer(table, kOwn, d, a, 1000));
  }
  // The phone and the wordy device; the two refused ids left nothing behind.
  EXPECT_EQ(table.entries.size(), 2u);

  // A request from a discovered peer keeps what discovery found, its name too.
  PeerEntry found = *peer_from_service(service({{"id", "eeeeeeeeeeeeeeee"}, {"name", "Desk"}}), kSelf, 1000);
  put_discovered_peer(table, found);
  ShareDevice desk{"eeeeeeeeeeeeeeee", "Desk 2", "linux", "0.11.0", std::nullopt, std::nullopt};
  // The request comes from another address one second later under a new name. Neither replaces
  // what was announced, and false says the device was already known.
  EXPECT_FALSE(upsert_peer(table, kOwn, desk, a, 1001));
  EXPECT_EQ(table.entries.at(desk.id).peer.addr, "198.51.100.7:4570");
  EXPECT_EQ(table.entries.at(desk.id).peer.name, "Desk");
}

TEST(SharePeers, ListingPrunesQuietRequestPeersAndSortsByName) {
  PeerTable table;
  for (auto [id, name] :
       {std::pair{"1111111111111111", "beta"}, {"2222222222222222", "Alpha"}, {"3333333333333333", "alpha"}})
    upsert_peer(table, kOwn, ShareDevice{id, name, "linux", "0.11.0", std::nullopt, std::nullopt}, "192.0.2.9", 1000);
  // Seen at 900, earlier than the three request peers, so that its staying in the list can't be
  // put down to its age.
  put_discovered_peer(table, *peer_from_service(service({{"id", "4444444444444444"}, {"name", "Zed"}}), kSelf, 900));

  auto names = [](const std::vector<SharePeer>& peers) {
    std::vector<std::string> out;
    for (const auto& p : peers) out.push_back(p.name);
    return out;
  };
  // At 1030 the request peers are exactly 30 seconds old and still listed; at 1031 they are gone.
  auto listed = names(list_peers(table, 1030));
  ASSERT_EQ(listed.size(), 4u);
  // Sorting ignores case, so these two names tie. Their order is left open by comparing them as a
  // set.
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.begin() + 2), (std::set<std::string>{"Alpha", "alpha"}));
  EXPECT_EQ(listed[2], "beta");
  EXPECT_EQ(listed[3], "Zed");
  EXPECT_EQ(names(list_peers(table, std::nullopt)).size(), 4u);                // no clock: nothing pruned
  // Zed is 131 seconds old by now, well past the age that removed the others.
  EXPECT_EQ(names(list_peers(table, 1031)), std::vector<std::string>{"Zed"});  // discovery peers stay

  // The text is compared whole, so the order of the keys is part of what is checked, as is an
  // absent platform or version being written as an empty string.
  const Json written = peer_json(list_peers(table, 5000).front());
  EXPECT_EQ(written.dump(),
            R"({"id":"4444444444444444","name":"Zed","platform":"","version":"","addr":"198.51.100.7:4570",)"
            R"("secure":false,"pull":false,"last_seen":900,"changed":false})");
}

TEST(SharePeers, DiscoveryPeersAreCappedAndDroppedByName) {
  PeerTable table;
  // Each number gives its own id and service name: 3 becomes 0000000000001003 and "n3". The name
  // is set by hand because service() gives all records the same one, and dropping by name would
  // then remove them together.
  auto entry = [](int i) {
    char id[17];
    std::snprintf(id, sizeof id, "%016x", 0x1000 + i);
    PeerEntry e = *peer_from_service(service({{"id", id}}), kSelf, 1);
    e.service_name = "n" + std::to_string(i);
    return e;
  };
  for (std::size_t i = 0; i < kDiscoveryPeerLimit; ++i) EXPECT_TRUE(put_discovered_peer(table, entry(int(i))));
  // One id too many is turned away, and the entries already there are not pushed out for it.
  EXPECT_FALSE(put_discovered_peer(table, entry(int(kDiscoveryPeerLimit))));
  EXPECT_TRUE(put_discovered_peer(table, entry(0)));  // a known one is still refreshed
  // Goes in although discovery is at its limit: peers known from requests don't count towards it.
  // The table now holds one more than the limit, and dropping "n3" brings it back to exactly that.
  upsert_peer(table, kOwn, ShareDevice{"ffffffffffffffff", "Phone", "", "", std::nullopt, std::nullopt}, "192.0.2.9",
              1);
  drop_discovered_peers(table, "n3");
  EXPECT_EQ(table.entries.size(), kDiscoveryPeerLimit);
  drop_discovered_peers(table, "no such service");
  EXPECT_EQ(table.entries.size(), kDiscoveryPeerLimit);
  drop_discovered_peers(table);  // the responder went away: request peers stay
  ASSERT_EQ(table.entries.size(), 1u);
  EXPECT_EQ(table.entries.begin()->first, "ffffffffffffffff");
}

// Announcements of one id in turn: what the entry holds after each, and whether it is marked changed.
TEST(SharePeers, AnIdStaysPinnedToItsFirstCertificate) {
  const std::string other(64, 'b');
  // The first two fields are what is announced, the last three what the entry must hold
  // afterwards.
  struct Step {
    std::optional<std::string> fp;  // none: announced without TLS
    std::string ip;
    std::optional<std::string> fp_kept;
    std::optional<std::string> addr_kept;
    bool changed;
  };
  // Reads just fp and ip from the step; the expected fields are for the caller to check. The
  // record is accepted even when it contradicts the pin, as the entry has to be there to be marked
  // changed.
  auto announce = [&](PeerTable& table, const Step& s, const std::optional<std::string>& trusted, bool pull = false) {
    MdnsTxt txt{{"id", "bbbbbbbbbbbbbbbb"}, {"name", "Lap"}};
    if (pull) txt.emplace_back("role", "pull");
    if (s.fp) {
      txt.emplace_back("tls", "4571");
      txt.emplace_back("fp", *s.fp);
    }
    EXPECT_TRUE(put_discovered_peer(table, *peer_from_service(service(txt, {s.ip}), kSelf, 1), trusted));
  };
  const std::string a = "198.51.100.7", b = "198.51.100.66";
  // Moving from no TLS to TLS is accepted and pins the certificate; the way back is not. A
  // contradicting record marks the entry but leaves its address and certificate alone: after kFp
  // at a, a record without TLS from b still leaves a:4570. The mark is lifted once the pinned
  // certificate is announced again. With `trusted` set, a first record under another certificate
  // gives an entry with neither address nor TLS.
  const struct {
    const char* what;
    std::optional<std::string> trusted;
    std::vector<Step> steps;
  } cases[] = {
      {"the same certificate again, at a new address",
       std::nullopt,
       {{kFp, a, kFp, a + ":4570", false}, {kFp, b, kFp, b + ":4570", false}}},
      {"TLS dropped later",
       std::nullopt,
       {{kFp, a, kFp, a + ":4570", false}, {std::nullopt, b, kFp, a + ":4570", true}}},
      {"another certificate later, then the first again",
       std::nullopt,
       {{kFp, a, kFp, a + ":4570", false}, {other, b, kFp, a + ":4570", true}, {kFp, a, kFp, a + ":4570", false}}},
      {"never TLS",
       std::nullopt,
       {{std::nullopt, a, std::nullopt, a + ":4570", false}, {std::nullopt, b, std::nullopt, b + ":4570", false}}},
      {"TLS from a device that had none pins it from then on",
       std::nullopt,
       {{std::nullopt, a, std::nullopt, a + ":4570", false},
        {kFp, a, kFp, a + ":4570", false},
        {std::nullopt, b, kFp, a + ":4570", true}}},
      {"a trusted certificate outweighs the first one seen",
       kFp,
       {{other, b, std::nullopt, std::nullopt, true}, {kFp, a, kFp, a + ":4570", false}}},
  };
  for (const auto& c : cases) {
    // A new table for each case, since pins live in it and would carry over from one case to the
    // next.
    PeerTable table;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      announce(table, s, c.trusted);
      const PeerEntry& e = table.entries.at("bbbbbbbbbbbbbbbb");
      EXPECT_EQ(e.tls ? std::optional(e.tls->fp) : std::nullopt, s.fp_kept) << c.what << " " << i;
      EXPECT_EQ(e.peer.addr, s.addr_kept) << c.what << " " << i;
      EXPECT_EQ(e.peer.changed, s.changed) << c.what << " " << i;
      EXPECT_EQ(peer_json(e.peer)["changed"], s.changed) << c.what << " " << i;
    }
  }

  // A trusted pull-only device announces no TLS and stays usable; one whose id once announced TLS does not.
  {
    PeerTable table;
    announce(table, {std::nullopt, a, std::nullopt, std::nullopt, false}, kFp, true);
    EXPECT_FALSE(table.entries.at("bbbbbbbbbbbbbbbb").peer.changed);
    announce(table, {kFp, a, kFp, a + ":4570", false}, kFp);
    // The same kind of record as the first one in this block, but the id has announced TLS in
    // between, so the missing certificate now counts as a change.
    announce(table, {std::nullopt, a, kFp, a + ":4570", true}, kFp, true);
    EXPECT_TRUE(table.entries.at("bbbbbbbbbbbbbbbb").peer.changed);
  }

  // The pin outlives the entry: the device that left comes back with another certificate.
  PeerTable table;
  announce(table, {kFp, a, kFp, a + ":4570", false}, std::nullopt);
  drop_discovered_peers(table);
  // The entry is gone, so there is no earlier address to fall back on: the new one is marked and
  // has none, where a surviving entry would have kept a:4570.
  announce(table, {other, a, std::nullopt, std::nullopt, true}, std::nullopt);
  EXPECT_TRUE(table.entries.at("bbbbbbbbbbbbbbbb").peer.changed);
  EXPECT_FALSE(table.entries.at("bbbbbbbbbbbbbbbb").peer.addr);
}

// Made-up devices announced by the thousand never leave a device seen afterwards unpinned, nor keep it out
// of the list, whether they come from one address or from a thousand.
TEST(SharePeers, AFloodOfMadeUpDevicesLeavesANewDevicePinnedAndListed) {
  const std::string lap = "bbbbbbbbbbbbbbbb";
  // Ids, service names and times all differ with i, so each record counts as a device of its own
  // rather than a refresh.
  auto made_up = [](int i, const std::string& ip) {
    char id[17];
    std::snprintf(id, sizeof id, "%016x", 0x100000 + i);
    PeerEntry e = *peer_from_service(service({{"id", id}}, {ip}), kSelf, 1 + static_cast<std::uint64_t>(i));
    e.service_name = std::string("flood ") + id;
    return e;
  };
  // The two shapes strain different limits: one address runs into the cap per address, while an
  // address each gets past that and leaves the total to hold. Dividing by 250 keeps the octets in
  // range and the addresses distinct, 1080 giving 198.18.4.80.
  const struct {
    const char* what;
    std::function<std::string(int)> address;
  } cases[] = {
      {"one address", [](int) { return std::string("203.0.113.9"); }},
      {"an address each", [](int i) { return "198.18." + std::to_string(i / 250) + "." + std::to_string(i % 250); }},
  };
  for (const auto& c : cases) {
    PeerTable table;
    // The result is ignored, as some of these may be refused; what matters is that Lap is accepted
    // afterwards.
    for (int i = 0; i < 1080; ++i) put_discovered_peer(table, made_up(i, c.address(i)));
    EXPECT_LE(table.pins.size(), kPinLimit) << c.what;
    auto lap_at = [&](const std::string& ip, bool tls) {
      MdnsTxt txt{{"id", lap}, {"name", "Lap"}};
      if (tls) txt.insert(txt.end(), {{"tls", "4571"}, {"fp", kFp}});
      return *peer_from_service(service(txt, {ip}), kSelf, 5000);
    };
    ASSERT_TRUE(put_discovered_peer(table, lap_at("198.51.100.7", true))) << c.what;
    // Another 1120 devices after Lap, so its entry and its pin have to outlast the flood, not just
    // get in behind it.
    for (int i = 1080; i < 2200; ++i) put_discovered_peer(table, made_up(i, c.address(i)));
    // Lap's record without TLS comes next: it is marked, and nothing would go to it plainly.
    ASSERT_TRUE(put_discovered_peer(table, lap_at("198.51.100.66", false))) << c.what;
    const PeerEntry& e = table.entries.at(lap);
    EXPECT_TRUE(e.peer.changed) << c.what;
    // Still the address announced with TLS, not the .66 of the record without it.
    EXPECT_EQ(e.peer.addr, "198.51.100.7:4570") << c.what;
    ASSERT_TRUE(e.tls) << c.what;
    EXPECT_EQ(e.tls->fp, kFp) << c.what;
    EXPECT_LE(table.pins.size(), kPinLimit) << c.what;
    // Pins are counted by the address they came from, since the total alone wouldn't show one
    // address crowding out the rest.
    std::map<std::string, std::size_t> per_address;
    for (const auto& [id, pin] : table.pins) ++per_address[pin.address];
    for (const auto& [address, count] : per_address) EXPECT_LE(count, kPinsPerAddress) << c.what << " " << address;
  }
}

// Presence from a device that sent a request: only the proof of the certificate its id is bound to moves it,
// and a discovered device keeps the name it announced.
TEST(SharePeers, PresenceNeverTakesOverABoundOrDiscoveredDevice) {
  const std::string lap = "bbbbbbbbbbbbbbbb", other(64, 'd');
  // Claims Lap's id under another name and carries no certificate itself; what the sender proved
  // is passed to upsert_peer separately.
  const ShareDevice as_lap{lap, "Not Lap", "linux", "0.11.0", std::nullopt, std::nullopt};
  auto entry = [&](PeerTable& t) -> const PeerEntry* {
    auto it = t.entries.find(lap);
    return it == t.entries.end() ? nullptr : &it->second;
  };
  {  // trusted and away: a stranger's presence makes no entry
    PeerTable table;
    // The last two arguments are the certificate the sender proved and the one its id is bound to
    // from outside the table. Proving none and proving another are refused alike, and leave no
    // entry.
    EXPECT_FALSE(upsert_peer(table, kOwn, as_lap, "192.0.2.66", 1000, std::nullopt, kFp));
    EXPECT_FALSE(upsert_peer(table, kOwn, as_lap, "192.0.2.66", 1000, other, kFp));
    EXPECT_EQ(entry(table), nullptr);
    EXPECT_TRUE(upsert_peer(table, kOwn, as_lap, "192.0.2.7", 1000, kFp, kFp));
    ASSERT_NE(entry(table), nullptr);
    EXPECT_EQ(entry(table)->client_ip, "192.0.2.7");
  }
  {  // first seen proving a certificate: pinned to it, and its proof moves it to a new address at once
    PeerTable table;
    EXPECT_TRUE(upsert_peer(table, kOwn, as_lap, "192.0.2.7", 1000, kFp));
    // 100 seconds on, an unbound entry would be stale and open to another address. The pin rules
    // that out: without the proof, waiting gains nothing.
    EXPECT_FALSE(upsert_peer(table, kOwn, as_lap, "192.0.2.66", 1100));
    EXPECT_EQ(entry(table)->client_ip, "192.0.2.7");
    // One second after the last sighting, far too soon for an unproven move, the proof is enough.
    // False again just means the device was known.
    EXPECT_FALSE(upsert_peer(table, kOwn, as_lap, "192.0.2.8", 1001, kFp));
    EXPECT_EQ(entry(table)->client_ip, "192.0.2.8");
    // With nothing given from outside, the certificate first proved in a request is the one that
    // binds the id, just as an announced one would.
    EXPECT_EQ(bound_certificate(table, lap, std::nullopt), kFp);
  }
  {  // discovered: presence never renames it
    PeerTable table;
    MdnsTxt txt{{"id", lap}, {"name", "Lap"}, {"tls", "4571"}, {"fp", kFp}};
    ASSERT_TRUE(put_discovered_peer(table, *peer_from_service(service(txt), kSelf, 1000)));
    upsert_peer(table, kOwn, as_lap, "198.51.100.7", 1000, kFp);
    // The call before proved the announced certificate and so set the client address; this one
    // proves nothing and must leave it, though the entry now has both a discovery record and a
    // request behind it.
    upsert_peer(table, kOwn, as_lap, "192.0.2.66", 1000);
    EXPECT_EQ(entry(table)->peer.name, "Lap");
    EXPECT_EQ(entry(table)->client_ip, "198.51.100.7");
  }
}

}  // namespace
}  // namespace pln
