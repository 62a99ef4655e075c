// The own Profile view: signed out, loading, failed, and the own profile to look at or edit.
import { useEffect, useMemo } from "react";
import { PageHeader } from "../../controls/PageHeader";
import { ReaderSearch } from "../shared/ReaderSearch";
import { useAccount, useCatalogue, useCollections, useCommunity, useProfile } from "../../frameState/context";
import { OwnProfileView } from "./OwnProfileView";
import "../../community/community.css";
import "./profile.css";

const SUBTITLE = "Your photo, what you're reading and the collections you choose to share with other Pagelin readers.";

export default function ProfileView() {
  const account = useAccount();
  const community = useCommunity();
  const collections = useCollections();
  const catalogue = useCatalogue();
  const profile = useProfile();
  const me = profile?.me ?? null;
  // What would be published, from local reading: again whenever the profile or the collections change.
  const display = useMemo(
    () => (me && profile ? profile.display() : null),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [me, collections.data, catalogue.list],
  );
  // Opening the view after a failed load asks again.
  useEffect(() => {
    if (profile?.error && !profile.me) profile.reload();
    // Only on opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const tools = (
    <div className="pln-profile-tools">
      <ReaderSearch onOpen={community.openReader} />
      {community.openRankings && (
        <button type="button" className="pln-btn" onClick={() => community.openRankings!()}>
          Rankings
        </button>
      )}
    </div>
  );
  let body;
  if (!account.user)
    body = (
      <section className="pln-profile-signin">
        <h2>Sign in to set up your profile</h2>
        <p>Your profile lives on your Pagelin account, so it's the same on every device.</p>
        <button type="button" className="pln-btn pln-btn-accent" onClick={account.showSignIn}>
          Sign in
        </button>
      </section>
    );
  else if (profile && me && display) body = <OwnProfileView profile={profile} me={me} display={display} />;
  else if (profile?.error)
    body = (
      <div className="pln-pf-state" role="alert">
        <p>{`Couldn't load your profile. ${profile.error}`}</p>
        <button type="button" className="pln-btn" onClick={profile.reload}>
          Try again
        </button>
      </div>
    );
  else
    body = (
      <p className="pln-pf-state" role="status">
        Loading your profile…
      </p>
    );

  return (
    <div className="pln-view pln-profile-page">
      <PageHeader title="Profile" subtitle={SUBTITLE} />
      {tools}
      {body}
    </div>
  );
}
