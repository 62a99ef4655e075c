// AniList: an implicit-grant token from the browser round trip, and GraphQL for everything else.
import { obj, str } from "../store/narrow";
import { isRecord } from "../store/storage";
import { defineTracker, trackerKit } from "./defineTracker";
import { siteRequest, whole } from "./siteRequest";
import { ANILIST_CLIENT_ID, ANILIST_GRAPHQL, ANILIST_SITE } from "./sites";
import { randomToken } from "./tokens";
import type {
  ListStatus,
  SiteDate,
  TrackerAdapter,
  TrackerContext,
  TrackerEntry,
  TrackerListRow,
  TrackerMedia,
} from "./types";

const NAME = "AniList";
const EXPIRED = "Your AniList sign-in expired. Connect again to keep syncing.";
const RETURN = "pagelin://anilist-auth";
const YEAR_S = 365 * 86400;

const MEDIA =
  "id title{romaji english native} synonyms format status chapters volumes isAdult startDate{year} coverImage{medium large} siteUrl";
const ENTRY =
  "id status progress progressVolumes score(format:POINT_100) startedAt{year month day} completedAt{year month day}";

const STATES: Record<string, ListStatus> = {
  CURRENT: "reading",
  PLANNING: "planning",
  COMPLETED: "completed",
  REPEATING: "rereading",
  PAUSED: "paused",
  DROPPED: "dropped",
};
const SEND_STATES = Object.fromEntries(Object.entries(STATES).map(([k, v]) => [v, k])) as Record<ListStatus, string>;
const RELEASE: Record<string, TrackerMedia["status"]> = {
  RELEASING: "releasing",
  FINISHED: "finished",
  NOT_YET_RELEASED: "upcoming",
  CANCELLED: "cancelled",
  HIATUS: "hiatus",
};

export function anilistMedia(m: Record<string, unknown>): TrackerMedia {
  const id = m.id as number;
  const t = obj(m.title);
  const title = str(t.english) || str(t.romaji) || str(t.native) || `#${id}`;
  const romaji = str(t.romaji);
  const synonyms = Array.isArray(m.synonyms) ? m.synonyms.map(str) : [];
  const cover = obj(m.coverImage);
  const format = str(m.format);
  return {
    id,
    title,
    subtitle: romaji && romaji !== title ? romaji : "",
    titles: [...new Set([romaji, str(t.english), str(t.native), ...synonyms].filter(Boolean))],
    cover: str(cover.medium),
    coverLarge: str(cover.large) || str(cover.medium),
    status: RELEASE[str(m.status)] ?? "",
    chapters: whole(m.chapters),
    volumes: whole(m.volumes),
    format: format.replace("_", " ").toLowerCase(),
    novel: format === "NOVEL",
    year: typeof obj(m.startDate).year === "number" ? (obj(m.startDate).year as number) : null,
    adult: m.isAdult === true,
    url: str(m.siteUrl) || `${ANILIST_SITE}/manga/${id}`,
    anilistId: id,
  };
}

const dateOf = (v: unknown): SiteDate | null => {
  const d = obj(v);
  return typeof d.year === "number"
    ? {
        year: d.year,
        month: typeof d.month === "number" ? d.month : null,
        day: typeof d.day === "number" ? d.day : null,
      }
    : null;
};

export function anilistEntry(e: Record<string, unknown>): TrackerEntry {
  return {
    entryId: e.id as number,
    status: STATES[str(e.status)] ?? "reading",
    progress: whole(e.progress),
    volumes: whole(e.progressVolumes),
    score: typeof e.score === "number" ? e.score : 0,
    startedAt: dateOf(e.startedAt),
    completedAt: dateOf(e.completedAt),
  };
}

const errorsOf = (b: Record<string, unknown>) => (Array.isArray(b.errors) ? b.errors.map(obj) : []);

export function createAnilist(ctx: TrackerContext, clientId = ANILIST_CLIENT_ID): TrackerAdapter {
  const kit = trackerKit(ctx, {
    name: NAME,
    gapMs: 800,
    expired: EXPIRED,
    secretHeaders: ["authorization"],
    retryAfter: true,
    messageOf: (b) => errorsOf(b)[0]?.message,
    failsWith: (b) => errorsOf(b).length > 0,
    deniedBy: (b) => errorsOf(b).some((e) => e.status === 401 || /invalid token|unauthorized/i.test(str(e.message))),
  });
  const { rules } = kit;
  let keptState: string | null = null;

  /** The answer's `data`; null when the site answered 404. `anonymous` sends no token. */
  const gql = async (query: string, variables: Record<string, unknown> = {}, anonymous = false) => {
    const token = anonymous ? "" : (ctx.getAuth()?.token ?? "");
    const b = await siteRequest(rules, {
      url: ANILIST_GRAPHQL,
      method: "POST",
      body: { query, variables },
      headers: token ? { authorization: `Bearer ${token}` } : {},
      stored: token,
    });
    return b ? obj(b.data) : null;
  };

  const getMedia = async (id: string | number) => {
    const d = await gql(`query($id:Int){Media(id:$id,type:MANGA){${MEDIA}}}`, { id: Number(id) }, true);
    return d && isRecord(d.Media) ? anilistMedia(d.Media) : null;
  };
  const getEntry = async (id: string | number) => {
    const d = await gql(`query($id:Int){Media(id:$id,type:MANGA){${MEDIA} mediaListEntry{${ENTRY}}}}`, {
      id: Number(id),
    });
    if (!d || !isRecord(d.Media)) throw kit.missing();
    return {
      media: anilistMedia(d.Media),
      entry: isRecord(d.Media.mediaListEntry) ? anilistEntry(d.Media.mediaListEntry) : null,
    };
  };

  return defineTracker(kit, {
    id: "anilist",
    site: new URL(ANILIST_SITE).host,
    color: "#02a9ff",
    bg: "#152232",
    scoreStep: 5,
    customLists: true,
    login: "oauth",
    configured: clientId !== "",
    fields: { volumes: true, dates: true },
    connect() {
      keptState = randomToken(16);
      const q = new URLSearchParams({ client_id: clientId, response_type: "token", state: keptState });
      ctx.openExternal(`${ANILIST_SITE}/api/v2/oauth/authorize?${q}`);
    },
    handleUrl(url) {
      if (!url.startsWith(RETURN)) return false;
      const hash = url.indexOf("#");
      const q = url.indexOf("?");
      const params = new URLSearchParams(hash >= 0 ? url.slice(hash + 1) : q >= 0 ? url.slice(q + 1) : "");
      const kept = keptState;
      keptState = null;
      const token = params.get("access_token");
      const state = params.get("state");
      if (!token || !kept || state !== kept) {
        ctx.failed(params.get("error_description") || "AniList didn't connect. Try again.");
        return true;
      }
      const seconds = Number(params.get("expires_in"));
      void ctx.finishConnect({
        token,
        expiresAt: Date.now() + (Number.isFinite(seconds) && seconds > 0 ? seconds : YEAR_S) * 1000,
        user: null,
      });
      return true;
    },
    async me() {
      const d = await gql("query{Viewer{id name avatar{medium} siteUrl}}");
      const v = obj(d?.Viewer);
      if (v.id === undefined) throw kit.noUser();
      return { id: v.id as number, name: str(v.name), avatar: str(obj(v.avatar).medium), url: str(v.siteUrl) };
    },
    idFromHints: async ({ anilistId }) => anilistId,
    async search(q, { adult }) {
      const d = await gql(
        `query($q:String,$adult:Boolean){Page(perPage:10){media(search:$q,type:MANGA,isAdult:$adult,sort:SEARCH_MATCH){${MEDIA}}}}`,
        adult ? { q } : { q, adult: false },
        true,
      );
      const media = obj(d?.Page).media;
      return Array.isArray(media) ? media.filter(isRecord).map(anilistMedia) : [];
    },
    getMedia,
    getEntry,
    async banner(id) {
      const d = await gql(`query($id:Int){Media(id:$id,type:MANGA){bannerImage}}`, { id }, true);
      return str(obj(d?.Media).bannerImage);
    },
    async getEntries(ids) {
      const out = new Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>();
      for (let i = 0; i < ids.length; i += 50) {
        const d = await gql(
          `query($ids:[Int]){Page(perPage:50){media(id_in:$ids,type:MANGA){${MEDIA} mediaListEntry{${ENTRY}}}}}`,
          { ids: ids.slice(i, i + 50).map(Number) },
        );
        const media = obj(d?.Page).media;
        for (const m of Array.isArray(media) ? media.filter(isRecord) : [])
          out.set(String(m.id), {
            media: anilistMedia(m),
            entry: isRecord(m.mediaListEntry) ? anilistEntry(m.mediaListEntry) : null,
          });
      }
      return out;
    },
    async save(id, patch) {
      const fuzzy = (d: SiteDate | undefined) =>
        d === undefined ? null : d.year ? d : { year: null, month: null, day: null };
      const vars: [string, string, unknown][] = [
        ["mediaId", "Int", Number(id)],
        ["status", "MediaListStatus", patch.status ? SEND_STATES[patch.status] : null],
        ["progress", "Int", patch.progress ?? null],
        ["progressVolumes", "Int", patch.volumes ?? null],
        ["scoreRaw", "Int", patch.score === undefined ? null : Math.round(patch.score)],
        ["startedAt", "FuzzyDateInput", fuzzy(patch.startedAt)],
        ["completedAt", "FuzzyDateInput", fuzzy(patch.completedAt)],
      ];
      const sent = vars.filter(([, , v]) => v !== null && v !== undefined);
      const d = await gql(
        `mutation(${sent.map(([k, t]) => `$${k}:${t}`).join(",")}){SaveMediaListEntry(${sent
          .map(([k]) => `${k}:$${k}`)
          .join(",")}){${ENTRY}}}`,
        Object.fromEntries(sent.map(([k, , v]) => [k, v])),
      );
      if (!d || !isRecord(d.SaveMediaListEntry)) throw kit.notSaved();
      return anilistEntry(d.SaveMediaListEntry);
    },
    async remove(id, entry) {
      const entryId = entry?.entryId ?? (await getEntry(id)).entry?.entryId;
      if (entryId === undefined) return;
      await gql("mutation($id:Int){DeleteMediaListEntry(id:$id){deleted}}", { id: entryId });
    },
    async fetchList(user) {
      const rows = new Map<string, TrackerListRow>();
      for (let chunk = 1; chunk <= 39; chunk++) {
        const d = await gql(
          `query($userId:Int,$chunk:Int){MediaListCollection(userId:$userId,type:MANGA,chunk:$chunk,perChunk:500){hasNextChunk lists{name isCustomList entries{status progress progressVolumes updatedAt media{${MEDIA}}}}}}`,
          { userId: Number(user.id), chunk },
        );
        const c = obj(d?.MediaListCollection);
        for (const list of Array.isArray(c.lists) ? c.lists.filter(isRecord) : []) {
          const custom = list.isCustomList === true && str(list.name) ? str(list.name) : "";
          for (const e of Array.isArray(list.entries) ? list.entries.filter(isRecord) : []) {
            if (!isRecord(e.media) || e.media.id === undefined) continue;
            const key = String(e.media.id);
            let row = rows.get(key);
            if (!row) {
              const media = anilistMedia(e.media);
              row = {
                ...media,
                status: STATES[str(e.status)] ?? "reading",
                progress: whole(e.progress),
                volumes: whole(e.progressVolumes),
                mediaStatus: media.status,
                mediaVolumes: media.volumes,
                updatedAt: whole(e.updatedAt),
                lists: [],
              };
              rows.set(key, row);
            }
            if (custom && !row.lists.includes(custom)) row.lists.push(custom);
          }
        }
        if (!c.hasNextChunk) break;
      }
      return [...rows.values()];
    },
  });
}
