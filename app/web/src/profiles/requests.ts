// Stand-in for the profile layer's requests until its branch lands.
import { detailOf, getPublic, requestJson, serviceFetch, serviceUrl } from "../account/client";
import type { FollowList, FollowListName, ReaderProfile, Relation, FollowCounts, SearchResult } from "./records";

/** A failed answer, with its status so that a view can tell a missing profile from a failure. */
export class ProfileHttpError extends Error {
  constructor(
    readonly status: number,
    message = `HTTP ${status}`,
  ) {
    super(message);
  }
}

const enc = encodeURIComponent;

async function publicJson<T>(path: string, detail = false): Promise<T> {
  const res = await getPublic(path);
  if (!res.ok) throw new ProfileHttpError(res.status, (detail && (await detailOf(res))) || `HTTP ${res.status}`);
  return (await res.json()) as T;
}

export const getReaderProfile = (name: string) => publicJson<ReaderProfile>(`/api/profile/u/${enc(name)}`);

export const getFollowList = (list: FollowListName, name: string | null) =>
  name === null
    ? requestJson<FollowList>(`/api/profile/me/follows?list=${list}`)
    : publicJson<FollowList>(`/api/profile/u/${enc(name)}/follows?list=${list}`, true);

export const setFollowing = (name: string, on: boolean) =>
  requestJson<{ relation: Relation; counts: FollowCounts }>(`/api/profile/follow/${enc(name)}`, {
    method: on ? "PUT" : "DELETE",
  });

export async function searchReaders(q: string, signal?: AbortSignal): Promise<SearchResult[]> {
  const res = await serviceFetch(serviceUrl(`/api/profile/search?q=${enc(q)}`), { signal });
  if (!res.ok) throw new ProfileHttpError(res.status);
  const body = (await res.json()) as { results?: unknown };
  return Array.isArray(body.results) ? (body.results as SearchResult[]) : [];
}
