// "Profile picture": the current picture and what others see, uploading or removing the photo, and the
// mascots to pick from instead.
import { ModalCard } from "../../controls/ModalCard";
import { tabKeyTarget } from "../../controls/keys";
import { useToasts } from "../../controls/toasts";
import { ProfilePicture } from "../../community/ProfilePicture";
import { MASCOTS, mascotForName, mascotSrc, type Mascot } from "../../profiles/mascots";
import type { OwnProfile } from "../../profiles/records";
import type { ProfileState } from "../../profiles/profileState";
import { usePictureFile } from "./usePictureFile";

/** The mascot others see: the picked one, else the username's while there is no photo. */
export function shownMascot(me: OwnProfile): Mascot | null {
  const picked = MASCOTS.find((m) => m.id === me.mascot_picked);
  if (picked) return picked;
  return me.has_photo ? null : mascotForName(typeof me.username === "string" ? me.username : "");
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
  const run = (work: Promise<unknown>, done?: string) =>
    work.then(
      () => done && toasts.push(done, "success"),
      (e) => void toasts.error(e),
    );
  const upload = usePictureFile((file) =>
    profile.uploadAvatar(file).then(
      (animated) => void toasts.push(animated ? "Animated photo is on." : "Photo updated.", "success"),
      (e) => void toasts.error(e),
    ),
  );
  const picked = typeof me.mascot_picked === "string" ? me.mascot_picked : null;
  const name = typeof me.username === "string" ? me.username : "";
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
            <ProfilePicture image={me.image_url} still={me.still_url} username={name} size={88} />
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
              <button
                type="button"
                className="pln-btn"
                onClick={() => void run(profile.removeAvatar(), "Photo removed. Your mascot is back.")}
              >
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
                <img src={mascotSrc(m)} alt="" />
              </button>
            ))}
          </div>
        </>
      )}
    </ModalCard>
  );
}
