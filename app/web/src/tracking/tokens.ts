// What the OAuth sites share: random states and verifiers, reading a token answer, and using the stored token
// with one refresh for every caller that finds it near its expiry.
import { isRecord } from "../store/storage";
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
            o.ctx.signedOut(o.expired);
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
