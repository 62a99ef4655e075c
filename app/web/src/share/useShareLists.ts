// The Share page's three lists while Share runs: peers (every 3 s and on each discovery change), offers
// received and transfers sent (loaded once, then kept current by their events).
import { useCallback, useEffect, useRef, useState } from "react";
import type { IncomingOffer, SharePeer, ShareTransfer } from "../api/share";
import * as share from "./client";
import { asOffer, asTransfer, newestFirst, upsert } from "./records";

export const PEERS_EVERY_MS = 3000;

export interface ShareLists {
  peers: SharePeer[];
  offers: IncomingOffer[];
  transfers: ShareTransfer[];
  /** Puts a record a command answered in place of the listed one. */
  replaceOffer: (offer: IncomingOffer) => void;
}

export function useShareLists(running: boolean, onOffer: (offer: IncomingOffer) => void): ShareLists {
  const [peers, setPeers] = useState<SharePeer[]>([]);
  const [offers, setOffers] = useState<IncomingOffer[]>([]);
  const [transfers, setTransfers] = useState<ShareTransfer[]>([]);
  const offerRef = useRef(onOffer);
  offerRef.current = onOffer;

  useEffect(() => {
    if (!running) {
      setPeers([]);
      return;
    }
    let alive = true;
    const loadPeers = () =>
      void share.peers().then(
        (list) => alive && Array.isArray(list) && setPeers(list),
        () => {},
      );
    loadPeers();
    void share.incoming().then(
      (list) => alive && Array.isArray(list) && setOffers(list.map(asOffer).filter((o): o is IncomingOffer => !!o)),
      () => {},
    );
    void share.transfers().then(
      (list) =>
        alive &&
        Array.isArray(list) &&
        setTransfers(newestFirst(list.map(asTransfer).filter((t): t is ShareTransfer => !!t))),
      () => {},
    );
    const every = setInterval(loadPeers, PEERS_EVERY_MS);
    const stop = share.listen({
      peers: loadPeers,
      offer: (p) => {
        const o = asOffer(p);
        if (!o || !alive) return;
        setOffers((l) => [o, ...l.filter((x) => x.id !== o.id)]);
        offerRef.current(o);
      },
      incoming: (p) => {
        const o = asOffer(p);
        if (o && alive) setOffers((l) => upsert(l, o));
      },
      transfer: (p) => {
        const t = asTransfer(p);
        if (t && alive) setTransfers((l) => newestFirst(upsert(l, t)));
      },
    });
    return () => {
      alive = false;
      clearInterval(every);
      stop();
    };
  }, [running]);

  const replaceOffer = useCallback((offer: IncomingOffer) => setOffers((l) => upsert(l, offer)), []);
  return { peers, offers, transfers, replaceOffer };
}
