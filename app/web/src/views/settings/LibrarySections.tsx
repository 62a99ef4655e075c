// The library's Settings rows: how the library view lays out and orders the series, the library folder and
// the download folder. The folder actions go through the library hook.
import { isDesktop } from "../../shell/bridge";
import { useRoot } from "../../shell/context";
import { getDownloadRoot } from "../../library/roots";
import { Section, SettingRow } from "./Section";

const VIEW_CHOICES = [
  { value: "grid", label: "Grid" },
  { value: "list", label: "List" },
];
const SORT_CHOICES = [
  { value: "title", label: "Title" },
  { value: "progress", label: "Progress" },
  { value: "chapters", label: "Chapters" },
];

function Choices({ label, value, choices, pick }: { label: string; value: string; choices: { value: string; label: string }[]; pick: (v: string) => void }) {
  return (
    <span className="pln-segmented" role="group" aria-label={label}>
      {choices.map((c) => (
        <button key={c.value} type="button" aria-pressed={value === c.value} onClick={() => pick(c.value)}>
          {c.label}
        </button>
      ))}
    </span>
  );
}

/** A folder path cut at its beginning, so its last folders stay visible. */
function FolderText({ path }: { path: string }) {
  if (!path) return <span className="pln-folder-path pln-faint">Not set</span>;
  return (
    <span className="pln-folder-path" title={path}>
      {`\u200e${path}\u200e`}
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

export function LibrarySection({ children }: { children?: React.ReactNode }) {
  const root = useRoot();
  const folders = root.library.folders;
  return (
    <Section id="library" title="Library">
      <SettingRow label="Default view">
        <Choices label="Default view" value={root.viewMode} choices={VIEW_CHOICES} pick={root.setViewMode} />
      </SettingRow>
      <SettingRow label="Default sort">
        <Choices label="Default sort" value={root.sort} choices={SORT_CHOICES} pick={root.setSort} />
      </SettingRow>
      <SettingRow label="Manga folder">
        <FolderText path={folders.roots[0] ?? ""} />
        <FolderButton onClick={() => void folders.chooseFolder()} />
      </SettingRow>
      {children}
    </Section>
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
