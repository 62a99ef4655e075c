// The reviewers' queue: each contribution with its changes, its source and note, a reason, and the decision.
import { useState } from "react";
import { idOf, type CatalogueSeries } from "../../catalog/types";
import { cleanInput, LIMITS } from "../../contrib/clean";
import type { Contribution } from "../../contrib/client";
import { FIELD_LABELS, fieldText, fieldValue } from "../../contrib/fields";
import { useReviewQueue } from "../../contrib/useContributions";

export const EMPTY_QUEUE = "Nothing waiting for review.";

interface Props {
  catalogue: readonly CatalogueSeries[];
  onReviewed: () => void;
}

export function ReviewTab({ catalogue, onReviewed }: Props) {
  const { items, error, review } = useReviewQueue(onReviewed);
  if (error) return <p className="pln-request-error">{error}</p>;
  if (!items) return <p className="pln-dim">Loading…</p>;
  if (items.length === 0) return <p className="pln-dim">{EMPTY_QUEUE}</p>;
  return (
    <ul className="pln-request-list pln-review-list">
      {items.map((c) => (
        <ReviewItem
          key={c.id}
          c={c}
          before={c.kind === "edit" ? (catalogue.find((s) => idOf(s) === c.seriesId) ?? null) : null}
          review={review}
        />
      ))}
    </ul>
  );
}

function ReviewItem({
  c,
  before,
  review,
}: {
  c: Contribution;
  before: CatalogueSeries | null;
  review: ReturnType<typeof useReviewQueue>["review"];
}) {
  const [reason, setReason] = useState("");
  const [editing, setEditing] = useState(false);
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  const keys = FIELD_LABELS.filter(([k]) => k in c.fields);
  const title = c.seriesTitle || fieldText("title", c.fields.title) || "Untitled";

  const decide = async (action: "approve" | "reject") => {
    setBusy(true);
    const fields =
      action === "approve" && editing
        ? Object.fromEntries(keys.map(([k]) => [k, k in edits ? fieldValue(k, edits[k], c.fields[k]) : c.fields[k]]))
        : undefined;
    const r = await review(c.id, { action, reason: reason.trim() || null, ...(fields ? { fields } : {}) });
    setBusy(false);
    setFailed(r);
  };

  return (
    <li className="pln-request-card pln-review-item" aria-label={title}>
      <div className="pln-request-text">
        <div className="pln-request-head">
          <strong>{title}</strong>
          <span className="pln-request-status">{c.kind === "edit" ? "Correction" : "New series"}</span>
        </div>
        <div className="pln-request-meta pln-dim">
          {[c.by ? `by ${c.by}` : "", c.created > 0 ? new Date(c.created).toLocaleDateString() : ""]
            .filter(Boolean)
            .join(" · ")}
        </div>
        <dl className="pln-review-fields">
          {keys.map(([k, label]) => (
            <div key={k} className="pln-review-field">
              <dt>{label}</dt>
              <dd>
                {editing && k !== "volumePlan" ? (
                  <input
                    className="pln-input"
                    aria-label={label}
                    value={edits[k] ?? fieldText(k, c.fields[k])}
                    onChange={(e) => setEdits({ ...edits, [k]: cleanInput(e.target.value, LIMITS.description) })}
                  />
                ) : (
                  <>
                    {before && fieldText(k, before[k]) !== fieldText(k, c.fields[k]) && (
                      <span className="pln-dim">{`${fieldText(k, before[k]) || "empty"} → `}</span>
                    )}
                    {fieldText(k, c.fields[k])}
                  </>
                )}
              </dd>
            </div>
          ))}
        </dl>
        {c.link && <div className="pln-review-line">{`Source: ${c.link}`}</div>}
        {c.note && <div className="pln-review-line">{`Note: ${c.note}`}</div>}
        <input
          className="pln-input pln-review-reason"
          placeholder="Reason (shown to the contributor if declined)"
          aria-label="Reason"
          value={reason}
          onChange={(e) => setReason(cleanInput(e.target.value, LIMITS.reason))}
        />
        <div className="pln-review-actions">
          <button
            type="button"
            className="pln-btn pln-btn-accent pln-btn-sm"
            disabled={busy}
            onClick={() => void decide("approve")}
          >
            Approve
          </button>
          <button type="button" className="pln-btn pln-btn-sm" disabled={busy} onClick={() => void decide("reject")}>
            Decline
          </button>
          {!editing && (
            <button type="button" className="pln-btn pln-btn-ghost pln-btn-sm" onClick={() => setEditing(true)}>
              Edit before approving
            </button>
          )}
        </div>
        {failed && <p className="pln-request-error">{failed}</p>}
      </div>
    </li>
  );
}
