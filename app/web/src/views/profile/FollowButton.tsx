// The follow button: "Sign in to follow" signed out, else "Following" (clicking unfollows), "Follow back" or
// "Follow". The answer's relation and counts go to the caller; the outcome is announced.
import { useState } from "react";
import { announce } from "../../controls/announce";
import { useToasts } from "../../controls/toasts";
import { follow, unfollow } from "../../profiles/service";
import type { FollowCounts, Relation } from "../../profiles/types";

export function followLabel(signedIn: boolean, r: Partial<Relation> | null | undefined): string {
  if (!signedIn) return "Sign in to follow";
  if (r?.following || r?.friends) return "Following";
  if (r?.followed_by) return "Follow back";
  return "Follow";
}

/** What a follow or unfollow tells the user. */
export function followAnnouncement(name: string, followed: boolean, r: Partial<Relation> | null | undefined): string {
  if (!followed) return `You stopped following ${name}.`;
  return r?.friends ? `You and ${name} are now friends.` : `You're following ${name}.`;
}

interface Props {
  name: string;
  relation: Partial<Relation> | null | undefined;
  signedIn: boolean;
  showSignIn: () => void;
  onChange: (relation: Relation, counts: FollowCounts) => void;
  compact?: boolean;
}

export function FollowButton({ name, relation, signedIn, showSignIn, onChange, compact }: Props) {
  const toasts = useToasts();
  const [busy, setBusy] = useState(false);
  const label = followLabel(signedIn, relation);
  const click = async () => {
    if (!signedIn) return showSignIn();
    const on = label !== "Following";
    setBusy(true);
    try {
      const { relation: next, counts } = await (on ? follow(name) : unfollow(name));
      onChange(next, counts);
      announce(followAnnouncement(name, on, next));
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
