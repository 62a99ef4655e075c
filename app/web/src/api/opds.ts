// OPDS catalogue server wrappers (the ones the shell needs so far).
import { call, desktopOnly, outsideValue } from "../transport/command";

export interface OpdsStatus {
  running: boolean;
  port: number;
  auth: boolean;
  urls: string[];
}

export interface OpdsStartOptions {
  roots: string[];
  port: number;
  username: string;
  password: string;
  bind: string;
}

export const STOPPED_OPDS: OpdsStatus = { running: false, port: 0, auth: false, urls: [] };

export const opdsStart = (o: OpdsStartOptions) =>
  call<OpdsStatus>(
    "opds_start",
    { roots: o.roots, port: o.port, username: o.username, password: o.password, bind: o.bind },
    desktopOnly("OPDS sharing is desktop-only"),
  );

export const opdsStop = () => call<null>("opds_stop", undefined, outsideValue(null));
export const opdsStatus = () => call<OpdsStatus>("opds_status", undefined, outsideValue(STOPPED_OPDS));
