// MangaUpdates: a session token from a username and password, the user's lists by list id, ratings kept apart
// from the list entry.
import { obj, str } from "../store/narrow";
import { isRecord } from "../store/storage";
import { defineTracker, trackerKit } from "./defineTracker";
import { catalogueSources } from "./lookups";
import { siteRequest, whole, type SiteCall } from "./siteRequest";
import { MANGAUPDATES_API, MANGAUPDATES_SITE } from "./sites";
import {
  TrackerError,
  type ListStatus,
  type TrackerAdapter,
  type TrackerContext,
  type TrackerEntry,
  type TrackerListRow,
  type TrackerMedia,
} from "./types";

const NAME = "MangaUpdates";
const EXPIRED = "Your MangaUpdates sign-in expired. Sign in again to keep syncing.";
const REFUSED = "MangaUpdates didn't take that username and password.";
const LISTS: ListStatus[] = ["reading", "planning", "completed", "dropped", "paused"];
const listIdOf = (s: ListStatus) => (s === "rereading" ? 0 : LISTS.indexOf(s));

function releaseOf(s: Record<string, unknown>): TrackerMedia["status"] {
  const text = str(s.status).toLowerCase();
  if (s.completed === true || text.includes("complete")) return "finished";
  if (text.includes("hiatus")) return "hiatus";
  if (text.includes("cancel") || text.includes("discontinu")) return "cancelled";
  if (text.includes("ongoing")) return "releasing";
  return "";
}

export function mangaupdatesMedia(s: Record<string, unknown>): TrackerMedia {
  const id = s.series_id as number;
  const status = releaseOf(s);
  const finished = status === "finished";
  const image = obj(obj(s.image).url);
  const type = str(s.type).toLowerCase();
  const genres = Array.isArray(s.genres) ? s.genres.map((g) => str(obj(g).genre)) : [];
  const volumes = /(\d+)\s+Volumes?\b/i.exec(str(s.status));
  const associated = Array.isArray(s.associated) ? s.associated.map((a) => str(obj(a).title)) : [];
  return {
    id,
    title: str(s.title) || `#${id}`,
    subtitle: "",
    titles: [...new Set([str(s.title), ...associated].filter(Boolean))],
    cover: str(image.thumb) || str(image.original),
    coverLarge: str(image.original) || str(image.thumb),
    status,
    chapters: finished ? whole(s.latest_chapter) : 0,
    volumes: finished && volumes ? Number(volumes[1]) : 0,
    format: type,
    novel: type.includes("novel"),
    year: /^\d{4}$/.test(str(s.year)) ? Number(s.year) : typeof s.year === "number" ? s.year : null,
    adult: genres.some((g) => g === "Adult" || g === "Hentai"),
    url: str(s.url) || `${MANGAUPDATES_SITE}/series.html?id=${id}`,
  };
}

/** A catalogue's MangaUpdates id: a long decimal number as it stands, else the site's base-36 form. */
export function mangaupdatesId(v: unknown): number | null {
  const text = typeof v === "number" ? String(v) : str(v).trim().toLowerCase();
  if (!/^[0-9a-z]+$/.test(text)) return null;
  const n = /^\d+$/.test(text) && text.length > 8 ? Number(text) : parseInt(text, 36);
  return Number.isSafeInteger(n) && n > 0 ? n : null;
}

export function createMangaUpdates(ctx: TrackerContext, api = MANGAUPDATES_API): TrackerAdapter {
  const kit = trackerKit(ctx, {
    name: NAME,
    gapMs: 600,
    expired: EXPIRED,
    secretHeaders: ["authorization"],
    messageOf: (b) => b.reason,
  });
  const { rules } = kit;
  /** `listChange`: a 404 is a failure, not "not found". */
  const call = async (c: Omit<SiteCall, "url"> & { path: string; anonymous?: boolean; listChange?: boolean }) => {
    const token = c.anonymous ? "" : (ctx.getAuth()?.token ?? "");
    const b = await siteRequest(rules, {
      ...c,
      url: api + c.path,
      headers: token ? { authorization: `Bearer ${token}` } : {},
      stored: token,
    });
    if (b && b.status === "exception") throw new TrackerError(str(b.reason) || `${NAME} answered with an error.`);
    if (!b && c.listChange) throw new TrackerError(`${NAME} answered 404.`, 404);
    return b;
  };

  const getMedia = async (id: string | number) => {
    const b = await call({ path: `/series/${encodeURIComponent(String(id))}`, anonymous: true });
    return b && b.series_id !== undefined ? mangaupdatesMedia(b) : null;
  };
  const lookupEntry = async (id: string | number): Promise<TrackerEntry | null> => {
    const b = await call({ path: `/lists/series/${encodeURIComponent(String(id))}` });
    if (!b || b.list_id === undefined) return null;
    const rating = await call({ path: `/series/${encodeURIComponent(String(id))}/rating` }).catch(() => null);
    const status = obj(b.status);
    const r = Number(rating?.rating);
    return {
      status: LISTS[Number(b.list_id)] ?? "reading",
      progress: whole(status.chapter),
      volumes: whole(status.volume),
      score: Number.isFinite(r) && r > 0 ? Math.round(r * 10) : 0,
      startedAt: null,
      completedAt: null,
    };
  };

  return defineTracker(kit, {
    id: "mangaupdates",
    site: new URL(MANGAUPDATES_SITE).host,
    color: "#ff9a2e",
    bg: "#1d3a5c",
    scoreStep: 10,
    customLists: false,
    login: "password",
    configured: true,
    fields: { volumes: true, dates: false },
    loginFields: [
      { name: "username", label: "Username", type: "text", autoComplete: "username" },
      { name: "password", label: "Password", type: "password", autoComplete: "current-password" },
    ],
    loginNote:
      "MangaUpdates signs in with your username and password. Pagelin sends them only to MangaUpdates and keeps just the session it gets back, not your password.",
    async connectWithPassword({ username, password }) {
      let b: Record<string, unknown> | null;
      try {
        b = await siteRequest(
          { ...rules, unauthorized: [], messageOf: (x) => x.reason },
          { url: `${api}/account/login`, method: "PUT", body: { username, password } },
        );
      } catch (e) {
        if (e instanceof TrackerError && e.status === 429) throw e;
        throw new TrackerError(e instanceof TrackerError && e.status > 0 ? e.message : REFUSED, 401);
      }
      const session = obj(b?.context).session_token;
      if (!b || b.status !== "success" || typeof session !== "string" || !session)
        throw new TrackerError(str(b?.reason) || REFUSED, 401);
      const uid = obj(b.context).uid as string | number | undefined;
      await ctx.finishConnect({ token: session, expiresAt: null, user: null, ...(uid !== undefined ? { uid } : {}) });
    },
    async me() {
      const uid = ctx.getAuth()?.uid;
      const b = await call({
        path: uid !== undefined ? `/members/${encodeURIComponent(String(uid))}` : "/account/profile",
      });
      if (!b || !str(b.username)) throw kit.noUser();
      return {
        id: (b.user_id ?? uid) as string | number,
        name: str(b.username),
        avatar: str(obj(b.avatar).url),
        url: str(b.url) || `${MANGAUPDATES_SITE}/`,
      };
    },
    async idFromHints(hints) {
      return mangaupdatesId((await catalogueSources(hints))?.manga_updates);
    },
    async search(q, { adult }) {
      const b = await call({
        path: "/series/search",
        method: "POST",
        body: { search: q, perpage: 15 },
        anonymous: true,
      });
      const results = b && Array.isArray(b.results) ? b.results.filter(isRecord) : [];
      return results
        .map((r) => obj(r.record))
        .filter((s) => s.series_id !== undefined && str(s.type).toLowerCase() !== "doujinshi")
        .map(mangaupdatesMedia)
        .filter((m) => adult || !m.adult)
        .slice(0, 10);
    },
    getMedia,
    lookupEntry,
    async save(id, patch, entry) {
      const status = patch.status ?? entry?.status ?? "reading";
      const chapter = patch.progress ?? entry?.progress ?? 0;
      const volume = patch.volumes ?? entry?.volumes ?? 0;
      const numeric = Number(id);
      if (patch.status !== undefined || patch.progress !== undefined || patch.volumes !== undefined || !entry)
        await call({
          path: entry ? "/lists/series/update" : "/lists/series",
          method: "POST",
          body: [{ series: { id: numeric }, list_id: listIdOf(status), status: { chapter, volume } }],
          listChange: true,
        });
      if (patch.score !== undefined) {
        const path = `/series/${encodeURIComponent(String(id))}/rating`;
        if (patch.score > 0)
          await call({
            path,
            method: "PUT",
            body: { rating: Math.min(10, Math.max(1, Math.round(patch.score / 10))) },
            listChange: true,
          });
        else await call({ path, method: "DELETE", listChange: true });
      }
      return {
        status,
        progress: chapter,
        volumes: volume,
        score: patch.score ?? entry?.score ?? 0,
        startedAt: null,
        completedAt: null,
      };
    },
    async remove(id) {
      await call({ path: "/lists/series/delete", method: "POST", body: [Number(id)], listChange: true });
    },
    async fetchList() {
      const rows: TrackerListRow[] = [];
      for (let list = 0; list < LISTS.length; list++)
        for (let page = 1; page <= 99; page++) {
          const b = await call({ path: `/lists/${list}/search`, method: "POST", body: { page, perpage: 100 } });
          const results = b && Array.isArray(b.results) ? b.results.filter(isRecord) : [];
          for (const r of results) {
            const record = obj(r.record);
            const series = obj(record.series);
            const id = series.id as number | undefined;
            if (id === undefined || id === null) continue;
            const status = obj(record.status);
            const latest = whole(obj(obj(r.metadata).series).latest_chapter);
            rows.push({
              id,
              title: str(series.title) || `#${id}`,
              subtitle: "",
              titles: str(series.title) ? [str(series.title)] : [],
              cover: "",
              coverLarge: "",
              chapters: 0,
              volumes: whole(status.volume),
              format: "",
              novel: false,
              year: null,
              adult: false,
              url: str(series.url) || `${MANGAUPDATES_SITE}/series.html?id=${id}`,
              status: LISTS[list],
              progress: whole(status.chapter),
              mediaStatus: "",
              mediaVolumes: 0,
              updatedAt: whole(obj(record.time_added).timestamp),
              lists: [],
              ...(latest ? { latest } : {}),
            });
          }
          if (results.length < 100) break;
        }
      return rows;
    },
  });
}
