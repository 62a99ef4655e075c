// The relay tunnel's commands; outside the shell the tunnel reads as stopped.
import { call, desktopOnly, outsideValue } from "../transport/command";

export interface TunnelStatus {
  running: boolean;
  connected: boolean;
}

export interface TunnelStartOptions {
  token: string;
  relayUrl: string;
  localPort: number;
  username: string;
  password: string;
}

export const STOPPED_TUNNEL: TunnelStatus = { running: false, connected: false };

export const opdsTunnelStart = (o: TunnelStartOptions) =>
  call<TunnelStatus>(
    "opds_tunnel_start",
    { token: o.token, relayUrl: o.relayUrl, localPort: o.localPort, username: o.username, password: o.password },
    desktopOnly("Remote access is desktop-only"),
  );

export const tunnelStop = () => call<TunnelStatus>("opds_tunnel_stop", undefined, outsideValue(STOPPED_TUNNEL));
export const tunnelStatus = () => call<TunnelStatus>("opds_tunnel_status", undefined, outsideValue(STOPPED_TUNNEL));
