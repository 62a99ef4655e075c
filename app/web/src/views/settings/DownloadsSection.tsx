// Settings → Library & downloads → Downloads: where downloads go, which sources are tried first, how loose
// chapters are kept, spacing and retries, automatic downloads, and the managed server's idle switch-off.
import { useEffect, useState } from "react";
import type { SourceInfo } from "../../api/suwayomi";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { Switch } from "../../controls/Switch";
import { useLibraryRoot } from "../../frameState/context";
import { getDownloadRoot } from "../../library/roots";
import { orderSources, preferredSources } from "../../downloads/matching";
import { readAutoOffMinutes, sources as listSources, writeAutoOffMinutes } from "../../sources/suwayomi";
import { DOWNLOAD_KEYS, PREFERRED_SOURCES_KEY } from "../../store/keys";
import { readFlag, readText, writeFlag, writeJson, writeText } from "../../store/storage";
import { isDesktop } from "../../transport/desktop";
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
  const { scanning } = useLibraryRoot().library.folders;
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

const sourceLabel = (s: SourceInfo) => `${s.display_name || s.name || "Source"}${s.lang ? ` · ${s.lang}` : ""}`;

/** With nothing stored, Weeb Central (when installed) shows as the first choice. */
export function shownPreferred(installed: SourceInfo[], stored: string[]): string[] {
  if (stored.length > 0) return stored;
  const weeb = installed.find((s) => /weeb\s*central/i.test(`${s.name} ${s.display_name}`));
  return weeb ? [weeb.id] : [];
}

/** Choosing a source clears any other selector that held it; the stored list has no empty places. */
export function choosePreferred(current: string[], place: number, id: string): string[] {
  const next = [0, 1, 2].map((i) => current[i] ?? "");
  for (let i = 0; i < 3; i++) if (i !== place && next[i] === id) next[i] = "";
  next[place] = id;
  return next.filter(Boolean);
}

function PreferredSources() {
  const [installed, setInstalled] = useState<SourceInfo[]>([]);
  const [stored, setStored] = useState(preferredSources);
  useEffect(() => {
    let current = true;
    void listSources()
      .then((s) => current && setInstalled(orderSources(s, [])))
      .catch(() => {});
    return () => {
      current = false;
    };
  }, []);
  const shown = shownPreferred(installed, stored);
  return (
    <SettingRow
      label="Preferred download sources"
      note="When you download, Pagelin tries these sources in order until one has the series — so if your first choice doesn't have it, the next is used. Leave empty for the default (Weeb Central, then whatever's first). Pagelin also lets you know when a source that isn't your top choice has more chapters for a title."
    >
      <span className="pln-faint">{shown.length > 0 ? `${shown.length} set` : "Auto"}</span>
      {installed.length === 0 ? (
        <span className="pln-faint">Connect Suwayomi and install a source to choose preferred sources.</span>
      ) : (
        ["1st choice", "2nd choice", "3rd choice"].map((label, place) => (
          <DropdownSelect
            key={label}
            ariaLabel={label}
            value={shown[place] ?? ""}
            placeholder={label}
            options={[
              { value: "", label: "— None —" },
              ...installed
                .filter((s) => !shown.slice(0, place).includes(s.id))
                .map((s) => ({ value: s.id, label: sourceLabel(s) })),
            ]}
            onChange={(v) => {
              const next = choosePreferred(shown, place, String(v));
              writeJson(PREFERRED_SOURCES_KEY, next);
              setStored(next);
            }}
          />
        ))
      )}
    </SettingRow>
  );
}

const SPACING = [
  { value: 0, label: "Off" },
  { value: 300, label: "5 min" },
  { value: 900, label: "15 min" },
  { value: 1800, label: "30 min" },
  { value: 3600, label: "60 min" },
  { value: -1, label: "Custom" },
];

const readSpacing = () => Math.max(0, Math.round(Number(readText(DOWNLOAD_KEYS.spacingSec)) || 0));
const writeSpacing = (sec: number) => writeText(DOWNLOAD_KEYS.spacingSec, String(Math.max(0, Math.round(sec) || 0)));

function Spacing() {
  const [sec, setSec] = useState(readSpacing);
  const [custom, setCustom] = useState(() => !SPACING.some((o) => o.value === readSpacing()));
  const set = (v: number) => {
    writeSpacing(v);
    setSec(readSpacing());
  };
  return (
    <SettingRow
      label="Space out downloads"
      note="Wait this long after each download finishes before starting the next, so a large queue doesn't hammer the source and risk a rate-limit or ban. Off by default — downloads run back-to-back."
    >
      <DropdownSelect
        ariaLabel="Space out downloads"
        value={custom ? -1 : sec}
        options={SPACING}
        onChange={(v) => {
          if (Number(v) === -1) {
            setCustom(true);
            if (SPACING.some((o) => o.value === sec && o.value > 0) || sec === 0) set(600);
          } else {
            setCustom(false);
            set(Number(v));
          }
        }}
      />
      {custom && (
        <label className="pln-setting-inline">
          <input
            type="number"
            min={1}
            value={Math.round(sec / 60)}
            onChange={(e) => set(Number(e.target.value) * 60)}
            aria-label="Minutes between downloads"
          />{" "}
          minutes between downloads
        </label>
      )}
    </SettingRow>
  );
}

function FlagSwitch({
  k,
  label,
  hint,
  on,
  disabled,
}: {
  k: string;
  label: string;
  hint?: string;
  on: boolean;
  disabled?: boolean;
}) {
  const [value, setValue] = useState(() => readFlag(k, on));
  return (
    <Switch
      checked={value}
      disabled={disabled}
      label={label}
      hint={hint}
      onChange={(v) => {
        writeFlag(k, v);
        setValue(v);
      }}
    />
  );
}

const CHECK_HOURS = [
  { value: 6, label: "Every 6 hours" },
  { value: 12, label: "Every 12 hours" },
  { value: 24, label: "Once a day" },
  { value: 72, label: "Every 3 days" },
  { value: 168, label: "Once a week" },
];

function AutoFollow() {
  const [on, setOn] = useState(() => readFlag(DOWNLOAD_KEYS.autoFollow, false));
  const [hours, setHours] = useState(() => Number(readText(DOWNLOAD_KEYS.autoFollowCheckHours)) || 24);
  return (
    <>
      <Switch
        checked={on}
        label="Auto-download new chapters"
        hint="New chapters of the ongoing series in your library and of the ones you follow are queued by themselves: complete volumes are downloaded and packed, chapters whose volume isn't out yet are downloaded loose and packed once it is complete. Only chapters after the newest one count — gaps in older volumes are left alone. Sources are looked at on the interval below and at once when the catalog reports a release, so keep Pagelin open (the tray is fine) with Suwayomi connected. Off by default."
        onChange={(v) => {
          writeFlag(DOWNLOAD_KEYS.autoFollow, v);
          setOn(v);
        }}
      />
      <div className={on ? undefined : "pln-setting-inert"} aria-disabled={!on}>
        <SettingRow label="Check sources for new chapters">
          <DropdownSelect
            ariaLabel="Check sources for new chapters"
            value={hours}
            options={CHECK_HOURS}
            onChange={(v) => {
              if (!on) return;
              writeText(DOWNLOAD_KEYS.autoFollowCheckHours, String(Number(v) || 24));
              setHours(Number(v) || 24);
            }}
          />
        </SettingRow>
        <FlagSwitch
          k={DOWNLOAD_KEYS.completeVolumesOnly}
          on={false}
          disabled={!on}
          label="Only download complete volumes"
          hint="Skip the loose chapters: wait until every chapter of a volume is out, then download and pack it in one go."
        />
      </div>
    </>
  );
}

export function DownloadsSection() {
  const folders = useLibraryRoot().library.folders;
  if (!isDesktop) return null;
  return (
    <Section
      id="downloads"
      title="Downloads"
      hint="Where new series and volumes are saved, and how their chapters are stored once packed."
    >
      <SettingRow
        label="Download folder"
        note="New downloads land here — by default the manga folder you picked when you first set up Pagelin. Pick another folder to change it; it's added to your library so the downloads still show up."
      >
        <FolderText path={getDownloadRoot()} />
        <FolderButton onClick={() => void folders.chooseDownloadFolder()} />
      </SettingRow>
      <PreferredSources />
      <FlagSwitch
        k={DOWNLOAD_KEYS.rawChaptersFolder}
        on
        label="Keep raw chapters in a chapters folder"
        hint="Raw chapter downloads go into the same “chapters” folder of the series that volume downloads use."
      />
      <FlagSwitch
        k={DOWNLOAD_KEYS.volumesInRoot}
        on={false}
        label="Put volumes directly in the series folder"
        hint="Packed volumes go into the series folder instead of its “volumes cbz” folder, for new downloads only."
      />
      <FlagSwitch
        k={DOWNLOAD_KEYS.deleteLoose}
        on={false}
        label="Delete loose chapter files after packing"
        hint="The loose chapters are deleted once the volumes are built."
      />
      <Spacing />
      <FlagSwitch
        k={DOWNLOAD_KEYS.autoRetry}
        on={false}
        label="Auto-retry failed downloads"
        hint="A failed download is retried automatically up to twice with a short backoff (handy when Suwayomi wasn't ready yet). Off by default."
      />
      <AutoFollow />
      <AutoOffRow />
    </Section>
  );
}
