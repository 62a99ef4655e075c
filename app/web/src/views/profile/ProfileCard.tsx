// The profile card every profile is drawn with: compact in the overlay, full on pages. Outside edit mode only
// the sections that are shown are drawn; in edit mode every one is, each with its Shown/Hidden switch.
import type { ReactNode } from "react";
import type { Badge } from "../../profiles/badges";
import { ActivitySection } from "./ActivitySection";
import { badgesCount, BadgesSection, type BadgeProgress } from "./BadgesSection";
import { CardHead, type CardHeadProps } from "./CardHead";
import { CollectionSection } from "./CollectionSection";
import { ReadingSection } from "./ReadingSection";
import { StatsSection } from "./StatsSection";
import "../../community/community.css";

export type SectionKey = "reading" | "stats" | "badges" | "activity";

/** Which sections the own profile shows, and its switches while editing. */
export interface CardSections {
  editing: boolean;
  shown: (key: SectionKey) => boolean;
  collectionShown: (id: string) => boolean;
  onToggle: (key: SectionKey, on: boolean) => void;
  onToggleCollection: (id: string, on: boolean) => void;
}

export interface ProfileCardProps extends Omit<CardHeadProps, "compact"> {
  variant?: "compact" | "full";
  /** The own profile: badge totals, the badges still to earn, "Find something to read". */
  own?: boolean;
  coverOf: (id: string | null, title: string) => string;
  onOpenSeries?: (id: string) => void;
  onFind?: () => void;
  toEarn?: Badge[];
  progressOf?: (id: string) => BadgeProgress | null;
  sections?: CardSections;
  /** Drawn in place of the badges section's body while editing (the featuring stars). */
  badgesEditor?: ReactNode;
  /** Drawn after the sections (the own profile's collections note). */
  footer?: ReactNode;
}

function ShownSwitch({ on, name, onChange }: { on: boolean; name: string; onChange: (on: boolean) => void }) {
  return (
    <label className="pln-pf-shown">
      <input
        type="checkbox"
        role="switch"
        className="pln-switch"
        checked={on}
        aria-label={`Show ${name}`}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span>{on ? "Shown" : "Hidden"}</span>
    </label>
  );
}

function Section(p: { title: string; count?: string; toggle?: ReactNode; children: ReactNode }) {
  return (
    <section className="pln-pf-section" aria-label={p.title}>
      <header className="pln-pf-section-head">
        <h3>{p.title}</h3>
        {p.count !== undefined && <span className="pln-pf-section-count">{p.count}</span>}
        {p.toggle}
      </header>
      {p.children}
    </section>
  );
}

export function ProfileCard(p: ProfileCardProps) {
  const { card, sections: s, coverOf } = p;
  const editing = !!s?.editing;
  const openSeries = editing ? undefined : p.onOpenSeries;
  const visible = (key: SectionKey, data: unknown) => data != null && (!s || editing || s.shown(key));
  const toggle = (key: SectionKey, title: string) =>
    editing ? <ShownSwitch on={s!.shown(key)} name={title} onChange={(on) => s!.onToggle(key, on)} /> : undefined;
  const drawn: ReactNode[] = [];
  if (visible("reading", card.reading))
    drawn.push(
      <Section key="reading" title="Reading now" toggle={toggle("reading", "Reading now")}>
        <ReadingSection
          items={card.reading!}
          coverOf={coverOf}
          onOpen={openSeries}
          onFind={p.own ? p.onFind : undefined}
        />
      </Section>,
    );
  if (visible("stats", card.stats))
    drawn.push(
      <Section key="stats" title="Stats" toggle={toggle("stats", "Stats")}>
        <StatsSection stats={card.stats!} />
      </Section>,
    );
  if (visible("badges", card.badges))
    drawn.push(
      <Section
        key="badges"
        title="Badges"
        count={badgesCount(card.badges!.length, p.own ? (p.toEarn?.length ?? 0) : undefined)}
        toggle={toggle("badges", "Badges")}
      >
        {editing && p.badgesEditor ? (
          p.badgesEditor
        ) : (
          <BadgesSection earned={card.badges!} toEarn={p.own ? p.toEarn : undefined} progressOf={p.progressOf} />
        )}
      </Section>,
    );
  if (visible("activity", card.activity))
    drawn.push(
      <Section key="activity" title="Last 30 days" toggle={toggle("activity", "Last 30 days")}>
        <ActivitySection days={card.activity!} />
      </Section>,
    );
  for (const c of card.collections ?? []) {
    if (s && !editing && !s.collectionShown(c.id)) continue;
    drawn.push(
      <Section
        key={`c-${c.id}`}
        title={c.name}
        count={String(c.items.length)}
        toggle={
          editing ? (
            <ShownSwitch
              on={s!.collectionShown(c.id)}
              name={c.name}
              onChange={(on) => s!.onToggleCollection(c.id, on)}
            />
          ) : undefined
        }
      >
        <CollectionSection collection={c} coverOf={coverOf} onOpen={openSeries} />
      </Section>,
    );
  }
  const variant = p.variant ?? "full";
  return (
    <article
      className={`pln-pf-card pln-pf-${variant}`}
      style={card.color ? { ["--pf-accent" as string]: card.color } : undefined}
    >
      <CardHead {...p} compact={variant === "compact"} />
      <div className="pln-pf-sections">
        {drawn.length > 0 ? drawn : <p className="pln-pf-empty">Nothing shared yet.</p>}
        {p.footer}
      </div>
    </article>
  );
}
