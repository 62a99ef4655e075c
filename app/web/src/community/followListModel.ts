// The follow-list dialog's texts and the rows as it reads them.
import type { FollowListName, FollowRow, Relation } from "../profiles/types";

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
