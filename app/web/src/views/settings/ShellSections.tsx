// The shell's own Settings sections: the sidebar, the keyboard shortcuts and the locally cached data.
import { removeKey } from "../../store/storage";
import { defaultLayout, writeLayout } from "../../frameState/railLayout";
import { NUMBER_VIEWS } from "../../frameState/shortcuts";
import { isMac } from "../../controls/platform";
import { viewDef } from "../../frameState/viewCatalogue";
import { emitWindowEvent } from "../../transport/windowEvents";
import { kvDelete } from "../../store/kv";
import {
  CATALOGUE_KEYS,
  KV_LIBRARY_KEY,
  LIBRARY_MIRROR_KEY,
  PROGRESS_KEY,
  ROOT_KEY,
  ROOTS_KEY,
} from "../../store/keys";
import { Section, SettingRow } from "./Section";

export function SidebarSection() {
  return (
    <Section
      id="sidebar"
      title="Sidebar"
      hint="Put the sections in your own order, fold some into drawers, and hide the ones you don't use. You can also right-click any section in the sidebar."
    >
      <div className="pln-row pln-section-actions">
        <button type="button" className="pln-btn" onClick={() => emitWindowEvent("pagelin:rail-customize")}>
          Customize sidebar…
        </button>
        <button type="button" className="pln-btn pln-btn-ghost" onClick={() => writeLayout(defaultLayout())}>
          Reset to default
        </button>
      </div>
    </Section>
  );
}

const SHORTCUT_LABELS: Record<string, string> = {
  library: "Library",
  discover: "Discover",
  organize: "Organize",
  optimize: "Optimize",
  settings: "Settings",
};

/** Exactly the keys the root binds for the views this build has. */
export function shortcutList(offered: (id: string) => boolean, mac: boolean): [string, string][] {
  const out: [string, string][] = Object.entries(NUMBER_VIEWS)
    .filter(([, view]) => offered(view))
    .map(([key, view]) => [key, SHORTCUT_LABELS[view] ?? view]);
  out.push(["/", "Search library"]);
  if (mac) out.push(["Cmd+W", "Close window"], ["Cmd+Q", "Quit Pagelin"]);
  out.push([mac ? "Cmd+F" : "Ctrl+F", "Search library"]);
  if (offered("settings")) out.push([mac ? "Cmd+," : "Ctrl+,", "Settings"]);
  return out;
}

export function ShortcutsSection() {
  return (
    <Section
      id="shortcuts"
      title="Keyboard shortcuts"
      hint="Available anywhere except while reading or typing in a field."
    >
      <dl className="pln-shortcuts">
        {shortcutList((id) => !!viewDef(id), isMac).map(([key, what]) => (
          <div key={key} className="pln-shortcut">
            <dt>
              <kbd>{key}</kbd>
            </dt>
            <dd>{what}</dd>
          </div>
        ))}
      </dl>
    </Section>
  );
}

const CACHE_KEYS = [...CATALOGUE_KEYS, LIBRARY_MIRROR_KEY];

/** The key-value store's copy of the library list, which start-up reads before local storage. */
const dropKvLibrary = () => kvDelete(KV_LIBRARY_KEY).catch(() => {});

export async function clearCache(): Promise<string> {
  const cleared = CACHE_KEYS.filter(removeKey).length;
  await dropKvLibrary();
  return `Cleared ${cleared} cached items. Refresh the catalog or rescan to rebuild.`;
}

export function resetProgress(): string {
  removeKey(PROGRESS_KEY);
  return "Reading progress reset. Restart to see series as unread.";
}

export async function clearLibrary(): Promise<string> {
  for (const k of [ROOTS_KEY, ROOT_KEY, LIBRARY_MIRROR_KEY]) removeKey(k);
  await dropKvLibrary();
  return "Library folder forgotten. Restart, then add a folder again.";
}

export function LocalDataSection({ status, report }: { status: string; report: (message: string) => void }) {
  return (
    <Section
      id="data"
      title="Local data"
      hint="Originals on disk are never touched. These only clear Pagelin's locally-cached state."
    >
      <SettingRow label="Catalog & scan cache">
        <button type="button" className="pln-btn" onClick={() => void clearCache().then(report)}>
          Clear cache
        </button>
      </SettingRow>
      <SettingRow label="Reading progress">
        <button type="button" className="pln-btn" onClick={() => report(resetProgress())}>
          Reset progress
        </button>
      </SettingRow>
      <SettingRow label="Forget library folder">
        <button type="button" className="pln-btn pln-btn-danger" onClick={() => void clearLibrary().then(report)}>
          Clear library
        </button>
      </SettingRow>
      {status && (
        <p className="pln-settings-status" role="status">
          {status}
        </p>
      )}
    </Section>
  );
}
