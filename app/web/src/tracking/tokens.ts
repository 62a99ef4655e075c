// What the OAuth sites share: random states and verifiers, reading a token answer, and using the stored token
// with one refresh for every caller that finds it near its expiry.
import { isRecord, readJson, removeKey } from "../store/storage";
import { TrackerError, type TrackerAuth, type TrackerContext } from "./types";

/** `bytes` random bytes from the system's generator, base64url without padding. */
export function randomToken(bytes: number): string {
  const b = crypto.getRandomValues(new Uint8Array(bytes));
  return btoa(String.fromCharCode(...b))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
}

/** A token answer as the stored auth's token fields; null without `access_token`. */
export function tokenAuth(
  body: Record<string, unknown> | null,
  defaultSeconds: number,
  now = Date.now(),
): Pick<TrackerAuth, "token" | "refresh" | "expiresAt"> | null {
  if (!isRecord(body) || typeof body.access_token !== "string" || !body.access_token) return null;
  const seconds = typeof body.expires_in === "number" && body.expires_in > 0 ? body.expires_in : defaultSeconds;
  return {
    token: body.access_token,
    ...(typeof body.refresh_token === "string" && body.refresh_token ? { refresh: body.refresh_token } : {}),
    expiresAt: now + seconds * 1000,
  };
}

export interface TokenKeeper {
  /** The stored token, refreshed first when it is within the window of its expiry and a refresh token is held. */
  token: () => Promise<string>;
}

export function createTokenKeeper(o: {
  ctx: TrackerContext;
  name: string;
  /** Refresh when fewer than this many ms remain. */
  withinMs: number;
  /** The refresh's token request; fails with a TrackerError carrying the HTTP status. */
  refresh: (refreshToken: string) => Promise<Pick<TrackerAuth, "token" | "refresh" | "expiresAt">>;
  /** Statuses of a failed refresh that mean the sign-in is over. */
  signOutOn: number[];
  expired: string;
}): TokenKeeper {
  let running: Promise<string> | null = null;
  return {
    async token() {
      const auth = o.ctx.getAuth();
      if (!auth?.token) throw new TrackerError(`Not signed in to ${o.name}.`, 401);
      if (!auth.refresh || auth.expiresAt === null || auth.expiresAt - Date.now() > o.withinMs) return auth.token;
      const refreshToken = auth.refresh;
      running ??= (async () => {
        try {
          const fresh = await o.refresh(refreshToken);
          const now = o.ctx.getAuth() ?? auth;
          o.ctx.setAuth({ ...now, ...fresh, refresh: fresh.refresh ?? now.refresh });
          return fresh.token;
        } catch (e) {
          if (e instanceof TrackerError && o.signOutOn.includes(e.status)) {
            o.ctx.signedOut(o.expired, auth.token);
            throw new TrackerError(`Not signed in to ${o.name}.`, 401);
          }
          throw e;
        } finally {
          running = null;
        }
      })();
      return running;
    },
  };
}

/** A code-flow return's query (after "?", before any "#"), and the pending record it must match, which is
 *  removed either way. Null when the return is refused; `fail` has then been told why. */
export function takeCodeReturn<P extends { state: string }>(o: {
  url: string;
  pendingKey: string;
  readPending: (v: unknown) => P | null;
  fail: (params: URLSearchParams) => void;
}): { code: string; pending: P } | null {
  const hash = o.url.indexOf("#");
  const head = hash >= 0 ? o.url.slice(0, hash) : o.url;
  const q = head.indexOf("?");
  const params = new URLSearchParams(q >= 0 ? head.slice(q + 1) : "");
  const pending = o.readPending(readJson(o.pendingKey));
  removeKey(o.pendingKey);
  const code = params.get("code");
  if (!code || !pending || params.get("state") !== pending.state) {
    o.fail(params);
    return null;
  }
  return { code, pending };
}
