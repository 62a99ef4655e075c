// Reading the network address the user types: the server, its user, and the ways to connect to it.

export type ProtocolChoice = "auto" | "smb" | "webdav";

export interface ConnectionOption {
  protocol: "smb" | "webdav";
  port: number;
  url: string;
}

export interface ShareAddress {
  server: string;
  label: string;
  options: ConnectionOption[];
  user: string;
}

export type Parsed = { ok: true; value: ShareAddress } | { ok: false; error: string };

const fail = (error: string): Parsed => ({ ok: false, error });

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function parseShareAddress(choice: ProtocolChoice, text: string): Parsed {
  let rest = text.trim();
  if (!rest) return fail("Enter the server's address.");
  let scheme: "smb" | "http" | "https" | null = null;
  const prefix = /^([A-Za-z]+):\/\//.exec(rest);
  if (prefix) {
    const s = prefix[1].toLowerCase();
    if (s !== "smb" && s !== "https" && s !== "http") return fail("Use an smb://, https:// or http:// address.");
    scheme = s;
    rest = rest.slice(prefix[0].length);
  } else if (rest.startsWith("\\\\")) {
    scheme = "smb";
    rest = rest.slice(2).replace(/\\/g, "/");
  }

  let user = "";
  const at = /^([^/@]+)@/.exec(rest);
  if (at) {
    user = decode(at[1]);
    rest = rest.slice(at[0].length);
  }

  const [host, ...pieces] = rest.split("/");
  const path = pieces.join("/").replace(/\/+$/, "");
  const colon = host.indexOf(":");
  const server = colon < 0 ? host : host.slice(0, colon);
  const portText = colon < 0 ? null : host.slice(colon + 1);
  if (!server || !/^[A-Za-z0-9.-]+$/.test(server)) return fail("That doesn't look like a server name.");
  let port: number | null = null;
  if (portText !== null) {
    port = /^\d+$/.test(portText) ? Number(portText) : NaN;
    if (!(port > 0 && port < 65536)) return fail("That port number isn't valid.");
  }

  const hostPart = server + (port !== null ? `:${port}` : "");
  const pathPart = path ? `/${path}` : "";
  const smb: ConnectionOption = { protocol: "smb", port: port ?? 445, url: `smb://${hostPart}${pathPart}` };
  const webdav = (s: "http" | "https", withPath = true): ConnectionOption => ({
    protocol: "webdav",
    port: port ?? (s === "http" ? 80 : 443),
    url: `${s}://${hostPart}${withPath ? pathPart : ""}/`,
  });

  let options: ConnectionOption[];
  if (scheme === "smb" || (!scheme && choice === "smb")) options = [smb];
  else if (scheme === "http" || scheme === "https") options = [webdav(scheme)];
  else if (choice === "webdav") options = [webdav("https")];
  else options = path ? [smb, webdav("https", false)] : [webdav("https")];

  if (options[0].protocol === "smb" && !path) return fail("Add the share after the server, like nas.local/manga.");
  return { ok: true, value: { server, label: server, options, user } };
}

export const USER_NAME_ERROR = "The user name can only have letters, numbers and . _ @ -";
export const validUserName = (name: string): boolean => /^[A-Za-z0-9._@-]*$/.test(name);

/** How a failed port check names the options: "SMB (port 445) or WebDAV (port 443)". */
export const optionList = (options: ConnectionOption[]): string =>
  options.map((o) => `${o.protocol === "smb" ? "SMB" : "WebDAV"} (port ${o.port})`).join(" or ");
