// The own banner's buttons: add or change it, and while editing remove it.
import { useToasts } from "../../controls/toasts";
import type { ProfileState } from "../../profiles/useProfileRoot";
import { usePictureFile } from "./usePictureFile";

export function BannerTools({
  profile,
  hasBanner,
  editing,
}: {
  profile: ProfileState;
  hasBanner: boolean;
  editing: boolean;
}) {
  const toasts = useToasts();
  const upload = usePictureFile((file) => profile.uploadBanner(file).catch((e: unknown) => void toasts.error(e)));
  return (
    <div className="pln-profile-banner-tools">
      {upload.field}
      <button type="button" className="pln-btn pln-small" disabled={upload.busy} onClick={upload.pick}>
        {upload.busy ? "Uploading…" : hasBanner ? "Change banner" : "Add a banner"}
      </button>
      {editing && hasBanner && (
        <button
          type="button"
          className="pln-btn pln-small"
          onClick={() => void profile.removeBanner().catch(toasts.error)}
        >
          Remove banner
        </button>
      )}
    </div>
  );
}
