// "Profile picture": the current picture and what others see, uploading or removing the photo, and the
// mascots to pick from instead.
import { ModalCard } from "../../controls/ModalCard";
import { tabKeyTarget } from "../../controls/keys";
import { useToasts } from "../../controls/toasts";
import { ProfilePicture } from "../shared/ProfilePicture";
import { MASCOTS, mascotForName, mascotOfUrl, mascotPicture, type Mascot } from "../../profiles/mascots";
import type { OwnProfile } from "../../profiles/types";
import type { ProfileState } from "../../profiles/useProfileRoot";
import { usePictureFile } from "./usePictureFile";

/** The picked mascot, which the picture's URL names. */
export const pickedMascot = (me: OwnProfile): Mascot | null => (me.mascot_picked ? mascotOfUrl(me.image_url) : null);

/** The mascot others see: the picked one, else the username's while there is no picture. */
export function shownMascot(me: OwnProfile): Mascot | null {
  return pickedMascot(me) ?? mascotOfUrl(me.image_url) ?? (me.image_url ? null : mascotForName(me.username));
}

export function pictureSentence(me: OwnProfile): string {
  const m = shownMascot(me);
  let s = m ? `Other readers see the ${m.name.toLowerCase()}.` : "Other readers see your photo.";
  s += " Animated GIFs work too.";
  if (me.photo_hidden && !me.mascot_picked)
    s += " The photo from the account you sign in with (like Google) isn't shown in Pagelin unless you upload it here.";
  return s;
}

/** A mascot other than the current one. */
export function surpriseMascot(current: string | null | undefined, random = Math.random): Mascot {
  const others = MASCOTS.filter((m) => m.id !== current);
  return others[Math.floor(random() * others.length) % others.length];
}

export function PictureDialog({
  profile,
  me,
  onClose,
}: {
  profile: ProfileState;
  me: OwnProfile;
  onClose: () => void;
}) {
  const toasts = useToasts();
  // The profile state toasts what went well; failures are the caller's to show.
  const run = (work: Promise<unknown>) =>
    work.then(
      () => {},
      (e: unknown) => void toasts.error(e),
    );
  const upload = usePictureFile((file) => run(profile.uploadAvatar(file)));
  const picked = pickedMascot(me)?.id ?? null;
  const pick = (id: string) => id !== picked && void run(profile.setMascot(id));
  return (
    <ModalCard onClose={onClose} className="pln-modal pln-picture-dialog">
      {(titleId) => (
        <>
          <div className="pln-picture-dialog-head">
            <h2 id={titleId}>Profile picture</h2>
            <button type="button" className="pln-btn pln-btn-ghost pln-small" aria-label="Close" onClick={onClose}>
              ×
            </button>
          </div>
          <div className="pln-picture-current">
            <ProfilePicture image={me.image_url} still={me.still_url} username={me.username} size={88} />
            <p>{pictureSentence(me)}</p>
          </div>
          <div className="pln-picture-buttons">
            {upload.field}
            <button type="button" className="pln-btn pln-btn-accent" disabled={upload.busy} onClick={upload.pick}>
              {upload.busy ? "Uploading…" : me.has_photo ? "Upload a new photo" : "Upload a photo"}
            </button>
            {me.has_photo && picked && (
              <button type="button" className="pln-btn" onClick={() => void run(profile.setMascot(null))}>
                Use my photo
              </button>
            )}
            {me.has_photo && !picked && (
              <button type="button" className="pln-btn" onClick={() => void run(profile.removeAvatar())}>
                Remove photo
              </button>
            )}
          </div>
          <div className="pln-mascot-head">
            <h3 id={`${titleId}-m`}>Or pick a mascot</h3>
            <button
              type="button"
              className="pln-btn pln-small"
              onClick={() => pick(surpriseMascot(shownMascot(me)?.id).id)}
            >
              Surprise me
            </button>
          </div>
          <div
            className="pln-mascot-grid"
            role="radiogroup"
            aria-labelledby={`${titleId}-m`}
            onKeyDown={(e) => {
              const radios = [...e.currentTarget.querySelectorAll<HTMLElement>("[role=radio]")];
              const to = tabKeyTarget(e.key, radios.indexOf(document.activeElement as HTMLElement), radios.length);
              if (to < 0) return;
              e.preventDefault();
              radios[to].focus();
            }}
          >
            {MASCOTS.map((m) => (
              <button
                key={m.id}
                type="button"
                role="radio"
                aria-checked={m.id === picked}
                tabIndex={m.id === (picked ?? MASCOTS[0].id) ? 0 : -1}
                aria-label={m.name}
                title={m.name}
                className="pln-mascot"
                onClick={() => pick(m.id)}
              >
                <img src={mascotPicture(m.id)} alt="" />
              </button>
            ))}
          </div>
        </>
      )}
    </ModalCard>
  );
}
