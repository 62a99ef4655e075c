// The follow button: "Sign in to follow" signed out, else "Following" (clicking unfollows), "Follow back" or
// "Follow". The answer's relation and counts go to the caller; the outcome is announced.
import { useState } from "react";
import { announce } from "../controls/announce";
import { useToasts } from "../controls/toasts";
import type { FollowCounts, Relation } from "../profiles/records";
import { setFollowing } from "../profiles/requests";

export function followLabel(signedIn: boolean, r: Relation | null | undefined): string {
  if (!signedIn) return "Sign in to follow";
  if (r?.following || r?.friends) return "Following";
  if (r?.followed_by) return "Follow back";
  return "Follow";
}

/** What a follow or unfollow tells the user. */
export function followAnnouncement(name: string, followed: boolean, r: Relation | null | undefined): string {
  if (!followed) return `You stopped following ${name}.`;
  return r?.friends ? `You and ${name} are now friends.` : `You're following ${name}.`;
}

interface Props {
  name: string;
  relation: Relation | null | undefined;
  signedIn: boolean;
  showSignIn: () => void;
  onChange: (relation: Relation, counts: FollowCounts | null) => void;
  compact?: boolean;
}

export function FollowButton({ name, relation, signedIn, showSignIn, onChange, compact }: Props) {
  const toasts = useToasts();
  const [busy, setBusy] = useState(false);
  const label = followLabel(signedIn, relation);
  const click = async () => {
    if (!signedIn) return showSignIn();
    const follow = label !== "Following";
    setBusy(true);
    try {
      const answer = await setFollowing(name, follow);
      const next: Relation = answer && typeof answer.relation === "object" && answer.relation ? answer.relation : {};
      const counts = answer && typeof answer.counts === "object" && answer.counts ? answer.counts : null;
      onChange(next, counts);
      announce(followAnnouncement(name, follow, next));
    } catch (e) {
      toasts.error(e);
    } finally {
      setBusy(false);
    }
  };
  const on = label === "Following";
  return (
    <button
      type="button"
      className={`pln-btn ${on ? "" : "pln-btn-accent"}${compact ? " pln-small" : ""}`}
      disabled={busy}
      onClick={() => void click()}
    >
      {label}
    </button>
  );
}
