// Kitsu: a password grant for a bearer token, JSON:API requests under `/api/edge`, the user's library as
// library entries with their manga included.
import { obj, str } from "../store/narrow";
import { isRecord } from "../store/storage";
import { defineTracker, epochSeconds, listRow, trackerKit } from "./defineTracker";
import { catalogueSources } from "./lookups";
import { dateText, siteDate, siteRequest, whole, type SiteCall } from "./siteRequest";
import { KITSU_API, KITSU_CLIENT_ID, KITSU_CLIENT_SECRET, KITSU_ORIGIN } from "./sites";
import { createTokenKeeper, tokenAuth } from "./tokens";
import {
  TrackerError,
  type ListStatus,
  type TrackerAdapter,
  type TrackerContext,
  type TrackerEntry,
  type TrackerListRow,
  type TrackerMedia,
} from "./types";

const NAME = "Kitsu";
const EXPIRED = "Your Kitsu sign-in expired. Sign in again to keep syncing.";
const REFUSED = "Kitsu didn't take that email and password.";
const JSON_API = "application/vnd.api+json";
const LIFETIME_S = 2592000;

const STATES: Record<string, ListStatus> = {
  current: "reading",
  planned: "planning",
  completed: "completed",
  on_hold: "paused",
  dropped: "dropped",
};
const SEND_STATES: Record<ListStatus, string> = {
  reading: "current",
  rereading: "current",
  planning: "planned",
  completed: "completed",
  paused: "on_hold",
  dropped: "dropped",
};
const RELEASE: Record<string, TrackerMedia["status"]> = {
  current: "releasing",
  finished: "finished",
  tba: "upcoming",
  unreleased: "upcoming",
  upcoming: "upcoming",
};

const numericId = (v: unknown): string | number =>
  typeof v === "string" && /^\d+$/.test(v) ? Number(v) : (v as string);
/** Query text; JSON:API's bracketed keys are percent-encoded as URLs want them. */
const query = (params: Record<string, string | number>) =>
  new URLSearchParams(Object.entries(params).map(([k, v]) => [k, String(v)])).toString();

export function kitsuMedia(m: Record<string, unknown>): TrackerMedia {
  const a = obj(m.attributes);
  const titles = obj(a.titles);
  const id = numericId(m.id);
  const title = str(titles.en) || str(titles.en_us) || str(a.canonicalTitle) || str(titles.en_jp) || `#${id}`;
  const enJp = str(titles.en_jp);
  const poster = obj(a.posterImage);
  const subtype = str(a.subtype);
  const abbreviated = Array.isArray(a.abbreviatedTitles) ? a.abbreviatedTitles.map(str) : [];
  return {
    id,
    title,
    subtitle: enJp && enJp !== title ? enJp : "",
    titles: [...new Set([str(a.canonicalTitle), ...Object.values(titles).map(str), ...abbreviated].filter(Boolean))],
    cover: str(poster.small) || str(poster.tiny),
    coverLarge: str(poster.medium) || str(poster.large) || str(poster.small),
    status: RELEASE[str(a.status)] ?? "",
    chapters: whole(a.chapterCount),
    volumes: whole(a.volumeCount),
    format: subtype,
    novel: subtype === "novel",
    year: siteDate(a.startDate)?.year ?? null,
    adult: a.ageRating === "R18",
    url: `${KITSU_ORIGIN}/manga/${str(a.slug) || id}`,
  };
}

export function kitsuEntry(e: Record<string, unknown>): TrackerEntry {
  const a = obj(e.attributes);
  return {
    entryId: numericId(e.id),
    status: a.reconsuming === true ? "rereading" : (STATES[str(a.status)] ?? "reading"),
    progress: whole(a.progress),
    volumes: 0,
    score: typeof a.ratingTwenty === "number" ? a.ratingTwenty * 5 : 0,
    startedAt: siteDate(a.startedAt),
    completedAt: siteDate(a.finishedAt),
  };
}

/** A 0-100 score as Kitsu's 2-20 rating; 0 clears it. */
export const ratingTwenty = (score: number) => (score > 0 ? Math.min(20, Math.max(2, Math.round(score / 5))) : null);

export function createKitsu(ctx: TrackerContext, api = KITSU_API, origin = KITSU_ORIGIN): TrackerAdapter {
  const kit = trackerKit(ctx, {
    name: NAME,
    gapMs: 400,
    expired: EXPIRED,
    secretHeaders: ["authorization"],
    messageOf: (b) => {
      const first = Array.isArray(b.errors) ? obj(b.errors[0]) : {};
      return str(first.detail) || str(first.title);
    },
  });
  const { rules, userId } = kit;

  const tokenRequest = async (fields: Record<string, string>) => {
    let body: Record<string, unknown> | null;
    try {
      body = await siteRequest(
        {
          ...rules,
          unauthorized: [],
          messageOf: (b) => (b.error === "invalid_grant" ? REFUSED : b.error_description),
        },
        {
          url: `${origin}/api/oauth/token`,
          method: "POST",
          form: { client_id: KITSU_CLIENT_ID, client_secret: KITSU_CLIENT_SECRET, ...fields },
          unpaced: true,
        },
      );
    } catch (e) {
      if (e instanceof TrackerError && (e.status === 400 || e.status === 401)) throw new TrackerError(e.message, 401);
      throw e;
    }
    const got = tokenAuth(body, LIFETIME_S);
    if (!got) throw new TrackerError(`${NAME} didn't sign you in.`, 401);
    return got;
  };
  const keeper = createTokenKeeper({
    ctx,
    name: NAME,
    withinMs: 24 * 3600_000,
    refresh: (refresh_token) => tokenRequest({ grant_type: "refresh_token", refresh_token }),
    signOutOn: [401],
    expired: EXPIRED,
  });

  /** `auth`: "yes" needs the sign-in, "maybe" uses it when there is one, "no" goes without. */
  const call = async (c: Omit<SiteCall, "url"> & { path: string; auth: "yes" | "maybe" | "no" }) => {
    let token = "";
    if (c.auth === "yes") token = await keeper.token();
    else if (c.auth === "maybe" && ctx.getAuth()?.token) token = await keeper.token().catch(() => "");
    return siteRequest(rules, {
      ...c,
      url: api + c.path,
      headers: {
        accept: JSON_API,
        ...(c.body !== undefined ? { "content-type": JSON_API } : {}),
        ...(token ? { authorization: `Bearer ${token}` } : {}),
      },
      stored: token,
    });
  };
  /** The manga an answer includes, by id. */
  const includedManga = (b: Record<string, unknown> | null) =>
    new Map(
      (b && Array.isArray(b.included) ? b.included.filter(isRecord) : [])
        .filter((m) => m.type === "manga")
        .map((m) => [String(m.id), m]),
    );
  const list = (b: Record<string, unknown> | null) => (b && Array.isArray(b.data) ? b.data.filter(isRecord) : []);

  const getMedia = async (id: string | number) => {
    const b = await call({ path: `/manga/${encodeURIComponent(String(id))}`, auth: "maybe" });
    return b && isRecord(b.data) ? kitsuMedia(b.data) : null;
  };
  const lookupEntry = async (id: string | number) => {
    const b = await call({
      path: `/library-entries?${query({ "filter[userId]": userId(), "filter[mangaId]": id, "filter[kind]": "manga" })}`,
      auth: "yes",
    });
    const first = list(b)[0];
    return first ? kitsuEntry(first) : null;
  };
  const entryIdOf = async (id: string | number, entry: TrackerEntry | null) =>
    entry?.entryId ?? (await lookupEntry(id))?.entryId ?? null;
  const mapping = async (site: string, external: number) => {
    const b = await call({
      path: `/mappings?${query({ "filter[externalSite]": site, "filter[externalId]": external, include: "item" })}`,
      auth: "no",
    });
    const included = b && Array.isArray(b.included) ? b.included.filter(isRecord) : [];
    const item = included.find((i) => i.type === "manga");
    return item ? numericId(item.id) : null;
  };

  return defineTracker(kit, {
    id: "kitsu",
    site: new URL(origin).host,
    color: "#f75239",
    bg: "#402f3f",
    scoreStep: 5,
    customLists: false,
    login: "password",
    configured: true,
    fields: { volumes: false, dates: true },
    loginFields: [
      { name: "username", label: "Email", type: "email", autoComplete: "username" },
      { name: "password", label: "Password", type: "password", autoComplete: "current-password" },
    ],
    loginNote:
      "Kitsu signs in with your email and password. Pagelin sends them only to Kitsu and keeps just the sign-in it gets back, not your password.",
    async connectWithPassword({ username, password }) {
      const got = await tokenRequest({ grant_type: "password", username, password });
      await ctx.finishConnect({ ...got, user: null });
    },
    async me() {
      const b = await call({
        path: `/users?${query({ "filter[self]": "true", "fields[users]": "name,slug,avatar" })}`,
        auth: "yes",
      });
      const u = list(b)[0];
      if (!u) throw kit.noUser();
      const a = obj(u.attributes);
      const avatar = obj(a.avatar);
      return {
        id: u.id as string | number,
        name: str(a.name) || "you",
        avatar: str(avatar.small) || str(avatar.tiny),
        url: `${origin}/users/${str(a.slug) || String(u.id)}`,
      };
    },
    async idFromHints(hints) {
      const kitsu = (await catalogueSources(hints))?.kitsu;
      if (typeof kitsu === "number" || (typeof kitsu === "string" && kitsu)) return numericId(kitsu);
      try {
        if (hints.anilistId !== null) return await mapping("anilist/manga", hints.anilistId);
        if (hints.malId !== null) return await mapping("myanimelist/manga", hints.malId);
      } catch {
        /* no answer */
      }
      return null;
    },
    async search(q, { adult }) {
      const b = await call({ path: `/manga?${query({ "filter[text]": q, "page[limit]": 10 })}`, auth: "maybe" });
      return list(b)
        .map(kitsuMedia)
        .filter((m) => adult || !m.adult);
    },
    getMedia,
    lookupEntry,
    async getEntries(ids) {
      const out = new Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>();
      for (let i = 0; i < ids.length; i += 20) {
        const batch = ids.slice(i, i + 20);
        const b = await call({
          path: `/library-entries?${query({
            "filter[userId]": userId(),
            "filter[mangaId]": batch.join(","),
            "filter[kind]": "manga",
            include: "manga",
            "page[limit]": 20,
          })}`,
          auth: "yes",
        });
        const included = includedManga(b);
        for (const e of list(b)) {
          const mid = obj(obj(obj(e.relationships).manga).data).id;
          const m = included.get(String(mid));
          if (m) out.set(String(numericId(m.id)), { media: kitsuMedia(m), entry: kitsuEntry(e) });
        }
        const rest = batch.filter((id) => !out.has(String(id)));
        if (rest.length === 0) continue;
        const r = await call({
          path: `/manga?${query({ "filter[id]": rest.join(","), "page[limit]": 20 })}`,
          auth: "maybe",
        });
        for (const m of list(r)) {
          const media = kitsuMedia(m);
          if (!out.has(String(media.id))) out.set(String(media.id), { media, entry: null });
        }
      }
      return out;
    },
    async save(id, patch, entry) {
      const attributes: Record<string, unknown> = {
        ...(patch.status ? { status: SEND_STATES[patch.status], reconsuming: patch.status === "rereading" } : {}),
        ...(patch.progress !== undefined ? { progress: patch.progress } : {}),
        ...(patch.score !== undefined ? { ratingTwenty: ratingTwenty(patch.score) } : {}),
        ...(patch.startedAt
          ? { startedAt: dateText(patch.startedAt) ? `${dateText(patch.startedAt)}T00:00:00.000Z` : null }
          : {}),
        ...(patch.completedAt
          ? { finishedAt: dateText(patch.completedAt) ? `${dateText(patch.completedAt)}T00:00:00.000Z` : null }
          : {}),
      };
      const eid = await entryIdOf(id, entry);
      const b =
        eid !== null
          ? await call({
              path: `/library-entries/${encodeURIComponent(String(eid))}`,
              method: "PATCH",
              body: { data: { type: "libraryEntries", id: String(eid), attributes } },
              auth: "yes",
            })
          : await call({
              path: "/library-entries",
              method: "POST",
              body: {
                data: {
                  type: "libraryEntries",
                  attributes: { status: "current", ...attributes },
                  relationships: {
                    user: { data: { type: "users", id: userId() } },
                    media: { data: { type: "manga", id: String(id) } },
                  },
                },
              },
              auth: "yes",
            });
      if (!b || !isRecord(b.data)) throw kit.notSaved();
      return kitsuEntry(b.data);
    },
    async remove(id, entry) {
      const eid = await entryIdOf(id, entry);
      if (eid !== null)
        await call({ path: `/library-entries/${encodeURIComponent(String(eid))}`, method: "DELETE", auth: "yes" });
    },
    async fetchList(user) {
      const rows: TrackerListRow[] = [];
      for (let offset = 0; offset < 20000; offset += 500) {
        const b = await call({
          path: `/library-entries?${query({
            "filter[userId]": String(user.id),
            "filter[kind]": "manga",
            include: "manga",
            "page[limit]": 500,
            "page[offset]": offset,
          })}`,
          auth: "yes",
        });
        const included = includedManga(b);
        for (const e of list(b)) {
          const m = included.get(String(obj(obj(obj(e.relationships).manga).data).id));
          if (!m) continue;
          rows.push(listRow(kitsuMedia(m), kitsuEntry(e), epochSeconds(str(obj(e.attributes).updatedAt))));
        }
        if (!b || !isRecord(b.links) || !b.links.next) break;
      }
      return rows;
    },
  });
}
