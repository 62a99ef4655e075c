// Shikimori: a code-flow sign-in with short-lived tokens, its API on the site itself, and every request naming
// the program in `user-agent` (the site refuses requests without one).
import { obj, str } from "../store/narrow";
import { isRecord, writeJson } from "../store/storage";
import { trackerPendingKey } from "../store/keys";
import { defineTracker, epochSeconds, listRow, trackerKit } from "./defineTracker";
import { malIdFromAnilist } from "./lookups";
import { siteDate, siteRequest, whole, type SiteCall } from "./siteRequest";
import { SHIKIMORI_CLIENT_ID, SHIKIMORI_CLIENT_SECRET, SHIKIMORI_ORIGIN } from "./sites";
import { createTokenKeeper, randomToken, takeCodeReturn, tokenAuth } from "./tokens";
import {
  TrackerError,
  type ListStatus,
  type TrackerAdapter,
  type TrackerContext,
  type TrackerEntry,
  type TrackerListRow,
  type TrackerMedia,
} from "./types";

const NAME = "Shikimori";
const EXPIRED = "Your Shikimori sign-in expired. Connect again to keep syncing.";
const RETURN = "pagelin://shikimori-auth";
const AGENT = { "user-agent": "Pagelin" };

const STATES: Record<string, ListStatus> = {
  watching: "reading",
  planned: "planning",
  completed: "completed",
  rewatching: "rereading",
  on_hold: "paused",
  dropped: "dropped",
};
const SEND_STATES = Object.fromEntries(Object.entries(STATES).map(([k, v]) => [v, k])) as Record<ListStatus, string>;
const RELEASE: Record<string, TrackerMedia["status"]> = {
  ongoing: "releasing",
  released: "finished",
  anons: "upcoming",
  paused: "hiatus",
  discontinued: "cancelled",
};

const strings = (v: unknown) => (Array.isArray(v) ? v.map(str) : []);

/** The site answers with paths on itself for its images and pages. */
const absolute = (p: string, origin: string) => (p.startsWith("/") ? origin + p : p);

export function shikimoriMedia(m: Record<string, unknown>, origin = SHIKIMORI_ORIGIN): TrackerMedia {
  const abs = (p: string) => absolute(p, origin);
  const id = m.id as number;
  const image = obj(m.image);
  const kind = str(m.kind);
  const english = strings(m.english);
  return {
    id,
    title: english[0] || str(m.name) || `#${id}`,
    subtitle: str(m.russian),
    titles: [
      ...new Set(
        [str(m.name), str(m.russian), ...english, ...strings(m.japanese), ...strings(m.synonyms)].filter(Boolean),
      ),
    ],
    cover: abs(str(image.preview)),
    coverLarge: abs(str(image.original) || str(image.preview)),
    status: RELEASE[str(m.status)] ?? "",
    chapters: whole(m.chapters),
    volumes: whole(m.volumes),
    format: kind.replace(/_/g, " "),
    novel: kind.includes("novel"),
    year: siteDate(m.aired_on)?.year ?? null,
    adult: false,
    url: abs(str(m.url)) || `${origin}/mangas/${id}`,
    malId: id,
  };
}

export function shikimoriEntry(r: Record<string, unknown>): TrackerEntry {
  return {
    entryId: r.id as number,
    status: STATES[str(r.status)] ?? "reading",
    progress: whole(r.chapters),
    volumes: whole(r.volumes),
    score: typeof r.score === "number" ? r.score * 10 : 0,
    startedAt: null,
    completedAt: null,
  };
}

export function createShikimori(
  ctx: TrackerContext,
  client = { id: SHIKIMORI_CLIENT_ID, secret: SHIKIMORI_CLIENT_SECRET },
  origin = SHIKIMORI_ORIGIN,
): TrackerAdapter {
  const kit = trackerKit(ctx, {
    name: NAME,
    gapMs: 700,
    expired: EXPIRED,
    secretHeaders: ["authorization"],
    messageOf: (b) => str(b.message) || (Array.isArray(b.list) ? b.list[0] : undefined),
  });
  const { rules, userId } = kit;
  const tokenRequest = async (fields: Record<string, string>) => {
    let body: Record<string, unknown> | null;
    try {
      body = await siteRequest(
        { ...rules, unauthorized: [], messageOf: (b) => str(b.error_description) || `${NAME} didn't sign you in.` },
        {
          url: `${origin}/oauth/token`,
          method: "POST",
          headers: AGENT,
          form: { client_id: client.id, client_secret: client.secret, ...fields },
          unpaced: true,
        },
      );
    } catch (e) {
      if (e instanceof TrackerError && (e.status === 400 || e.status === 401)) throw new TrackerError(e.message, 401);
      throw e;
    }
    const got = tokenAuth(body, 86400);
    if (!got) throw new TrackerError(`${NAME} didn't sign you in.`, 401);
    return got;
  };
  const keeper = createTokenKeeper({
    ctx,
    name: NAME,
    withinMs: 300_000,
    refresh: (refresh_token) => tokenRequest({ grant_type: "refresh_token", refresh_token }),
    signOutOn: [401],
    expired: EXPIRED,
  });
  const call = async (c: Omit<SiteCall, "url"> & { path: string; auth: "yes" | "maybe" }) => {
    const token = c.auth === "yes" || ctx.getAuth()?.token ? await keeper.token() : "";
    return siteRequest(rules, {
      ...c,
      url: origin + c.path,
      headers: { ...AGENT, ...(token ? { authorization: `Bearer ${token}` } : {}) },
      stored: token,
    });
  };
  const getMedia = async (id: string | number) => {
    const b = await call({ path: `/api/mangas/${encodeURIComponent(String(id))}`, auth: "maybe" });
    return b && b.id !== undefined ? shikimoriMedia(b, origin) : null;
  };
  const lookupRate = async (id: string | number) => {
    const q = new URLSearchParams({ user_id: userId(), target_id: String(id), target_type: "Manga" });
    const b = await call({ path: `/api/v2/user_rates?${q}`, auth: "yes" });
    const first = Array.isArray(b?.list) ? b.list.find(isRecord) : undefined;
    return first ? shikimoriEntry(first) : null;
  };
  const rateIdOf = async (id: string | number, entry: TrackerEntry | null) =>
    entry?.entryId ?? (await lookupRate(id))?.entryId ?? null;

  return defineTracker(kit, {
    id: "shikimori",
    site: new URL(origin).host,
    color: "#7aa6d6",
    bg: "#343434",
    scoreStep: 10,
    customLists: false,
    login: "oauth",
    configured: client.id !== "" && client.secret !== "",
    fields: { volumes: true, dates: false },
    connect() {
      const state = randomToken(16);
      writeJson(trackerPendingKey("shikimori"), { state, at: Date.now() });
      const q = new URLSearchParams({
        client_id: client.id,
        redirect_uri: RETURN,
        response_type: "code",
        scope: "user_rates",
        state,
      });
      ctx.openExternal(`${origin}/oauth/authorize?${q}`);
    },
    handleUrl(url) {
      if (!url.startsWith(RETURN)) return false;
      const taken = takeCodeReturn({
        url,
        pendingKey: trackerPendingKey("shikimori"),
        readPending: (v) => (isRecord(v) && typeof v.state === "string" ? { state: v.state } : null),
        fail: (p) => ctx.failed(p.get("error_description") || "Shikimori didn't connect. Try again."),
      });
      if (taken)
        kit.finishSignIn(tokenRequest({ grant_type: "authorization_code", code: taken.code, redirect_uri: RETURN }));
      return true;
    },
    async me() {
      const b = await call({ path: "/api/users/whoami", auth: "yes" });
      if (!b || b.id === undefined || b.id === null) throw kit.noUser();
      const nickname = str(b.nickname);
      const url = str(b.url);
      return {
        id: b.id as number,
        name: nickname,
        avatar: absolute(str(obj(b.image).x48) || str(b.avatar), origin),
        url: url ? absolute(url, origin) : `${origin}/${encodeURIComponent(nickname)}`,
      };
    },
    async idFromHints({ anilistId, malId }) {
      return malId ?? (await malIdFromAnilist(anilistId));
    },
    async search(q) {
      const b = await call({ path: `/api/mangas?${new URLSearchParams({ search: q, limit: "10" })}`, auth: "maybe" });
      return (Array.isArray(b?.list) ? b.list.filter(isRecord) : [])
        .filter((m) => m.id !== undefined)
        .map((m) => shikimoriMedia(m, origin));
    },
    getMedia,
    lookupEntry: lookupRate,
    async save(id, patch, entry) {
      const fields: Record<string, unknown> = {
        ...(patch.status ? { status: SEND_STATES[patch.status] } : {}),
        ...(patch.progress !== undefined ? { chapters: patch.progress } : {}),
        ...(patch.volumes !== undefined ? { volumes: patch.volumes } : {}),
        ...(patch.score !== undefined ? { score: Math.round(patch.score / 10) } : {}),
      };
      const rid = await rateIdOf(id, entry);
      const b =
        rid !== null
          ? await call({
              path: `/api/v2/user_rates/${encodeURIComponent(String(rid))}`,
              method: "PATCH",
              body: { user_rate: fields },
              auth: "yes",
            })
          : await call({
              path: "/api/v2/user_rates",
              method: "POST",
              body: {
                user_rate: { user_id: userId(), target_id: id, target_type: "Manga", status: "watching", ...fields },
              },
              auth: "yes",
            });
      if (!b || b.id === undefined) throw kit.notSaved();
      return shikimoriEntry(b);
    },
    async remove(id, entry) {
      const rid = await rateIdOf(id, entry);
      if (rid !== null)
        await call({ path: `/api/v2/user_rates/${encodeURIComponent(String(rid))}`, method: "DELETE", auth: "yes" });
    },
    async fetchList(user) {
      const rows: TrackerListRow[] = [];
      for (let page = 1; page <= 49; page++) {
        const b = await call({
          path: `/api/users/${encodeURIComponent(String(user.id))}/manga_rates?limit=1000&page=${page}`,
          auth: "yes",
        });
        const rates = Array.isArray(b?.list) ? b.list.filter(isRecord) : [];
        for (const r of rates) {
          if (!isRecord(r.manga) || r.manga.id === undefined) continue;
          rows.push(listRow(shikimoriMedia(r.manga, origin), shikimoriEntry(r), epochSeconds(str(r.updated_at))));
        }
        if (rates.length < 1000) break;
      }
      return rows;
    },
  });
}
