// The rail's rows: a section (icon, label, marks) and a drawer of sections.
import type { MouseEvent as ReactMouseEvent } from "react";
import { badgeText } from "../../controls/format";
import type { Drawer } from "../../frameState/railLayout";
import { RAIL_SECTIONS } from "../../frameState/railLayout";
import { viewDef } from "../../frameState/viewCatalogue";
import { siteConfigured, SITE_VIEWS } from "../../site/siteStatus";

/** Rows of views this build has; those showing only the site's data go while it has no site (the rail
 *  re-renders when that becomes known). */
export const offered = (id: string) => !!viewDef(id) && (!SITE_VIEWS.has(id) || siteConfigured());
const sectionTitle = (id: string) => RAIL_SECTIONS.find((s) => s.id === id)?.title ?? id;
const sectionLabelOf = (id: string) => RAIL_SECTIONS.find((s) => s.id === id)?.label ?? id;

/** What a section row shows besides its label; the features fill this in as they land. */
export interface RailMarks {
  spinning?: boolean;
  spinTitle?: string;
  live?: boolean;
  isNew?: boolean;
  badge?: number;
}

/** What every row needs of the rail. */
export interface RowContext {
  expanded: boolean;
  isActive: (id: string) => boolean;
  markOf: (id: string) => RailMarks;
  onOpen: (id: string, e: ReactMouseEvent) => void;
  onMenu: (id: string, x: number, y: number) => void;
}

function Markers({ m }: { m: RailMarks }) {
  return (
    <>
      {m.spinning ? (
        <span className="pln-rail-spin" aria-hidden="true" />
      ) : m.live ? (
        <span className="pln-rail-live" title="Pagelin Share — on: your other devices can find this one" />
      ) : m.isNew && !m.badge ? (
        <span className="pln-rail-new" aria-label="New" title="Something new here" />
      ) : null}
      {!!m.badge && <span className="pln-rail-badge">{badgeText(m.badge)}</span>}
    </>
  );
}

export function SectionRow({
  id,
  ctx,
  indent = false,
  forceLabel = false,
}: {
  id: string;
  ctx: RowContext;
  indent?: boolean;
  forceLabel?: boolean;
}) {
  const def = viewDef(id)!;
  const m = ctx.markOf(id);
  const active = ctx.isActive(id);
  const labelled = ctx.expanded || forceLabel;
  return (
    <button
      type="button"
      className={`pln-rail-row${active ? " pln-active" : ""}${indent ? " pln-rail-indent" : ""}`}
      aria-current={active ? "page" : undefined}
      aria-label={labelled ? undefined : sectionLabelOf(id)}
      title={m.spinning && m.spinTitle ? m.spinTitle : sectionTitle(id)}
      data-tip-side="right"
      data-section={id}
      onClick={(e) => ctx.onOpen(id, e)}
      onContextMenu={(e) => {
        e.preventDefault();
        ctx.onMenu(id, e.clientX, e.clientY);
      }}
    >
      <span className="pln-rail-icon" aria-hidden="true">
        {def.icon}
      </span>
      {labelled && <span className="pln-rail-label">{sectionLabelOf(id)}</span>}
      <Markers m={m} />
    </button>
  );
}

export function DrawerRow({
  drawer: d,
  ctx,
  isOpen,
  flyoutOpen,
  onToggle,
}: {
  drawer: Drawer;
  ctx: RowContext;
  isOpen: boolean;
  flyoutOpen: boolean;
  onToggle: (button: HTMLElement) => void;
}) {
  const items = d.items.filter(offered);
  const merged = items
    .map(ctx.markOf)
    .reduce<RailMarks>((acc, m) => ({ spinning: acc.spinning || m.spinning, isNew: acc.isNew || m.isNew }), {});
  return (
    <div className="pln-rail-drawer">
      <button
        type="button"
        className="pln-rail-row pln-rail-drawer-row"
        data-drawer={d.id}
        aria-expanded={ctx.expanded ? isOpen : flyoutOpen}
        aria-label={ctx.expanded ? undefined : d.name}
        title={d.name}
        onClick={(e) => onToggle(e.currentTarget)}
      >
        <span className="pln-rail-icon" aria-hidden="true">
          ▸
        </span>
        {ctx.expanded && <span className="pln-rail-label">{d.name}</span>}
        {!isOpen && <Markers m={merged} />}
      </button>
      {isOpen && items.map((id) => <SectionRow key={id} id={id} ctx={ctx} indent />)}
    </div>
  );
}
