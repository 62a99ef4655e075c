// A drawer's sections beside the collapsed rail, level with the drawer's row.
import type { RefObject } from "react";
import type { Drawer } from "../../frameState/railLayout";
import { offered, SectionRow, type RowContext } from "./RailRows";

export function RailFlyout({
  drawer,
  rowTop,
  ctx,
  panelRef,
  navRef,
}: {
  drawer: Drawer;
  rowTop: number;
  ctx: RowContext;
  panelRef: RefObject<HTMLDivElement | null>;
  navRef: RefObject<HTMLElement | null>;
}) {
  return (
    <div
      ref={panelRef}
      className="pln-rail-flyout"
      role="menu"
      data-gamepad-zone="rail"
      aria-label={drawer.name}
      style={{ top: flyoutTop(rowTop, panelRef.current, navRef.current) }}
    >
      <div className="pln-rail-flyout-head">{drawer.name}</div>
      {drawer.items.filter(offered).map((id) => (
        <SectionRow key={id} id={id} ctx={ctx} forceLabel />
      ))}
    </div>
  );
}

/** The flyout's top follows its row, kept 8 px inside the rail. */
function flyoutTop(rowTop: number, panel: HTMLElement | null, nav: HTMLElement | null): number {
  const max = (nav?.clientHeight ?? Infinity) - (panel?.offsetHeight ?? 0) - 8;
  return Math.max(8, Math.min(rowTop, max));
}
