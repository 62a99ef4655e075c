// Another reader's profile, in the overlay card or the `user` page: loading, the private and failure texts,
// the locked profile with its follow button, else the card with the relation chip and follow button.
import { useMemo } from "react";
import { readerCard } from "../../community/cardModel";
import type { ReaderContext } from "../../community/communityApi";
import { FollowButton } from "./FollowButton";
import { ProfileCard } from "./ProfileCard";
import { ProfilePicture } from "../shared/ProfilePicture";
import { useReaderProfile } from "../../community/useReaderProfile";

export const CLOSED_LISTS = "This reader keeps their lists to themselves";

export function ReaderProfileBody({
  name,
  variant,
  ctx,
}: {
  name: string;
  variant: "compact" | "full";
  ctx: ReaderContext;
}) {
  const { state, reload, applyFollow } = useReaderProfile(name, ctx.userId);
  const card = useMemo(() => (state.kind === "shown" ? readerCard(state.profile) : null), [state]);
  if (state.kind === "loading") return <p className="pln-pf-state" role="status">{`Loading ${name}'s profile…`}</p>;
  if (state.kind === "missing")
    return (
      <div className="pln-pf-state">
        <p>This reader keeps their profile private.</p>
        {!ctx.signedIn && (
          <>
            <p>Readers who follow each other can see each other's private profiles.</p>
            <button type="button" className="pln-btn pln-btn-accent" onClick={ctx.showSignIn}>
              Sign in to follow
            </button>
          </>
        )}
      </div>
    );
  if (state.kind === "failed")
    return (
      <div className="pln-pf-state" role="alert">
        <p>{`Couldn't load it: ${state.error}`}</p>
        <button type="button" className="pln-btn" onClick={reload}>
          Try again
        </button>
      </div>
    );
  const p = state.profile;
  const shownName = p.username || name;
  const follow = ctx.isOwn?.(shownName) ? null : (
    <FollowButton
      name={shownName}
      relation={p.relation}
      signedIn={ctx.signedIn}
      showSignIn={ctx.showSignIn}
      onChange={applyFollow}
    />
  );
  if (p.locked) {
    const following = p.relation.following || p.relation.friends;
    return (
      <div className="pln-pf-locked">
        <div className="pln-pf-locked-who">
          <ProfilePicture image={card!.image} username={shownName} size={56} />
          <h2>{shownName}</h2>
        </div>
        <p>
          {following
            ? `This profile is private. You'll see it once ${shownName} follows you back.`
            : "This profile is private. Readers who follow each other can see it."}
        </p>
        {follow}
      </div>
    );
  }
  const chip = p.relation.friends ? "Friends" : p.relation.followed_by ? "Follows you" : null;
  const open = p.follows_open;
  return (
    <ProfileCard
      card={card!}
      variant={variant}
      coverOf={ctx.coverOf}
      onOpenSeries={ctx.onOpenSeries}
      onCounts={open ? (l) => ctx.onOpenList(shownName, l) : undefined}
      countsTitle={open ? undefined : CLOSED_LISTS}
      actions={
        <>
          {chip && <span className="pln-pf-chip pln-pf-chip-relation">{chip}</span>}
          {follow}
        </>
      }
    />
  );
}
