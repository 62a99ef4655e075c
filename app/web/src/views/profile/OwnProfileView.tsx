// The own profile, to look at or to edit: the marker, the card with its switches, the picture dialog.
import { useMemo, useState } from "react";
import { useToasts } from "../../controls/toasts";
import { ProfileCard, type CardSections } from "./ProfileCard";
import { useMyContributions } from "../../contrib/useContributions";
import { viewDef } from "../../frameState/viewCatalogue";
import { useAccount, useCollections, useCommunity, useNav } from "../../frameState/context";
import { badgesToEarn } from "../../profiles/badges";
import type { OwnDisplay } from "../../profiles/snapshot";
import type { OwnProfile, ProfileSettings } from "../../profiles/types";
import type { ProfileState } from "../../profiles/useProfileRoot";
import { reducedMotion } from "../../theme/settings";
import { BadgeEditor } from "./BadgeEditor";
import { BannerTools } from "./BannerTools";
import { EditPanel } from "./EditPanel";
import { badgeProgress, ownCard, SECTION_SETTING, sectionShown } from "./ownCard";
import { PictureDialog } from "./PictureDialog";
import { UsernameEditor } from "./UsernameEditor";

interface Props {
  profile: ProfileState;
  me: OwnProfile;
  display: OwnDisplay;
}

export function OwnProfileView({ profile, me, display }: Props) {
  const community = useCommunity();
  const collections = useCollections();
  const { openView } = useNav();
  const account = useAccount();
  const toasts = useToasts();
  const [editing, setEditing] = useState(false);
  const [picture, setPicture] = useState(false);
  const { mine } = useMyContributions(account.user?.id ?? null);
  const card = useMemo(() => ownCard(me, display), [me, display]);
  const settings = me.settings;
  const isPublic = settings.public === true;
  const toEarn = useMemo(() => badgesToEarn(me.badges), [me.badges]);
  const approved = mine ? mine.items.filter((c) => c.status === "approved").length : null;
  const progress = {
    chapters: card.stats!.chapters,
    completed: card.stats!.completed,
    streak: card.stats!.streak ?? 0,
    approved,
  };
  const update = (changed: Partial<ProfileSettings>) => void profile.updateSettings(changed).catch(toasts.error);
  const shared = settings.collections ?? [];
  const sections: CardSections = {
    editing,
    shown: (key) => sectionShown(settings, key),
    collectionShown: (id) => shared.includes(id),
    onToggle: (key, on) => update({ [SECTION_SETTING[key]]: on }),
    onToggleCollection: (id, on) =>
      update({ collections: on ? [...shared.filter((c) => c !== id), id] : shared.filter((c) => c !== id) }),
  };
  const discoverOffered = !!viewDef("discover");
  const noCollections = editing && collections.data.collections.length === 0 && (
    <div className="pln-pf-empty">
      <p>You don't have collections yet. Make one in Collections and you can share it here.</p>
      <button type="button" className="pln-btn pln-small" onClick={() => openView("collections")}>
        Open Collections
      </button>
    </div>
  );

  return (
    <>
      <div className="pln-profile-tools">
        <span
          className={`pln-profile-marker${isPublic ? " pln-public" : ""}`}
          title={isPublic ? "Other readers can open your profile" : "Only you can see your profile"}
        >
          {isPublic ? "Public" : "Private"}
        </span>
        {!editing && (
          <button type="button" className="pln-btn" onClick={() => setEditing(true)}>
            Edit profile
          </button>
        )}
      </div>
      {!isPublic && !editing && (
        <div className="pln-profile-private-note">
          <span>Your profile is private. Nobody else can see it.</span>
          <button type="button" className="pln-btn pln-small" onClick={() => setEditing(true)}>
            Edit visibility
          </button>
        </div>
      )}
      {editing && <EditPanel settings={settings} update={update} onDone={() => setEditing(false)} />}
      {editing && me.animated && reducedMotion() && (
        <p className="pln-hint">Your animated photo shows as a still here because reduce motion is on.</p>
      )}
      <ProfileCard
        card={card}
        own
        coverOf={community.readerContext.coverOf}
        onOpenSeries={community.readerContext.onOpenSeries}
        onFind={discoverOffered ? () => openView("discover") : undefined}
        onPicture={() => setPicture(true)}
        onCounts={(list) => community.openFollowList({ owner: null, list })}
        bannerSlot={<BannerTools profile={profile} hasBanner={!!card.banner} editing={editing} />}
        nameSlot={<UsernameEditor name={card.username} editable save={profile.setUsername} />}
        toEarn={toEarn}
        progressOf={(id) => badgeProgress(id, progress)}
        sections={sections}
        badgesEditor={
          <BadgeEditor
            earned={card.badges!}
            featured={card.featured}
            automatic={!Array.isArray(settings.badges)}
            toEarn={toEarn}
            progressOf={(id) => badgeProgress(id, progress)}
            setFeatured={(ids) => update({ badges: ids })}
          />
        }
        footer={noCollections}
      />
      {picture && <PictureDialog profile={profile} me={me} onClose={() => setPicture(false)} />}
    </>
  );
}
