// "Popular on Pagelin": the period's first series large, then up to 8 more; each opens in Discover.
import type { PopularSeries } from "../../social/popular";
import { counted } from "../../social/texts";
import { Failed, Section } from "./parts";

const MORE = 8;

interface Props {
  list: PopularSeries[] | null;
  days: number;
  failed: boolean;
  retry: () => void;
  open: (p: PopularSeries) => void;
}

const counts = (p: PopularSeries) =>
  `${counted(p.readers, "reader", "readers")} · ${counted(p.searches, "search", "searches")}`;

function Cover({ p, large = false }: { p: PopularSeries; large?: boolean }) {
  const url = p.series?.coverImage;
  return (
    <span className={`pln-social-cover${large ? " pln-social-cover-large" : ""}`} aria-hidden="true">
      {url ? <img src={url} alt="" loading="lazy" /> : [...p.title][0]?.toUpperCase()}
    </span>
  );
}

export function PopularSection({ list, days, failed, retry, open }: Props) {
  const [first, ...rest] = list ?? [];
  return (
    <Section
      id="popular"
      title="Popular on Pagelin"
      tip="The series most read and searched on Pagelin lately."
      aside={<span className="pln-dim">Last {days} days</span>}
    >
      {!list && failed ? (
        <Failed what="popular series" retry={retry} />
      ) : !list ? (
        <p className="pln-dim">Loading…</p>
      ) : !first ? (
        <p className="pln-dim">Nothing read on Pagelin lately. Read a few chapters and it'll show up here.</p>
      ) : (
        <div className="pln-social-popular">
          <div className="pln-social-top" role="group" aria-label="Most popular">
            <Cover p={first} large />
            <div className="pln-social-top-text">
              <span className="pln-social-rank">#1</span>
              <strong className="pln-social-top-title">{first.title}</strong>
              <span className="pln-dim">{counts(first)}</span>
              <button type="button" className="pln-btn pln-btn-accent" onClick={() => open(first)}>
                Open in Discover
              </button>
            </div>
          </div>
          <ol className="pln-social-popular-list" start={2}>
            {rest.slice(0, MORE).map((p, i) => (
              <li key={`${p.id ?? ""}:${p.title}`}>
                <button type="button" className="pln-social-popular-row" onClick={() => open(p)}>
                  <span className="pln-social-rank">#{i + 2}</span>
                  <Cover p={p} />
                  <span className="pln-social-popular-text">
                    <span>{p.title}</span>
                    <span className="pln-dim">{counts(p)}</span>
                  </span>
                </button>
              </li>
            ))}
          </ol>
        </div>
      )}
    </Section>
  );
}
