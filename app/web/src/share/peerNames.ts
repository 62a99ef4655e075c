// Devices announced under one name are told apart as the mDNS responder does: the first (in the list's
// order) keeps the name, the others get " (2)", " (3)"…; this device's own name counts as taken.
import type { SharePeer } from "../api/share";
import type { ShareLists } from "./useShareLists";

const key = (name: string) => name.trim().toLocaleLowerCase();

export function distinctPeerNames(peers: readonly SharePeer[], selfName: string): SharePeer[] {
  const taken = new Set<string>(selfName.trim() ? [key(selfName)] : []);
  return peers.map((p) => {
    const name = p.name || "Pagelin";
    let shown = name;
    for (let n = 2; taken.has(key(shown)); n++) shown = `${name} (${n})`;
    taken.add(key(shown));
    return shown === p.name ? p : { ...p, name: shown };
  });
}

/** The lists with every device named as the peers list shows it, offers and transfers included. */
export function withDistinctNames(lists: ShareLists, selfName: string): ShareLists {
  const peers = distinctPeerNames(lists.peers, selfName);
  const renamed = new Map(peers.filter((p, i) => p !== lists.peers[i]).map((p) => [p.id, p.name]));
  if (renamed.size === 0) return lists;
  return {
    ...lists,
    peers,
    offers: lists.offers.map((o) => {
      const name = renamed.get(o.from.id);
      return name ? { ...o, from: { ...o.from, name } } : o;
    }),
    transfers: lists.transfers.map((t) => {
      const name = renamed.get(t.peer);
      return name ? { ...t, peer_name: name } : t;
    }),
  };
}
