// "Send to <site>": what a send would move forward there, grouped and ticked, then the send and its result.
import { useEffect, useState } from "react";
import { previewSend, sendRows, type SendProgress, type SendRow } from "../../../tracking/store";
import type { TrackerAdapter } from "../../../tracking/types";
import { failure, Failure, GUESSED, Guessed, Outcome, PhaseLine, PreviewModal } from "./PreviewParts";

type Preview = Awaited<ReturnType<typeof previewSend>>;

export function SendDialog({ a, onClose }: { a: TrackerAdapter; onClose: () => void }) {
  const [phase, setPhase] = useState<SendProgress | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [error, setError] = useState("");
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<{ sent: number; error: string; total: number } | null>(null);
  useEffect(() => {
    let live = true;
    previewSend(a.id, (p) => live && setPhase(p))
      .then((p) => {
        if (!live) return;
        setPreview(p);
        setTicked(new Set(p.rows.filter((r) => !(r.kind === "new" && r.estimated)).map((r) => r.k)));
      })
      .catch((e: unknown) => live && setError(failure(a, e)));
    return () => {
      live = false;
    };
  }, [a]);
  const send = async () => {
    const rows = preview!.rows.filter((r) => ticked.has(r.k));
    setSending(true);
    try {
      const out = await sendRows(a.id, rows, setPhase);
      setResult({ ...out, total: rows.length });
    } catch (e) {
      setError(failure(a, e));
    } finally {
      setSending(false);
    }
  };
  const toggle = (k: string) => {
    const next = new Set(ticked);
    if (!next.delete(k)) next.add(k);
    setTicked(next);
  };
  const group = (kind: SendRow["kind"], title: string, hint?: string) => {
    const rows = preview!.rows.filter((r) => r.kind === kind);
    if (rows.length === 0) return null;
    return (
      <section className="pln-trk-group" aria-label={title}>
        <h3>{title}</h3>
        {hint && <p className="pln-hint">{hint}</p>}
        <ul className="pln-trk-rows">
          {rows.map((r) => (
            <li key={r.k}>
              <label className="pln-trk-tick">
                <input type="checkbox" checked={ticked.has(r.k)} onChange={() => toggle(r.k)} />
                <span className="pln-trk-row-title">{r.title}</span>
                <span className="pln-faint">
                  ch. {r.before?.progress ?? 0} → {r.patch.progress}
                  {r.estimated && <Guessed />}
                </span>
              </label>
            </li>
          ))}
        </ul>
        {rows.some((r) => r.estimated) && <p className="pln-hint">{GUESSED}</p>}
      </section>
    );
  };
  let body;
  if (error) body = <Failure a={a} error={error} />;
  else if (result)
    body = (
      <div role="status">
        {result.error ? (
          <>
            <p>
              <strong>
                {result.sent} of {result.total} sent
              </strong>
            </p>
            <p className="pln-hint">{result.error} Send again to try the rest.</p>
          </>
        ) : (
          <>
            <p>
              <strong>
                {result.sent} series updated on {a.name}
              </strong>
            </p>
            <p className="pln-hint">Your list on {a.site} now matches your library.</p>
          </>
        )}
      </div>
    );
  else if (!preview || sending) body = <PhaseLine a={a} p={phase} first="match" />;
  else if (preview.rows.length === 0 && preview.unmatched.length === 0)
    body = (
      <Outcome
        title={`${a.name} is already up to date`}
        hint="Every series you've read here is as far along on your list."
      />
    );
  else
    body = (
      <>
        {preview.rows.length === 0 && (
          <p>
            <strong>{a.name} is already up to date</strong>
          </p>
        )}
        {group("forward", "Move forward")}
        {group("complete", "Mark completed", "You finished these and the series has ended.")}
        {group("new", "Add to your list", `Read in Pagelin but not on your ${a.name} list yet.`)}
        {preview.unmatched.length > 0 && (
          <section className="pln-trk-group" aria-label="Not found">
            <h3>
              {preview.unmatched.length} not found on {a.name}
            </h3>
            <p className="pln-hint">
              No exact title match. Open the series and use Tracking in its ⋯ menu to pick the right entry.
            </p>
            <p className="pln-faint">{preview.unmatched.map((u) => u.title).join(", ")}</p>
          </section>
        )}
      </>
    );
  return (
    <PreviewModal
      title={`Send to ${a.name}`}
      body={body}
      action={
        preview && !result && !error && preview.rows.length > 0
          ? { label: `Send ${ticked.size}`, disabled: sending || ticked.size === 0, run: () => void send() }
          : null
      }
      onClose={onClose}
    />
  );
}
