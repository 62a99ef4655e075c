// MyAnimeList: a code-flow sign-in with a plain PKCE challenge (the only kind the site takes), bearer tokens
// refreshed near their expiry, and REST under `/v2` with form bodies.
import { obj, str } from "../store/narrow";
import { isRecord, writeJson } from "../store/storage";
import { trackerPendingKey } from "../store/keys";
import { defineTracker, epochSeconds, listRow, trackerKit } from "./defineTracker";
import { malIdFromAnilist } from "./lookups";
import { dateText, siteDate, siteRequest, whole, type SiteCall } from "./siteRequest";
import { MAL_API, MAL_CLIENT_ID, MAL_SITE } from "./sites";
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

const NAME = "MyAnimeList";
const EXPIRED = "Your MyAnimeList sign-in expired. Connect again to keep syncing.";
const RETURN = "pagelin://mal-auth";
const MEDIA_FIELDS = "alternative_titles,media_type,status,num_chapters,num_volumes,start_date,main_picture,nsfw";
const LIST_FIELDS = "start_date,finish_date,score,num_chapters_read,num_volumes_read,is_rereading,status,updated_at";

const STATES: Record<string, ListStatus> = {
  reading: "reading",
  plan_to_read: "planning",
  completed: "completed",
  on_hold: "paused",
  dropped: "dropped",
};
const SEND_STATES: Record<ListStatus, string> = {
  reading: "reading",
  planning: "plan_to_read",
  completed: "completed",
  rereading: "completed",
  paused: "on_hold",
  dropped: "dropped",
};
const RELEASE: Record<string, TrackerMedia["status"]> = {
  currently_publishing: "releasing",
  finished: "finished",
  not_yet_published: "upcoming",
  discontinued: "cancelled",
  on_hiatus: "hiatus",
};

export function malMedia(n: Record<string, unknown>): TrackerMedia {
  const id = n.id as number;
  const alt = obj(n.alternative_titles);
  const en = str(alt.en);
  const title = en || str(n.title) || `#${id}`;
  const synonyms = Array.isArray(alt.synonyms) ? alt.synonyms.map(str) : [];
  const picture = obj(n.main_picture);
  const type = str(n.media_type);
  return {
    id,
    title,
    subtitle: en && str(n.title) && str(n.title) !== en ? str(n.title) : "",
    titles: [...new Set([str(n.title), en, str(alt.ja), ...synonyms].filter(Boolean))],
    cover: str(picture.medium),
    coverLarge: str(picture.large) || str(picture.medium),
    status: RELEASE[str(n.status)] ?? "",
    chapters: whole(n.num_chapters),
    volumes: whole(n.num_volumes),
    format: type.replace(/_/g, " "),
    novel: type.includes("novel"),
    year: siteDate(n.start_date)?.year ?? null,
    adult: n.nsfw === "black",
    url: `${MAL_SITE}/manga/${id}`,
    malId: id,
  };
}

export function malEntry(s: Record<string, unknown>): TrackerEntry {
  return {
    status: s.is_rereading === true ? "rereading" : (STATES[str(s.status)] ?? "reading"),
    progress: whole(s.num_chapters_read),
    volumes: whole(s.num_volumes_read),
    score: typeof s.score === "number" ? s.score * 10 : 0,
    startedAt: siteDate(s.start_date),
    completedAt: siteDate(s.finish_date),
  };
}

/** The query the site searches with: at least 3 characters, at most 64. */
export const malQuery = (q: string) => (q.length < 3 ? q.padEnd(3, " ") : q.slice(0, 64));

export function createMal(
  ctx: TrackerContext,
  clientId = MAL_CLIENT_ID,
  api = MAL_API,
  site = MAL_SITE,
): TrackerAdapter {
  const kit = trackerKit(ctx, {
    name: NAME,
    gapMs: 1000,
    expired: EXPIRED,
    secretHeaders: ["authorization", "x-mal-client-id"],
    messageOf: (b) => str(b.message) || b.error,
  });
  const { rules } = kit;
  const tokenRequest = async (fields: Record<string, string>) => {
    let body: Record<string, unknown> | null;
    try {
      body = await siteRequest(
        {
          ...rules,
          unauthorized: [],
          messageOf: (b) => str(b.message) || str(b.hint) || `${NAME} didn't sign you in.`,
        },
        { url: `${site}/v1/oauth2/token`, method: "POST", form: { client_id: clientId, ...fields }, unpaced: true },
      );
    } catch (e) {
      if (e instanceof TrackerError) throw e;
      throw new TrackerError(`${NAME} didn't sign you in.`);
    }
    const got = tokenAuth(body, 2592000);
    if (!got) throw new TrackerError(str(body?.message) || str(body?.hint) || `${NAME} didn't sign you in.`);
    return got;
  };
  const keeper = createTokenKeeper({
    ctx,
    name: NAME,
    withinMs: 24 * 3600_000,
    refresh: (refresh_token) => tokenRequest({ grant_type: "refresh_token", refresh_token }),
    signOutOn: [400, 401],
    expired: EXPIRED,
  });

  /** `auth`: "yes" needs the sign-in, "maybe" uses it when there is one (else the client id). */
  const call = async (c: Omit<SiteCall, "url"> & { path: string; auth: "yes" | "maybe" }) => {
    const token = c.auth === "yes" || ctx.getAuth()?.token ? await keeper.token() : "";
    return siteRequest(rules, {
      ...c,
      url: api + c.path,
      headers: token ? { authorization: `Bearer ${token}` } : { "X-MAL-CLIENT-ID": clientId },
      stored: token,
    });
  };
  const media = async (id: string | number, withEntry: boolean) =>
    call({
      path: `/manga/${encodeURIComponent(String(id))}?fields=${MEDIA_FIELDS}${withEntry ? `,my_list_status{${LIST_FIELDS}}` : ""}`,
      auth: withEntry ? "yes" : "maybe",
    });
  const getEntry = async (id: string | number) => {
    const b = await media(id, true);
    if (!b || b.id === undefined) throw kit.missing();
    return { media: malMedia(b), entry: isRecord(b.my_list_status) ? malEntry(b.my_list_status) : null };
  };

  return defineTracker(kit, {
    id: "mal",
    site: new URL(site).host,
    color: "#2e51a2",
    bg: "#2e51a2",
    scoreStep: 10,
    customLists: false,
    login: "oauth",
    configured: clientId !== "",
    fields: { volumes: true, dates: true },
    connect() {
      const verifier = randomToken(64);
      const state = randomToken(16);
      writeJson(trackerPendingKey("mal"), { state, verifier, at: Date.now() });
      const q = new URLSearchParams({
        response_type: "code",
        client_id: clientId,
        code_challenge: verifier,
        code_challenge_method: "plain",
        state,
        redirect_uri: RETURN,
      });
      ctx.openExternal(`${site}/v1/oauth2/authorize?${q}`);
    },
    handleUrl(url) {
      if (!url.startsWith(RETURN)) return false;
      const taken = takeCodeReturn({
        url,
        pendingKey: trackerPendingKey("mal"),
        readPending: (v) =>
          isRecord(v) && typeof v.state === "string" && typeof v.verifier === "string"
            ? { state: v.state, verifier: v.verifier }
            : null,
        fail: (p) =>
          ctx.failed(p.get("message") || p.get("error_description") || "MyAnimeList didn't connect. Try again."),
      });
      if (taken)
        kit.finishSignIn(
          tokenRequest({
            grant_type: "authorization_code",
            code: taken.code,
            code_verifier: taken.pending.verifier,
            redirect_uri: RETURN,
          }),
        );
      return true;
    },
    async me() {
      const b = await call({ path: "/users/@me?fields=picture", auth: "yes" });
      if (!b || !str(b.name)) throw kit.noUser();
      return {
        id: b.id as number,
        name: str(b.name),
        avatar: str(b.picture),
        url: `${site}/profile/${encodeURIComponent(str(b.name))}`,
      };
    },
    async idFromHints({ anilistId, malId }) {
      return malId ?? (await malIdFromAnilist(anilistId));
    },
    async search(q, { adult }) {
      const b = await call({
        path: `/manga?${new URLSearchParams({ q: malQuery(q), limit: "10", fields: MEDIA_FIELDS, ...(adult ? { nsfw: "true" } : {}) })}`,
        auth: "maybe",
      });
      const list = b && Array.isArray(b.data) ? b.data.filter(isRecord) : [];
      return list
        .map((d) => obj(d.node))
        .filter((n) => n.id !== undefined)
        .map(malMedia)
        .filter((m) => adult || !m.adult);
    },
    async getMedia(id) {
      const b = await media(id, false);
      return b && b.id !== undefined ? malMedia(b) : null;
    },
    getEntry,
    async getEntries(ids) {
      const out = new Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>();
      for (const id of ids) {
        const b = await media(id, true);
        if (b && b.id !== undefined)
          out.set(String(id), {
            media: malMedia(b),
            entry: isRecord(b.my_list_status) ? malEntry(b.my_list_status) : null,
          });
      }
      return out;
    },
    async save(id, patch) {
      const form: Record<string, string> = {
        ...(patch.status
          ? { status: SEND_STATES[patch.status], is_rereading: patch.status === "rereading" ? "true" : "false" }
          : {}),
        ...(patch.progress !== undefined ? { num_chapters_read: String(patch.progress) } : {}),
        ...(patch.volumes !== undefined ? { num_volumes_read: String(patch.volumes) } : {}),
        ...(patch.score !== undefined ? { score: String(Math.round(patch.score / 10)) } : {}),
        ...(patch.startedAt ? { start_date: dateText(patch.startedAt) } : {}),
        ...(patch.completedAt ? { finish_date: dateText(patch.completedAt) } : {}),
      };
      const b = await call({
        path: `/manga/${encodeURIComponent(String(id))}/my_list_status`,
        method: "PATCH",
        form,
        auth: "yes",
      });
      if (!b) throw kit.missing();
      return malEntry(b);
    },
    async remove(id) {
      await call({ path: `/manga/${encodeURIComponent(String(id))}/my_list_status`, method: "DELETE", auth: "yes" });
    },
    async fetchList() {
      const rows: TrackerListRow[] = [];
      let path: string | null =
        `/users/@me/mangalist?fields=list_status{${LIST_FIELDS}},${MEDIA_FIELDS}&limit=1000&nsfw=true`;
      for (let page = 0; path && page < 40; page++) {
        const b = await call({ path, auth: "yes" });
        for (const d of b && Array.isArray(b.data) ? b.data.filter(isRecord) : []) {
          const node = obj(d.node);
          if (node.id === undefined) continue;
          const status = obj(d.list_status);
          rows.push(listRow(malMedia(node), malEntry(status), epochSeconds(str(status.updated_at))));
        }
        const next = str(obj(b?.paging).next);
        path = next.startsWith(api) ? next.slice(api.length) : null;
      }
      return rows;
    },
  });
}
