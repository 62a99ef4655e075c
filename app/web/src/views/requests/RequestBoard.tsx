// The community board: filters with counts, the requests grouped by where they stand, and the user's own
// with their privacy switch.
import { useState } from "react";
import { thumbnailUrl } from "../../catalog/covers";
import { indexOf } from "../../catalog/matching";
import { idOf, type CatalogueSeries } from "../../catalog/types";
import { REQUEST_STATUSES, REQUEST_TYPES, type ServiceRequest } from "../../contrib/client";
import type { RequestsState } from "../../contrib/useRequests";
import { CoverImage } from "../../controls/CoverImage";
import { titleKeyOf } from "../../library/titleKey";

type Group = "active" | "completed" | "declined";
export const GROUPS: readonly { id: Group; label: string; empty: string }[] = [
  { id: "active", label: "Active", empty: "Nothing in the queue. Ask for a series or a feature on the left." },
  { id: "completed", label: "Completed", empty: "No completed requests yet." },
  { id: "declined", label: "Declined", empty: "Nothing declined." },
];
const groupOf = (r: ServiceRequest): Group =>
  r.status === "completed" ? "completed" : r.status === "rejected" ? "declined" : "active";

export const shortDate = (t: number) =>
  t > 0 ? new Date(t).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" }) : "";

interface Props {
  list: ServiceRequest[];
  loading: boolean;
  error: string | null;
  catalogue: readonly CatalogueSeries[];
  /** Opens a catalogue series in Discover; null where Discover is not offered. */
  onOpenSeries?: ((id: string) => void) | null;
  setPrivate: RequestsState["setPrivate"];
}

export function RequestBoard({ list, loading, error, catalogue, onOpenSeries, setPrivate }: Props) {
  const [filter, setFilter] = useState<"all" | Group>("all");
  const [whose, setWhose] = useState<"everyone" | "mine">("everyone");
  const shown = whose === "mine" ? list.filter((r) => r.mine) : list;
  const count = (g: Group) => shown.filter((r) => groupOf(r) === g).length;
  const groups = GROUPS.filter((g) => (filter === "all" ? g.id === "active" || count(g.id) > 0 : g.id === filter));
  const index = indexOf(catalogue);

  return (
    <section className="pln-request-board" aria-label="Community board">
      <div className="pln-request-filters">
        <div role="group" aria-label="Show">
          {[
            { id: "all" as const, label: "All", n: shown.length },
            ...GROUPS.map((g) => ({ ...g, n: count(g.id) })),
          ].map((f) => (
            <button
              key={f.id}
              type="button"
              className={`pln-request-chip${filter === f.id ? " pln-on" : ""}`}
              aria-pressed={filter === f.id}
              onClick={() => setFilter(f.id)}
            >
              {f.label} <span className="pln-dim">{f.n}</span>
            </button>
          ))}
        </div>
        <div role="group" aria-label="Whose">
          {(["everyone", "mine"] as const).map((w) => (
            <button
              key={w}
              type="button"
              className={`pln-request-chip${whose === w ? " pln-on" : ""}`}
              aria-pressed={whose === w}
              onClick={() => setWhose(w)}
            >
              {w === "everyone" ? "Everyone" : "Mine"}
            </button>
          ))}
        </div>
      </div>
      {error && <p className="pln-request-error">{error}</p>}
      {loading && <p className="pln-dim">Loading…</p>}
      {!loading &&
        !error &&
        groups.map((g) => {
          const items = shown.filter((r) => groupOf(r) === g.id);
          return (
            <section key={g.id} className="pln-request-group" aria-label={g.label}>
              <h3>
                {g.label} <span className="pln-dim">{items.length}</span>
              </h3>
              {items.length === 0 ? (
                <p className="pln-dim">{g.empty}</p>
              ) : (
                <ul className="pln-request-list">
                  {items.map((r) => (
                    <RequestCard
                      key={r.id}
                      r={r}
                      series={r.type === "series" ? (index.get(titleKeyOf(r.title)) ?? null) : null}
                      setPrivate={setPrivate}
                      onOpenSeries={onOpenSeries ?? null}
                    />
                  ))}
                </ul>
              )}
            </section>
          );
        })}
    </section>
  );
}

function RequestCard({
  r,
  series,
  setPrivate,
  onOpenSeries,
}: {
  r: ServiceRequest;
  series: CatalogueSeries | null;
  setPrivate: RequestsState["setPrivate"];
  onOpenSeries: ((id: string) => void) | null;
}) {
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  const toggle = async () => {
    setSaving(true);
    setFailed(await setPrivate(r.id, !r.private));
    setSaving(false);
  };
  const cover = typeof series?.coverImage === "string" ? series.coverImage : "";
  return (
    <li className={`pln-request-card pln-request-${r.status}`}>
      {cover && <CoverImage src={thumbnailUrl(cover)} className="pln-request-cover" />}
      <div className="pln-request-text">
        <div className="pln-request-head">
          <strong className="pln-request-title">{r.title}</strong>
          <span className="pln-request-status">{REQUEST_STATUSES[r.status]}</span>
        </div>
        {r.body && <p className="pln-request-details">{r.body}</p>}
        <div className="pln-request-meta pln-dim">
          {[
            REQUEST_TYPES.find((t) => t.id === r.type)?.list,
            shortDate(r.created),
            r.mine ? "You" : r.name,
            r.private ? "Private" : "",
          ]
            .filter(Boolean)
            .join(" · ")}
        </div>
        {series && idOf(series) && onOpenSeries && (
          <button type="button" className="pln-btn pln-btn-sm" onClick={() => onOpenSeries(idOf(series))}>
            Open series
          </button>
        )}
        {r.mine && (
          <button type="button" className="pln-btn pln-btn-sm" disabled={saving} onClick={() => void toggle()}>
            {saving ? "Saving…" : r.private ? "Make public" : "Make private"}
          </button>
        )}
        {failed && <p className="pln-request-error">{failed}</p>}
      </div>
    </li>
  );
}
