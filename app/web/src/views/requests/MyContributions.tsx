// "Your contributions": the user's points and ranks, how many wait for review, and each one sent with its
// details, the reviewer's reason, a way to the series, or a withdrawal while it waits.
import { useState } from "react";
import { chapterText } from "../../contrib/chapters";
import { withdrawContribution, type Contribution, type MyContributions as Mine } from "../../contrib/client";
import { fieldText } from "../../contrib/fields";
import { fieldLabel, FIELD_ORDER } from "../../contrib/form";
import type { CatalogueSeries } from "../../catalog/types";
import { idOf } from "../../catalog/types";
import { shortDate } from "./RequestBoard";

export const NOTHING_SENT =
  "Nothing sent yet. Paste a link to add a series the catalog is missing, or fix one that's wrong. Approved contributions earn points in the rankings.";
const STATUS_TEXT = { pending: "In review", approved: "Approved", rejected: "Declined" } as const;
const ROWS_FIRST = 8;

/** What the catalogue holds now for a field a fix changes. */
function oldValue(s: CatalogueSeries | undefined, key: string): string {
  if (!s) return "";
  const from: Record<string, unknown> = { ...s, volumes: s.vols, chapters: s.chaps };
  return fieldText(key, from[key]);
}

interface Props {
  mine: Mine | null;
  /** Ids of contributions sent in this opening: their date reads "Just now". */
  fresh: ReadonlySet<string>;
  catalogue: readonly CatalogueSeries[];
  onWithdrawn: (id: string) => void;
  onOpenSeries: ((id: string) => void) | null;
}

export function MyContributions({ mine, fresh, catalogue, onWithdrawn, onOpenSeries }: Props) {
  if (!mine) return null;
  const pending = mine.items.filter((c) => c.status === "pending").length;
  const rank = (r: number | null) => (r ? ` · #${r}` : "");
  return (
    <section className="pln-contrib-mine" aria-label="Your contributions">
      <h2>Your contributions</h2>
      <p className="pln-contrib-points">
        <span>{`This month: ${mine.month.points} pts${rank(mine.month.rank)}`}</span>
        <span>{`All time: ${mine.all.points} pts${rank(mine.all.rank)}`}</span>
      </p>
      <p className="pln-dim">{`${pending} of ${mine.maxPending} in review`}</p>
      {mine.items.length === 0 ? (
        <p className="pln-dim">{NOTHING_SENT}</p>
      ) : (
        <ul className="pln-request-list">
          {mine.items.map((c) => (
            <Item
              key={c.id}
              c={c}
              fresh={fresh.has(c.id)}
              series={catalogue.find((s) => idOf(s) === c.seriesId)}
              onWithdrawn={onWithdrawn}
              onOpenSeries={onOpenSeries}
            />
          ))}
        </ul>
      )}
    </section>
  );
}

function Item({
  c,
  fresh,
  series,
  onWithdrawn,
  onOpenSeries,
}: {
  c: Contribution;
  fresh: boolean;
  series: CatalogueSeries | undefined;
  onWithdrawn: Props["onWithdrawn"];
  onOpenSeries: Props["onOpenSeries"];
}) {
  const [open, setOpen] = useState(false);
  const [allRows, setAllRows] = useState(false);
  const [asking, setAsking] = useState(false);
  const [failed, setFailed] = useState(false);
  const keys = FIELD_ORDER.filter((k) => k !== "volumePlan" && c.fields[k] !== undefined);
  const rows = Array.isArray(c.fields.volumePlan)
    ? c.fields.volumePlan.filter(
        (r): r is { n: unknown; chapters: unknown[] } =>
          !!r && typeof r === "object" && Array.isArray((r as { chapters?: unknown }).chapters),
      )
    : [];
  const showOld = c.kind === "edit" && c.status !== "approved";
  const summary = [
    rows.length > 0 ? `${rows.length} ${rows.length === 1 ? "volume" : "volumes"} of chapters` : "",
    keys.map((k) => fieldLabel(k).toLowerCase()).join(", "),
  ]
    .filter(Boolean)
    .join(" · ");
  const withdraw = async () => {
    setFailed(false);
    try {
      await withdrawContribution(c.id);
      onWithdrawn(c.id);
    } catch {
      setFailed(true);
    }
    setAsking(false);
  };
  return (
    <li className={`pln-request-card pln-contrib-item pln-contrib-${c.status}`}>
      <div className="pln-request-text">
        <div className="pln-request-head">
          <strong>{c.kind === "new" ? "New series" : "Correction"}</strong>
          <span className="pln-request-status">{STATUS_TEXT[c.status]}</span>
          <span className="pln-dim">{`+${c.points}`}</span>
          <span className="pln-dim">{fresh ? "Just now" : shortDate(c.created)}</span>
        </div>
        <span className="pln-request-title">{c.seriesTitle || "Untitled"}</span>
        {summary && (
          <button type="button" className="pln-linkbtn" aria-expanded={open} onClick={() => setOpen(!open)}>
            {summary}
          </button>
        )}
        {open && (
          <dl className="pln-review-fields">
            {keys.map((k) => (
              <div key={k} className="pln-review-field">
                <dt>{fieldLabel(k)}</dt>
                <dd>
                  {showOld && `${oldValue(series, k) || "empty"} → `}
                  {fieldText(k, c.fields[k]) || "empty"}
                </dd>
              </div>
            ))}
            {(allRows ? rows : rows.slice(0, ROWS_FIRST)).map((r) => (
              <div key={String(r.n)} className="pln-review-field">
                <dt>{`Vol. ${String(r.n)}`}</dt>
                <dd>{chapterText(r.chapters) || "empty"}</dd>
              </div>
            ))}
          </dl>
        )}
        {open && !allRows && rows.length > ROWS_FIRST && (
          <button type="button" className="pln-linkbtn" onClick={() => setAllRows(true)}>
            {`+${rows.length - ROWS_FIRST} more volumes`}
          </button>
        )}
        {c.status === "rejected" && c.reason && <p className="pln-dim">{`Reviewer: ${c.reason}`}</p>}
        {c.status === "approved" && c.seriesId && onOpenSeries && (
          <button type="button" className="pln-btn pln-btn-sm" onClick={() => onOpenSeries(c.seriesId)}>
            Open in Discover
          </button>
        )}
        {c.status === "pending" &&
          (asking ? (
            <div className="pln-review-actions" role="group" aria-label="Withdraw it?">
              <span>Withdraw it? It leaves the review queue.</span>
              <button type="button" className="pln-btn pln-btn-sm pln-btn-danger" onClick={() => void withdraw()}>
                Yes, withdraw
              </button>
              <button type="button" className="pln-btn pln-btn-sm" onClick={() => setAsking(false)}>
                Keep it
              </button>
            </div>
          ) : (
            <button type="button" className="pln-btn pln-btn-sm pln-btn-ghost" onClick={() => setAsking(true)}>
              Withdraw
            </button>
          ))}
        {failed && <p className="pln-request-error">Could not withdraw it.</p>}
      </div>
    </li>
  );
}
