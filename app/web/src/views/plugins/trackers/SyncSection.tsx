// A connected tracker's sync: its switches, what the last send did, and its list on the site.
import { useState } from "react";
import { Switch } from "../../../controls/Switch";
import { refreshList, setTrackerOn, setTrackerPrefs, trackerOn, trackerState } from "../../../tracking/store";
import { ageText } from "../../../tracking/texts";
import type { TrackerAdapter } from "../../../tracking/types";
import { ImportDialog } from "./ImportDialog";
import { SendDialog } from "./SendDialog";

function statusLine(a: TrackerAdapter): string {
  const s = trackerState(a.id);
  if (s.syncing) return "Sending…";
  if (s.lastSync?.error) return s.lastSync.error;
  if (s.error) return s.error;
  if (!s.lastSync) return "";
  return `Last sent ${ageText(s.lastSync.at)}${s.lastSync.sent ? ` · ${s.lastSync.sent} series` : ""}`;
}

export function SyncSection({ a }: { a: TrackerAdapter }) {
  const s = trackerState(a.id);
  const [error, setError] = useState("");
  const [open, setOpen] = useState<"send" | "import" | null>(null);
  const refresh = () => {
    setError("");
    void refreshList(a.id, { force: true }).catch((e: unknown) =>
      setError(e instanceof Error && e.message ? e.message : `${a.name} didn't answer.`),
    );
  };
  const line = statusLine(a);
  return (
    <section className="pln-trk-section" aria-label="Sync">
      <h3>Sync</h3>
      <Switch label="Send my progress as I read" checked={trackerOn(a.id)} onChange={(on) => setTrackerOn(a.id, on)} />
      <Switch
        label="Add series that aren't on my list"
        checked={s.prefs.autoAdd}
        onChange={(on) => setTrackerPrefs(a.id, { autoAdd: on })}
      />
      <Switch
        label="Show it on series pages"
        checked={s.prefs.chip}
        onChange={(on) => setTrackerPrefs(a.id, { chip: on })}
      />
      {line && (
        <p className="pln-hint" role="status">
          {line}
        </p>
      )}
      <div className="pln-trk-actions">
        <button type="button" className="pln-btn" onClick={() => setOpen("import")}>
          Import from {a.name}…
        </button>
        <button type="button" className="pln-btn" disabled={s.syncing} onClick={() => setOpen("send")}>
          Send to {a.name}…
        </button>
        <button type="button" className="pln-btn" disabled={s.listLoading} onClick={refresh}>
          {s.listLoading ? "Refreshing…" : "Refresh your list"}
        </button>
        {s.list && <span className="pln-faint">{s.list.entries.length} on your list</span>}
      </div>
      {error && (
        <p className="pln-trk-error" role="alert">
          {error}
        </p>
      )}
      {open === "send" && <SendDialog a={a} onClose={() => setOpen(null)} />}
      {open === "import" && <ImportDialog a={a} onClose={() => setOpen(null)} />}
    </section>
  );
}
