// Settings → Library & downloads → Downloads: the library folder that receives downloads, changed through
// the library hook.
import { isDesktop } from "../../transport/desktop";
import { useRoot } from "../../frameState/context";
import { getDownloadRoot } from "../../library/roots";
import { Section, SettingRow } from "./Section";

/** A folder path cut at its beginning, so its last folders stay visible. */
function FolderText({ path }: { path: string }) {
  return (
    <span className={`pln-setting-path${path ? "" : " pln-faint"}`} title={path || undefined}>
      <bdi>{path || "Not set"}</bdi>
    </span>
  );
}

function FolderButton({ onClick }: { onClick: () => void }) {
  const { scanning } = useRoot().library.folders;
  return (
    <button type="button" className="pln-btn" onClick={onClick}>
      {scanning ? "Scanning…" : "Change…"}
    </button>
  );
}

export function DownloadsSection() {
  const folders = useRoot().library.folders;
  if (!isDesktop) return null;
  return (
    <Section id="downloads" title="Downloads">
      <SettingRow
        label="Download folder"
        note="New downloads land here — by default the manga folder you picked when you first set up Pagelin. Pick another folder to change it; it's added to your library so the downloads still show up."
      >
        <FolderText path={getDownloadRoot()} />
        <FolderButton onClick={() => void folders.chooseDownloadFolder()} />
      </SettingRow>
    </Section>
  );
}
