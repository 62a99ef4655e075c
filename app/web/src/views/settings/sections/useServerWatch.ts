// What a running server is watched for: the relay while remote access is on, the devices connected now, and
// the account's token once the relay connects.
import { useEffect, useRef, useState, type RefObject } from "react";
import { opdsClients, type ClientRecord } from "../../../api/opds";
import { STOPPED_TUNNEL, tunnelStatus, type TunnelStatus } from "../../../api/tunnel";
import { accountToken } from "../../../account/token";

export const CLIENTS_EVERY_MS = 4000;
export const TUNNEL_EVERY_MS = 4000;

/** Calls `tick` now and every `ms` while `on`, until the owner goes. */
function usePoll(on: boolean, ms: number, tick: () => void) {
  const ref = useRef(tick);
  ref.current = tick;
  useEffect(() => {
    if (!on) return;
    ref.current();
    const every = setInterval(() => ref.current(), ms);
    return () => clearInterval(every);
  }, [on, ms]);
}

/** `alive` turns false once the owner goes: answers arriving later are dropped. */
export function useServerWatch(running: boolean, remote: boolean, alive: RefObject<boolean>) {
  const [clients, setClients] = useState<ClientRecord[]>([]);
  const [tunnel, setTunnel] = useState<TunnelStatus>(STOPPED_TUNNEL);
  const [token, setToken] = useState("");
  const watchTunnel = running && remote;
  usePoll(watchTunnel, TUNNEL_EVERY_MS, () =>
    tunnelStatus().then(
      (st) => alive.current && setTunnel(st),
      () => alive.current && setTunnel(STOPPED_TUNNEL),
    ),
  );
  useEffect(() => {
    if (!watchTunnel) setTunnel(STOPPED_TUNNEL);
  }, [watchTunnel]);

  usePoll(running, CLIENTS_EVERY_MS, () =>
    opdsClients().then(
      (list) => alive.current && setClients(Array.isArray(list) ? list : []),
      () => alive.current && setClients([]),
    ),
  );
  useEffect(() => {
    if (!running) setClients([]);
  }, [running]);

  useEffect(() => {
    if (!tunnel.connected) return setToken("");
    let current = true;
    accountToken().then(
      (t) => current && setToken(t),
      () => current && setToken(""),
    );
    return () => {
      current = false;
    };
  }, [tunnel.connected]);

  return { clients, tunnel, token, watchTunnel };
}
