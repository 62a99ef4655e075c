// Settings → Library & downloads → Downloads: the library folder that receives downloads, changed through
// the library hook.
import { useState } from "react";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { isDesktop } from "../../transport/desktop";
import { readAutoOffMinutes, writeAutoOffMinutes } from "../../sources/suwayomi";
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

const AUTO_OFF = [
  { value: 0, label: "Never" },
  { value: 15, label: "After 15 minutes" },
  { value: 30, label: "After 30 minutes" },
  { value: 60, label: "After 1 hour" },
  { value: 120, label: "After 2 hours" },
];

function AutoOffRow() {
  const [minutes, setMinutes] = useState(readAutoOffMinutes);
  return (
    <SettingRow
      label="Turn Suwayomi off when unused"
      note="Frees the memory the Suwayomi server takes while nothing needs it. It starts again on its own the next time you search, download or run a Flow, which takes 15–30 seconds. Only the Suwayomi Pagelin installed is turned off, never one you run yourself."
    >
      <DropdownSelect
        ariaLabel="Turn Suwayomi off when unused"
        value={minutes}
        options={AUTO_OFF}
        onChange={(v) => {
          writeAutoOffMinutes(Number(v));
          setMinutes(readAutoOffMinutes());
        }}
      />
    </SettingRow>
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
      <AutoOffRow />
    </Section>
  );
}
