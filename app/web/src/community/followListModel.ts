// The follow-list dialog's texts and the rows as it reads them.
import { isRecord } from "../store/storage";
import type { FollowList, FollowListName, FollowRow, Relation } from "../profiles/records";

export const LIST_TABS: { id: FollowListName; label: string }[] = [
  { id: "followers", label: "Followers" },
  { id: "following", label: "Following" },
  { id: "friends", label: "Friends" },
];

export const EMPTY_LIST: Record<FollowListName, string> = {
  followers: "No followers yet.",
  following: "Not following anyone yet.",
  friends: "No friends yet. Readers who follow each other are friends.",
};

export const listTitle = (owner: string | null, list: FollowListName) =>
  `${owner === null ? "Your" : `${owner}'s`} ${list}`;

/** The line under a row's name. */
export function rowLine(row: FollowRow, list: FollowListName, owner: string | null): string {
  if (row.you) return "you";
  const parts: string[] = [];
  if (row.friend && list !== "friends") parts.push(owner === null ? "your friend" : `friends with ${owner}`);
  if (row.private) parts.push("private profile");
  return parts.join(" · ");
}

export const rowRelation = (row: FollowRow): Relation => ({
  following: !!row.following,
  followed_by: !!row.follows_you,
  friends: !!row.following && !!row.follows_you,
});

export function readFollowList(v: unknown): FollowList {
  const r = isRecord(v) ? v : {};
  const rows = (Array.isArray(r.rows) ? r.rows : [])
    .filter(isRecord)
    .filter((x) => typeof x.username === "string" && x.username)
    .map((x) => ({
      username: x.username as string,
      image_url: typeof x.image_url === "string" ? x.image_url : null,
      you: x.you === true,
      friend: x.friend === true,
      following: x.following === true,
      follows_you: x.follows_you === true,
      private: x.private === true,
    }));
  const total =
    typeof r.total === "number" && Number.isFinite(r.total) && r.total >= rows.length ? r.total : rows.length;
  return { rows, total: Math.floor(total) };
}
