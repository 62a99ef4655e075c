// The profile service's requests. Each answers its record or fails with one sentence; an answer that is not
// JSON (an HTML error page from a proxy, say) fails with PROFILE_GARBLED rather than the parser's words.
import { detailOf, getPublic, requestJson, serviceFetch, serviceUrl } from "../account/client";
import {
  readFollowList,
  readNotices,
  readOnline,
  readOwnProfile,
  readPopular,
  readRankings,
  readReaderProfile,
  readSearch,
  readCounts,
  readRelation,
} from "./records";
import type {
  FollowAnswer,
  FollowList,
  FollowListName,
  NoticesAnswer,
  OnlineAnswer,
  OwnProfile,
  PopularAnswer,
  PresenceReading,
  ProfileSettings,
  RankingPeriod,
  RankingsAnswer,
  ReaderProfile,
  SearchResult,
} from "./types";

export const PROFILE_GARBLED = "The profile service didn't answer as expected. Try again in a moment.";

/** The sentence a failed profile request shows. */
export function profileErrorText(e: unknown): string {
  if (e instanceof SyntaxError) return PROFILE_GARBLED;
  const text = e instanceof Error ? e.message : typeof e === "string" ? e : String(e);
  if (/expected pattern|json/i.test(text)) return PROFILE_GARBLED;
  return text || PROFILE_GARBLED;
}

/** A reader whose profile is private or missing: the service's 404. */
export class ProfileUnavailable extends Error {
  constructor(readonly detail: string | null) {
    super(detail ?? "HTTP 404");
    this.name = "ProfileUnavailable";
  }
}

async function mapped<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (e) {
    if (e instanceof ProfileUnavailable) throw e;
    throw new Error(profileErrorText(e), { cause: e });
  }
}

/** A reader's name as a path segment. A name with "/" or "\\", or a dot segment, names no reader (names are
 *  letters, numbers, dots, dashes and underscores) and could not be sent as one segment: no such reader. */
const user = (name: string) => {
  if (/[/\\]/.test(name) || name === "." || name === "..") throw new ProfileUnavailable(null);
  return encodeURIComponent(name);
};
const withQuery = (path: string, query: Record<string, string>) => `${path}?${new URLSearchParams(query)}`;
const send = (method: string, body?: unknown): RequestInit =>
  body === undefined ? { method } : { method, body: JSON.stringify(body) };

/** Reads a public answer: not 2xx fails with "HTTP <status>" (or the `detail`, where the caller takes it). */
async function publicJson(res: Response, useDetail = false): Promise<unknown> {
  if (!res.ok) throw new Error((useDetail ? await detailOf(res) : null) ?? `HTTP ${res.status}`);
  return res.json();
}

/** A request the service answers with the own profile. */
const own = (path: string, init: RequestInit) =>
  mapped(async () => {
    const me = readOwnProfile(await requestJson(path, init));
    if (!me) throw new Error(PROFILE_GARBLED);
    return me;
  });

/** What PUT /api/profile/me carries. */
export interface PublishBody {
  settings?: Partial<ProfileSettings>;
  snapshot: unknown;
  activity: { device: string; days: unknown };
  milestones: { chapters: number; completed: number };
  version: string;
}

export const fetchMe = (): Promise<OwnProfile> => own("/api/profile/me", send("GET"));
export const publishMe = (body: PublishBody): Promise<OwnProfile> => own("/api/profile/me", send("PUT", body));
export const putUsername = (username: string) => own("/api/profile/me/username", send("PUT", { username }));
/** `image` and, for an animated GIF, `still`: data URLs. */
export const postAvatar = (image: string, still?: string) =>
  own("/api/profile/me/avatar", send("POST", still ? { image, still } : { image }));
export const deleteAvatar = () => own("/api/profile/me/avatar", send("DELETE"));
export const postBanner = (image: string) => own("/api/profile/me/banner", send("POST", { image }));
export const deleteBanner = () => own("/api/profile/me/banner", send("DELETE"));
export const putMascot = (mascot: string | null) => own("/api/profile/me/mascot", send("PUT", { mascot }));

export const putPresence = (reading: PresenceReading): Promise<void> =>
  mapped(async () => void (await requestJson("/api/profile/me/presence", send("PUT", { reading }))));

export const fetchNotices = (since: number): Promise<NoticesAnswer> =>
  mapped(async () =>
    readNotices(await requestJson(withQuery("/api/profile/me/notices", { since: String(since) }), send("GET"))),
  );

export const fetchMyFollows = (list: FollowListName): Promise<FollowList> =>
  mapped(async () => readFollowList(await requestJson(withQuery("/api/profile/me/follows", { list }), send("GET"))));

/** Another reader's profile; a private or missing one fails with ProfileUnavailable. */
export const fetchReader = (username: string): Promise<ReaderProfile> =>
  mapped(async () => {
    const res = await getPublic(`/api/profile/u/${user(username)}`);
    if (res.status === 404) throw new ProfileUnavailable(await detailOf(res));
    const p = readReaderProfile(await publicJson(res));
    if (!p) throw new Error(PROFILE_GARBLED);
    return p;
  });

export const fetchReaderFollows = (username: string, list: FollowListName): Promise<FollowList> =>
  mapped(async () =>
    readFollowList(
      await publicJson(await getPublic(withQuery(`/api/profile/u/${user(username)}/follows`, { list })), true),
    ),
  );

const followRequest = (username: string, method: "PUT" | "DELETE"): Promise<FollowAnswer> =>
  mapped(async () => {
    const a = (await requestJson(`/api/profile/follow/${user(username)}`, send(method))) as Record<
      string,
      unknown
    > | null;
    return { relation: readRelation(a?.relation), counts: readCounts(a?.counts) };
  });
export const follow = (username: string) => followRequest(username, "PUT");
export const unfollow = (username: string) => followRequest(username, "DELETE");

/** Plain requests without the token: the search and the popular lists are the same for everyone. */
const anonymous = (path: string, init: RequestInit = { method: "GET" }) =>
  serviceFetch(serviceUrl(path), {
    ...init,
    headers: { accept: "application/json", ...(init.body ? { "Content-Type": "application/json" } : {}) },
  });

export const searchReaders = (q: string): Promise<SearchResult[]> =>
  mapped(async () => readSearch(await publicJson(await anonymous(withQuery("/api/profile/search", { q })))));

export const fetchRankings = (board: string, period: RankingPeriod): Promise<RankingsAnswer> =>
  mapped(async () =>
    readRankings(await publicJson(await getPublic(withQuery("/api/profile/rankings", { board, period })))),
  );

export const fetchOnline = (): Promise<OnlineAnswer> =>
  mapped(async () => readOnline(await publicJson(await getPublic("/api/profile/online"))));

export const fetchPopular = (days = 7): Promise<PopularAnswer> =>
  mapped(async () =>
    readPopular(
      await publicJson(
        await anonymous(
          days === 7 ? "/api/profile/popular" : withQuery("/api/profile/popular", { days: String(days) }),
        ),
      ),
    ),
  );

/** Counts a search for a series; the answer is not read. */
export const reportPopularSearch = (id: string | null, title: string): Promise<void> =>
  mapped(async () => {
    const res = await anonymous("/api/profile/popular/search", send("POST", { id, title }));
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
  });
