// OPDS catalogue server wrappers: lifecycle, QR code, connected clients and the sharing password's store.
import { beforeSecretKept } from "./account";
import { call, callOr, desktopOnly, outsideValue } from "../transport/command";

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

/** A device that used the catalogue in the last five minutes. */
export interface ClientRecord {
  ip: string;
  name: string;
  /** Seconds since the Unix epoch. */
  last_seen: number;
  requests: number;
  downloads: number;
  last_activity: string;
}

export const STOPPED_OPDS: OpdsStatus = { running: false, port: 0, auth: false, urls: [] };

export const opdsStart = (o: OpdsStartOptions) =>
  call<OpdsStatus>(
    "opds_start",
    { roots: o.roots, port: o.port, username: o.username, password: o.password, bind: o.bind },
    desktopOnly("OPDS sharing is desktop-only"),
  );

export const opdsStop = () => call<OpdsStatus>("opds_stop", undefined, outsideValue(STOPPED_OPDS));
export const opdsStatus = () => call<OpdsStatus>("opds_status", undefined, outsideValue(STOPPED_OPDS));

/** Empty outside the shell; failures are the caller's to swallow. */
export const opdsClients = () => call<ClientRecord[]>("opds_clients", undefined, outsideValue([]));

/** The encoder's SVG made to fill its box: no XML declaration, no fixed size, centred. Empty outside the
 *  shell and on any failure. */
export async function opdsQr(text: string): Promise<string> {
  const svg = await callOr<unknown>("opds_qr", { url: text }, "");
  return typeof svg === "string" ? fillBox(svg) : "";
}

export function fillBox(svg: string): string {
  const body = svg.replace(/<\?xml[^>]*\?>/, "").trim();
  return body.replace(/<svg\b[^>]*>/, (tag) => {
    const rest = tag
      .slice(4, -1)
      .replace(/\s(width|height)\s*=\s*("[^"]*"|'[^']*')/g, "")
      .trimEnd();
    return `<svg${rest} width="100%" height="100%" preserveAspectRatio="xMidYMid meet">`;
  });
}

// The sharing password lives in the system keyring, reached through the back end; never in local storage.

/** The stored password, empty when none. */
export const opdsPasswordGet = () => call<string | null>("opds_password_get", undefined, outsideValue(""));

/** Keeps the password (an empty one removes it); fails with a sentence when no keyring can keep it, and the
 *  back end then holds it for this run only. */
export const opdsPasswordSet = (password: string) => {
  if (password) beforeSecretKept();
  return call<null>("opds_password_set", { password }, desktopOnly("OPDS sharing is desktop-only"));
};
