// "Import from <site>": what the site's list would bring into the library and the collections, grouped and
// ticked, then the apply and what it changed.
import { useEffect, useState, type ReactNode } from "react";
import { STATUSES, type ReadingStatus } from "../../../collections/model";
import { applyImport, previewImport, type ImportPreview } from "../../../tracking/importPreview";
import { refreshList } from "../../../tracking/store";
import type { TrackerAdapter } from "../../../tracking/types";
import {
  failure,
  Failure,
  GUESSED,
  Guessed,
  Outcome,
  PhaseLine,
  PreviewModal,
  type PreviewPhase,
} from "./PreviewParts";

const statusLabel = (s: ReadingStatus | null) => STATUSES.find((x) => x.id === s)?.label ?? "None";

function defaults(p: ImportPreview): Set<string> {
  return new Set([
    ...p.progress.filter((r) => !r.estimated).map((r) => `p:${r.k}`),
    ...p.statuses.filter((r) => r.kind !== "change").map((r) => `s:${r.cid}`),
    ...p.lists.map((r) => `l:${r.name}`),
  ]);
}

export function ImportDialog({ a, onClose }: { a: TrackerAdapter; onClose: () => void }) {
  const [phase, setPhase] = useState<PreviewPhase | null>(null);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [error, setError] = useState("");
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [applying, setApplying] = useState(false);
  const [result, setResult] = useState<Awaited<ReturnType<typeof applyImport>> | null>(null);
  useEffect(() => {
    let live = true;
    setPhase({ phase: "list", done: 0, total: 0 });
    refreshList(a.id, { force: true })
      .then((list) => previewImport(a.id, list?.entries ?? [], (p) => live && setPhase(p)))
      .then((p) => {
        if (!live) return;
        setPreview(p);
        setTicked(defaults(p));
      })
      .catch((e: unknown) => live && setError(failure(a, e)));
    return () => {
      live = false;
    };
  }, [a]);
  const toggle = (k: string) => {
    const next = new Set(ticked);
    if (!next.delete(k)) next.add(k);
    setTicked(next);
  };
  const apply = async () => {
    const p = preview!;
    setApplying(true);
    try {
      setResult(
        await applyImport({
          progress: p.progress.filter((r) => ticked.has(`p:${r.k}`)),
          statuses: p.statuses.filter((r) => ticked.has(`s:${r.cid}`)),
          lists: p.lists.filter((r) => ticked.has(`l:${r.name}`)),
        }),
      );
    } catch (e) {
      setError(failure(a, e));
    } finally {
      setApplying(false);
    }
  };
  const group = (title: string, hint: string, rows: { key: string; title: string; detail: ReactNode }[]) =>
    rows.length === 0 ? null : (
      <section className="pln-trk-group" aria-label={title}>
        <h3>{title}</h3>
        <p className="pln-hint">{hint}</p>
        <ul className="pln-trk-rows">
          {rows.map((r) => (
            <li key={r.key}>
              <label className="pln-trk-tick">
                <input type="checkbox" checked={ticked.has(r.key)} onChange={() => toggle(r.key)} />
                <span className="pln-trk-row-title">{r.title}</span>
                <span className="pln-faint">{r.detail}</span>
              </label>
            </li>
          ))}
        </ul>
      </section>
    );
  const empty = preview && preview.progress.length + preview.statuses.length + preview.lists.length === 0;
  let body;
  if (error) body = <Failure a={a} error={error} />;
  else if (result) {
    const lines = [
      result.moved > 0 && `${result.moved} series moved forward in your library`,
      result.statuses > 0 && `${result.statuses} reading statuses set in Collections`,
      result.lists > 0 && `${result.lists} collections filled`,
    ].filter(Boolean);
    body = <Outcome title={`Imported from ${a.name}`} hint={lines.length ? lines.join(" · ") : "Nothing changed."} />;
  } else if (!preview || applying) body = <PhaseLine a={a} p={phase} first="list" />;
  else if (empty)
    body = <Outcome title="Nothing new to import" hint={`Pagelin already has everything from your ${a.name} list.`} />;
  else
    body = (
      <>
        {group(
          "Reading progress",
          `Further along on ${a.name} than in your library. Only moves forward.`,
          preview.progress.map((r) => ({
            key: `p:${r.k}`,
            title: r.title,
            detail: (
              <>
                {r.from} → {r.to}
                {r.total > 0 ? ` of ${r.total}` : ""} read{r.label ? ` · ${r.label} there` : ""}
                {r.estimated && <Guessed />}
              </>
            ),
          })),
        )}
        {preview.progress.some((r) => r.estimated) && <p className="pln-hint">{GUESSED}</p>}
        {group(
          "Reading status",
          "Shown in Collections. Ones that would replace a status you set in Pagelin start unticked.",
          preview.statuses.map((r) => ({
            key: `s:${r.cid}`,
            title: r.title,
            detail: r.from ? `${statusLabel(r.from)} → ${statusLabel(r.to)}` : statusLabel(r.to),
          })),
        )}
        {group(
          "Custom lists",
          "Each becomes a Pagelin collection with the same name.",
          preview.lists.map((r) => ({
            key: `l:${r.name}`,
            title: r.name,
            detail: `${r.ids.length} series${r.exists ? " added to your collection" : ""}`,
          })),
        )}
        {preview.notInCatalog > 0 && (
          <p className="pln-hint">
            {preview.notInCatalog} series on your list aren't in Pagelin's catalog, so they get no status here.
          </p>
        )}
      </>
    );
  return (
    <PreviewModal
      title={`Import from ${a.name}`}
      body={body}
      action={
        preview && !empty && !result && !error
          ? { label: `Import ${ticked.size}`, disabled: applying || ticked.size === 0, run: () => void apply() }
          : null
      }
      onClose={onClose}
    />
  );
}
