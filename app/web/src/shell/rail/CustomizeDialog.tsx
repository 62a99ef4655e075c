// "Customize sidebar": reorder sections by grip (pointer or arrow keys), fold them into drawers, hide them.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { useModalDialog } from "../../controls/focusTrap";
import { ModalActions } from "../../controls/ModalActions";
import { viewDef } from "../../frameState/viewCatalogue";
import { dialogRows, dropIndex, dropOnRow, type DialogRow } from "./dialogRows";
import {
  defaultLayout,
  DRAWER_NAME_MAX,
  findDrawer,
  isDrawer,
  isPinned,
  moveAnnouncement,
  moveTo,
  newDrawer,
  newDrawerAnnouncement,
  renameDrawer,
  RESET_ANNOUNCEMENT,
  sectionLabel,
  show,
  stepVisible,
  ungroup,
  ungroupAnnouncement,
  writeLayout,
  zoneName,
  type ListName,
  type RailLayout,
} from "../../frameState/railLayout";

const PINNED_TIPS: Record<string, string> = {
  settings: "Settings always stays on the rail, so a layout can always be undone",
  library: "Library always stays on the rail, with its folders",
};

export function CustomizeDialog({
  layout,
  offered,
  onClose,
}: {
  layout: RailLayout;
  offered: (id: string) => boolean;
  onClose: () => void;
}) {
  const { titleId, dialogProps } = useModalDialog();
  const [said, setSaid] = useState("");
  const [drag, setDrag] = useState<{ id: string; over: number } | null>(null);
  const focusNext = useRef<{ grip?: string; name?: string } | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const rows = dialogRows(layout, offered);

  const apply = (next: RailLayout, id: string) => {
    setSaid(moveAnnouncement(layout, next, id));
    if (next !== layout) writeLayout(next);
  };

  useLayoutEffect(() => {
    const f = focusNext.current;
    if (!f || !listRef.current) return;
    focusNext.current = null;
    if (f.grip) listRef.current.querySelector<HTMLElement>(`[data-grip="${f.grip}"]`)?.focus();
    if (f.name) {
      const input = listRef.current.querySelector<HTMLInputElement>(`[data-drawer-name="${f.name}"]`);
      input?.focus();
      input?.select();
    }
  });

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape" && !drag) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [drag, onClose]);

  const onGripKey = (e: KeyboardEvent, id: string) => {
    if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
    e.preventDefault();
    focusNext.current = { grip: id };
    apply(stepVisible(layout, id, e.key === "ArrowUp" ? -1 : 1, offered), id);
  };

  const middles = () =>
    [...(listRef.current?.querySelectorAll<HTMLElement>("[data-row]") ?? [])].map((el) => {
      const b = el.getBoundingClientRect();
      return b.top + b.height / 2;
    });

  const onGripDown = (e: PointerEvent, id: string) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setDrag({ id, over: dropIndex(middles(), e.clientY) });
  };
  const onGripMove = (e: PointerEvent) => drag && setDrag({ ...drag, over: dropIndex(middles(), e.clientY) });
  const onGripUp = (e: PointerEvent) => {
    if (!drag) return;
    const row = rows[dropIndex(middles(), e.clientY)];
    setDrag(null);
    if (row) apply(dropOnRow(layout, drag.id, row), drag.id);
  };

  const grip = (id: string, label: string) => (
    <button
      type="button"
      className="pln-grip"
      data-grip={id}
      aria-label={`Move ${label}`}
      onKeyDown={(e) => onGripKey(e, id)}
      onPointerDown={(e) => onGripDown(e, id)}
      onPointerMove={onGripMove}
      onPointerUp={onGripUp}
      onPointerCancel={() => setDrag(null)}
    >
      ⠿
    </button>
  );

  const destinations = (id: string) => {
    const out: { value: string; label: string }[] = [
      { value: "top", label: "Top" },
      { value: "bottom", label: "Bottom" },
    ];
    if (!findDrawer(layout, id) && !isPinned(id)) {
      for (const z of ["top", "bottom"] as const)
        for (const e of layout[z])
          if (isDrawer(e) && e.items.some(offered)) out.push({ value: `d:${e.id}`, label: `Drawer: ${e.name}` });
      out.push({ value: "hidden", label: "Hidden" });
    }
    return out;
  };
  const current = (r: DialogRow) => (r.kind === "section" && r.drawer ? `d:${r.drawer}` : "list" in r ? r.list : "top");
  const sendTo = (id: string, value: string) => {
    if (value.startsWith("d:")) {
      const d = value.slice(2);
      return apply(moveTo(layout, id, "top", d, findDrawer(layout, d)?.items.length ?? 0), id);
    }
    const list = value as ListName;
    apply(moveTo(layout, id, list, null, layout[list].length), id);
  };
  const selector = (id: string, label: string, r: DialogRow) => (
    <select
      className="pln-select pln-small"
      aria-label={`Where ${label} goes`}
      value={current(r)}
      onChange={(e) => sendTo(id, e.target.value)}
    >
      {destinations(id).map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );

  const renderRow = (r: DialogRow, i: number) => {
    const over = drag?.over === i ? " pln-drop-over" : "";
    const key = `${r.kind}:${"id" in r ? r.id : ""}:${r.list}`;
    if (r.kind === "head")
      return (
        <div key={key} data-row="" className={`pln-cust-head${over}`}>
          {zoneName(r.list)}
        </div>
      );
    if (r.kind === "zone-end") {
      const empty = layout[r.list].filter((e) => (isDrawer(e) ? e.items.some(offered) : offered(e))).length === 0;
      return (
        <div key={key} data-row="" className={`pln-cust-end${over}`}>
          {empty && (r.list === "hidden" ? "Nothing hidden. Drop a section here to hide it." : "Empty")}
        </div>
      );
    }
    if (r.kind === "drawer-end") return <div key={key} data-row="" className={`pln-cust-drawer-end${over}`} />;
    if (r.kind === "drawer") {
      const d = findDrawer(layout, r.id)!;
      return (
        <div key={key} data-row="" className={`pln-cust-row pln-cust-drawer${over}`}>
          {grip(r.id, d.name)}
          <input
            className="pln-input pln-small"
            data-drawer-name={r.id}
            aria-label="Drawer name"
            maxLength={DRAWER_NAME_MAX}
            defaultValue={d.name}
            onChange={(e) => {
              const next = renameDrawer(layout, r.id, e.target.value);
              if (next !== layout) writeLayout(next);
            }}
          />
          {selector(r.id, d.name, r)}
          <button
            type="button"
            className="pln-btn pln-btn-ghost pln-small"
            onClick={() => {
              setSaid(ungroupAnnouncement(d.name));
              writeLayout(ungroup(layout, r.id));
            }}
          >
            Ungroup
          </button>
        </div>
      );
    }
    const label = sectionLabel(r.id);
    const pinned = isPinned(r.id);
    return (
      <div key={key} data-row="" className={`pln-cust-row${r.drawer ? " pln-cust-indent" : ""}${over}`}>
        {grip(r.id, label)}
        <span className="pln-rail-icon" aria-hidden="true">
          {viewDef(r.id)?.icon}
        </span>
        <span className="pln-cust-label">{label}</span>
        {pinned && (
          <span className="pln-cust-pinned pln-dim pln-small" title={PINNED_TIPS[r.id]}>
            Always shown
          </span>
        )}
        {r.list === "hidden" ? (
          <button type="button" className="pln-btn pln-small" onClick={() => apply(show(layout, r.id), r.id)}>
            Show
          </button>
        ) : (
          !pinned &&
          !r.drawer && (
            <button
              type="button"
              className="pln-btn pln-btn-ghost pln-small"
              onClick={() => {
                const made = newDrawer(layout, r.id);
                if (!made) return;
                focusNext.current = { name: made.drawer };
                writeLayout(made.layout);
                setSaid(newDrawerAnnouncement(r.id));
              }}
            >
              New drawer
            </button>
          )
        )}
        {selector(r.id, label, r)}
      </div>
    );
  };

  return (
    <div className="pln-modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div {...dialogProps} className="pln-modal pln-customize">
        <h2 id={titleId}>Customize sidebar</h2>
        <p className="pln-hint">
          Drag a row by its grip, or focus the grip and press ↑ or ↓. Drawers fold several sections under one button.
        </p>
        <div className="pln-cust-list" ref={listRef}>
          {rows.map(renderRow)}
        </div>
        <div className="pln-sr-only" aria-live="polite" role="status">
          {said}
        </div>
        <ModalActions
          start={
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              onClick={() => {
                writeLayout(defaultLayout());
                setSaid(RESET_ANNOUNCEMENT);
              }}
            >
              Reset to default
            </button>
          }
        >
          <button type="button" className="pln-btn pln-btn-accent" onClick={onClose}>
            Done
          </button>
        </ModalActions>
      </div>
    </div>
  );
}
