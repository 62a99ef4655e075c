// Devices announced under one name are told apart by what both ends can see: a device whose name is this
// device's own or another's is named with the pair's device tag ("vm · 123"), which the other device shows for
// this one too. A device without a certificate, which has no code, is numbered as the mDNS
// responder numbers names: the first keeps it, the others get " (2)", " (3)"…
import { useEffect, useState } from "react";
import type { SharePeer } from "../api/share";
import { ownFingerprint, storedName } from "./client";
import { deviceTag } from "./deviceTag";
import type { ShareLists } from "./useShareLists";

const key = (name: string) => name.trim().toLocaleLowerCase();

/** `digits`: the pair's device tag by peer id, for the peers that have one. */
export function distinctPeerNames(
  peers: readonly SharePeer[],
  selfName: string,
  digits: ReadonlyMap<string, string> = new Map(),
): SharePeer[] {
  const named = (p: SharePeer) => p.name || "Pagelin";
  const uses = new Map<string, number>();
  for (const p of peers) uses.set(key(named(p)), (uses.get(key(named(p))) ?? 0) + 1);
  const own = selfName.trim() ? key(selfName) : null;
  const coded = peers.map((p) => {
    const k = key(named(p));
    const d = digits.get(p.id);
    return d && (k === own || (uses.get(k) ?? 0) > 1) ? `${named(p)} · ${d}` : null;
  });
  const taken = new Set<string>([...(own ? [own] : []), ...coded.filter((c): c is string => !!c).map(key)]);
  return peers.map((p, i) => {
    let shown = coded[i] ?? named(p);
    if (!coded[i]) for (let n = 2; taken.has(key(shown)); n++) shown = `${named(p)} (${n})`;
    taken.add(key(shown));
    return shown === p.name ? p : { ...p, name: shown };
  });
}

/** A sender named like this device, as the Share page names it: with the pair's device tag. Toasts and
 *  notifications use it, so they name the device the card names. */
export function withSenderName(
  from: { name?: string; fp?: string | null },
  fallback: string,
  say: (name: string) => void,
): void {
  const name = from.name || fallback;
  const self = storedName();
  if (!self.trim() || key(name) !== key(self)) return say(name);
  void deviceTag(ownFingerprint(), from.fp).then(
    (tag) => say(tag ? `${name} · ${tag}` : name),
    () => say(name),
  );
}

/** Each peer's device tag with this device, once worked out. */
export function useDeviceTags(peers: readonly SharePeer[], ownFp: unknown): ReadonlyMap<string, string> {
  const [digits, setDigits] = useState<ReadonlyMap<string, string>>(new Map());
  const wanted = peers.map((p) => `${p.id}=${p.fp ?? ""}`).join(",");
  useEffect(() => {
    let alive = true;
    void Promise.all(peers.map(async (p) => [p.id, await deviceTag(ownFp, p.fp).catch(() => null)] as const)).then(
      (tags) => {
        if (!alive) return;
        setDigits(new Map(tags.filter((t): t is [string, string] => !!t[1])));
      },
    );
    return () => {
      alive = false;
    };
    // Asked again when a peer or its certificate changes, not on every new list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wanted, ownFp]);
  return digits;
}

/** The lists with every device named as the peers list shows it, offers and transfers included. */
export function withDistinctNames(
  lists: ShareLists,
  selfName: string,
  digits?: ReadonlyMap<string, string>,
): ShareLists {
  const peers = distinctPeerNames(lists.peers, selfName, digits);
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
