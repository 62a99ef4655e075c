// MangaBaka: a personal access token in `x-api-key`, the user's library under `/my/library`.
import { obj, str } from "../store/narrow";
import { isRecord } from "../store/storage";
import { defineTracker, trackerKit } from "./defineTracker";
import { dateText, siteDate, siteRequest, whole, type SiteCall } from "./siteRequest";
import {
  TrackerError,
  type ListStatus,
  type TrackerAdapter,
  type TrackerContext,
  type TrackerEntry,
  type TrackerListRow,
  type TrackerMedia,
} from "./types";

export const MANGABAKA_API = "https://api.mangabaka.dev/v1";
export const MANGABAKA_SITE = "https://mangabaka.dev";
const NAME = "MangaBaka";
const EXPIRED = "MangaBaka didn't take your token anymore. Paste a new one to keep syncing.";
const REFUSED_TOKEN = "MangaBaka didn't take that token. Check it and try again.";

const STATES: Record<string, ListStatus> = {
  reading: "reading",
  plan_to_read: "planning",
  completed: "completed",
  rereading: "rereading",
  paused: "paused",
  dropped: "dropped",
  considering: "planning",
};
const SEND_STATES: Record<ListStatus, string> = {
  reading: "reading",
  planning: "plan_to_read",
  completed: "completed",
  rereading: "rereading",
  paused: "paused",
  dropped: "dropped",
};
const RELEASE: Record<string, TrackerMedia["status"]> = {
  releasing: "releasing",
  completed: "finished",
  upcoming: "upcoming",
  cancelled: "cancelled",
  hiatus: "hiatus",
};

export function mangabakaMedia(s: Record<string, unknown>): TrackerMedia {
  const id = s.id as string | number;
  const title = str(s.title) || str(s.romanized_title) || str(s.native_title) || `#${id}`;
  const romanized = str(s.romanized_title);
  const secondary = Object.values(obj(s.secondary_titles)).flatMap((list) =>
    Array.isArray(list) ? list.map((t) => (isRecord(t) ? str(t.title) : str(t))) : [],
  );
  const titles = [...new Set([title, romanized, str(s.native_title), ...secondary].filter(Boolean))];
  const cover = obj(s.cover);
  const x150 = obj(cover.x150);
  const x250 = obj(cover.x250);
  const type = str(s.type).toLowerCase();
  const source = obj(s.source);
  const anilist = obj(source.anilist).id;
  const mal = obj(source.my_anime_list).id;
  return {
    id,
    title,
    subtitle: romanized && romanized !== title ? romanized : "",
    titles,
    cover: str(x150.x2) || str(x150.x1),
    coverLarge: str(x250.x2) || str(x250.x1) || str(x150.x1),
    status: RELEASE[str(s.status)] ?? "",
    chapters: whole(Number(s.total_chapters)),
    volumes: whole(Number(s.final_volume)),
    format: type,
    novel: type.includes("novel"),
    year: typeof s.year === "number" ? s.year : null,
    adult: ["erotica", "pornographic"].includes(str(s.content_rating)),
    url: str(s.canonical_url) || `${MANGABAKA_SITE}/manga/${id}`,
    ...(typeof anilist === "number" ? { anilistId: anilist } : {}),
    ...(typeof mal === "number" ? { malId: mal } : {}),
  };
}

export function mangabakaEntry(d: Record<string, unknown>): TrackerEntry | null {
  if (!str(d.state)) return null;
  return {
    status: STATES[str(d.state)] ?? "reading",
    progress: Math.floor(Number(d.progress_chapter) || 0),
    volumes: Math.floor(Number(d.progress_volume) || 0),
    score: typeof d.rating === "number" ? d.rating : 0,
    startedAt: siteDate(d.start_date),
    completedAt: siteDate(d.finish_date),
  };
}

export function createMangaBaka(ctx: TrackerContext, api = MANGABAKA_API): TrackerAdapter {
  const kit = trackerKit(ctx, {
    name: NAME,
    gapMs: 500,
    expired: EXPIRED,
    secretHeaders: ["x-api-key"],
    retryAfter: true,
    messageOf: (b) => b.message,
    unauthorized: [401, 403],
  });
  const { rules } = kit;
  const stored = () => ctx.getAuth()?.token ?? "";
  /** With the stored token unless one is being tried; a body that is not JSON fails here. */
  const call = async (c: SiteCall & { token?: string | null }) => {
    const token = c.token === undefined ? stored() : c.token;
    const headers = token ? { "x-api-key": token } : undefined;
    const body = await siteRequest(rules, {
      ...c,
      url: api + c.url,
      headers,
      stored: c.token === undefined ? (token ?? undefined) : undefined,
    });
    return body;
  };

  const getMedia = async (id: string | number) => {
    const b = await call({ url: `/series/${encodeURIComponent(String(id))}`, token: null });
    return b && isRecord(b.data) ? mangabakaMedia(b.data) : null;
  };
  const lookupEntry = async (id: string | number) => {
    const lib = await call({ url: `/my/library/${encodeURIComponent(String(id))}` });
    return lib && isRecord(lib.data) ? mangabakaEntry(lib.data) : null;
  };
  const profile = async (token?: string) => {
    const b = await call({ url: "/my/profile", ...(token !== undefined ? { token } : {}) });
    if (!b || !isRecord(b.data)) throw kit.noUser();
    const d = b.data;
    const handle = str(d.preferred_username);
    return {
      id: (d.id as string | number) ?? handle,
      name: str(d.nickname) || handle || "you",
      avatar: str(d.picture) || str(d.avatar),
      url: handle ? `${MANGABAKA_SITE}/u/${handle}` : MANGABAKA_SITE,
      ratingSteps: typeof d.rating_steps === "number" ? d.rating_steps : 1,
    };
  };
  const lookup = async (site: string, id: number) => {
    try {
      const b = await call({ url: `/source/${site}/${id}`, token: null, unpaced: true });
      const series = b && isRecord(b.data) && Array.isArray(b.data.series) ? b.data.series.filter(isRecord) : [];
      const s = series.find((x) => x.state !== "merged") ?? series[0];
      return s ? ((s.merged_with ?? s.id) as string | number) : null;
    } catch {
      return null;
    }
  };

  return defineTracker(kit, {
    id: "mangabaka",
    site: new URL(MANGABAKA_SITE).host,
    color: "#f7a94b",
    bg: "#2a1d12",
    scoreStep: 5,
    customLists: false,
    login: "token",
    configured: true,
    fields: { volumes: true, dates: true },
    tokenHelp: {
      url: `${MANGABAKA_SITE}/settings`,
      label:
        "In your MangaBaka settings, create a personal access token that can read and write your library, then paste it here.",
    },
    async connectWithToken(token) {
      try {
        await profile(token);
      } catch (e) {
        if (e instanceof TrackerError && e.status === 401) throw new TrackerError(REFUSED_TOKEN, 401);
        throw e;
      }
      await ctx.finishConnect({ token, expiresAt: null, user: null });
    },
    me: () => profile(),
    async idFromHints({ anilistId, malId }) {
      if (anilistId !== null) {
        const hit = await lookup("anilist", anilistId);
        if (hit !== null) return hit;
      }
      return malId !== null ? lookup("my_anime_list", malId) : null;
    },
    async search(q, { adult }) {
      const b = await call({ url: `/series/search?${new URLSearchParams({ q, limit: "10" })}`, token: null });
      const list = b && Array.isArray(b.data) ? b.data.filter(isRecord) : [];
      return list
        .filter((s) => s.state !== "merged")
        .map(mangabakaMedia)
        .filter((m) => adult || !m.adult)
        .slice(0, 10);
    },
    getMedia,
    lookupEntry,
    async save(id, patch, entry) {
      const body: Record<string, unknown> = {
        ...(patch.status ? { state: SEND_STATES[patch.status] } : {}),
        ...(patch.progress !== undefined ? { progress_chapter: patch.progress } : {}),
        ...(patch.score !== undefined ? { rating: patch.score || null } : {}),
        ...(patch.volumes !== undefined ? { progress_volume: patch.volumes } : {}),
        ...(patch.startedAt ? { start_date: dateText(patch.startedAt) || null } : {}),
        ...(patch.completedAt ? { finish_date: dateText(patch.completedAt) || null } : {}),
      };
      const path = `/my/library/${encodeURIComponent(String(id))}`;
      let answer = entry ? await call({ url: path, method: "PATCH", body }) : null;
      if (!answer) answer = await call({ url: path, method: "POST", body: { state: "reading", ...body } });
      const saved = answer && isRecord(answer.data) ? mangabakaEntry(answer.data) : null;
      return (
        saved ?? {
          ...(entry ?? { status: "reading", progress: 0, volumes: 0, score: 0, startedAt: null, completedAt: null }),
          ...patch,
          volumes: patch.volumes ?? entry?.volumes ?? 0,
          startedAt: patch.startedAt ?? entry?.startedAt ?? null,
          completedAt: patch.completedAt ?? entry?.completedAt ?? null,
        }
      );
    },
    async remove(id) {
      await call({ url: `/my/library/${encodeURIComponent(String(id))}`, method: "DELETE" });
    },
    async fetchList() {
      const rows: TrackerListRow[] = [];
      for (let page = 1; page <= 199; page++) {
        const b = await call({ url: `/my/library?page=${page}&limit=100` });
        if (!b || !Array.isArray(b.data)) throw new TrackerError("MangaBaka didn't send your library.");
        for (const item of b.data.filter(isRecord)) {
          const series = obj(item.Series ?? item.series);
          const id = (item.series_id ?? series.id) as string | number | undefined;
          if (id === undefined || id === null) continue;
          const media = Object.keys(series).length
            ? mangabakaMedia({ ...series, id })
            : { ...mangabakaMedia({ id }), title: `#${id}`, titles: [], url: `${MANGABAKA_SITE}/manga/${id}` };
          const e = mangabakaEntry(item);
          rows.push({
            ...media,
            titles: media.titles.slice(0, 8),
            status: e?.status ?? "reading",
            progress: e?.progress ?? 0,
            volumes: e?.volumes ?? 0,
            mediaStatus: media.status,
            mediaVolumes: media.volumes,
            updatedAt: 0,
            lists: [],
          });
        }
        if (!isRecord(b.pagination) || !b.pagination.next) break;
      }
      return rows;
    },
  });
}
