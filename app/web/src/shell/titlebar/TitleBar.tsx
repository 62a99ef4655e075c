// The program's own title bar: a drag region with the rail toggle, logo and view title, the meter, the
// split-view button, full screen and the window buttons.
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { isWindowFullscreen, runWindowAction, setWindowFullscreen, type WindowAction } from "../../api/window";
import { useDismiss } from "../../controls/popover";
import { isDesktop } from "../../transport/desktop";
import { useNav } from "../../frameState/context";
import { isMac, modKey } from "../../controls/platform";
import { RAIL_SECTIONS } from "../../frameState/railLayout";
import { SysMeter } from "../../views/meter/SysMeter";
import { SPLIT_PICKER_ORDER, viewDef } from "../../frameState/viewCatalogue";
import { emitWindowEvent, useWindowEvent } from "../../transport/windowEvents";
import { Icon } from "../../controls/Icon";
import { useMusicSwitch } from "../../music/switch";

// The player's code loads only once Music is switched on.
const TitleBarPlayer = lazy(() =>
  import("../../views/music/TitleBarPlayer").then((m) => ({ default: m.TitleBarPlayer })),
);

export function windowAction(action: WindowAction): void {
  if (!isDesktop) return;
  runWindowAction(action).catch(() => {});
}

const altWord = isMac ? "⌥" : "Alt";
const label = (id: string) => RAIL_SECTIONS.find((s) => s.id === id)?.label ?? id;

/** Whether the window is full screen, read again on every resize. */
function useWindowFullscreen(): [boolean, () => void] {
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!isDesktop) return;
    let alive = true;
    const read = () =>
      isWindowFullscreen()
        .then((v) => alive && setOn(v))
        .catch(() => {});
    read();
    window.addEventListener("resize", read);
    return () => {
      alive = false;
      window.removeEventListener("resize", read);
    };
  }, []);
  const toggle = () => {
    if (!isDesktop) return;
    setWindowFullscreen(!on)
      .then(isWindowFullscreen)
      .then(setOn)
      .catch(() => {});
  };
  return [on, toggle];
}

function SplitButton() {
  const nav = useNav();
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const split = nav.halves.b !== null;
  useDismiss(open, ref, setOpen);
  if (split)
    return (
      <button
        type="button"
        className="pln-winbtn pln-winbtn-split"
        title="Close split view"
        aria-label="Close split view"
        onClick={() => nav.closeHalf("b")}
      >
        <Icon name="splitClose" size={16} />
      </button>
    );
  const tip = `Open on the right — or ${altWord}+click a section in the sidebar`;
  const left = nav.halves.a;
  return (
    <div className="pln-split-wrap" ref={ref}>
      <button
        type="button"
        className="pln-winbtn pln-winbtn-split"
        title={tip}
        aria-label="Open on the right"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="splitRight" size={16} />
      </button>
      {open && (
        <div className="pln-menu pln-split-menu" role="menu" aria-label="Open on the right">
          <div className="pln-menu-head">Open on the right</div>
          {SPLIT_PICKER_ORDER.filter((id) => viewDef(id)).map((id) => (
            <button
              key={id}
              type="button"
              role="menuitem"
              disabled={id === left}
              title={id === left ? `${label(id)} is already open on the left` : undefined}
              onClick={() => {
                setOpen(false);
                nav.openInOtherHalf(() => nav.openView(id));
              }}
            >
              <span>{label(id)}</span>
              {id === left && <span className="pln-menu-hint">left</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function TitleBar({ title }: { title: string }) {
  const [railShown, setRailShown] = useState(true);
  const [fullscreen, toggleFullscreen] = useWindowFullscreen();
  const musicOn = useMusicSwitch();
  useWindowEvent("pagelin:rail-state", (d) => setRailShown(d === true));
  const toggleLabel = `${railShown ? "Hide" : "Show"} sidebar (${modKey}B)`;
  return (
    <header className="pln-titlebar" data-pagelin-drag-region="">
      <button
        type="button"
        className="pln-winbtn pln-rail-toggle"
        title={toggleLabel}
        aria-label={toggleLabel}
        onClick={() => emitWindowEvent("pagelin:rail-toggle")}
      >
        ☰
      </button>
      <div className="pln-logo" data-pagelin-drag-region="">
        <img className="pln-logo-mark" src="pagelin.svg" alt="" width={18} height={18} />
        <span className="pln-logo-name">pagelin</span>
        <span className="pln-logo-sub">desktop</span>
        <span className="pln-logo-beta">beta</span>
      </div>
      <span className="pln-titlebar-sep" data-pagelin-drag-region="">
        ·
      </span>
      <span className="pln-titlebar-title" data-pagelin-drag-region="">
        {title}
      </span>
      <div className="pln-titlebar-right" data-pagelin-drag-region="">
        {musicOn && (
          <Suspense fallback={null}>
            <TitleBarPlayer />
          </Suspense>
        )}
        <SysMeter />
        <SplitButton />
        <button
          type="button"
          className="pln-winbtn"
          title={fullscreen ? "Exit full screen" : "Full screen"}
          aria-label={fullscreen ? "Exit full screen" : "Full screen"}
          onClick={toggleFullscreen}
        >
          {fullscreen ? "⤡" : "⤢"}
        </button>
        {!isMac && (
          <>
            <button
              type="button"
              className="pln-winbtn"
              title="Minimize"
              aria-label="Minimize"
              onClick={() => windowAction("minimize")}
            >
              –
            </button>
            <button
              type="button"
              className="pln-winbtn"
              title="Maximize or restore"
              aria-label="Maximize or restore"
              onClick={() => windowAction("toggleMaximize")}
            >
              ▢
            </button>
            <button
              type="button"
              className="pln-winbtn pln-winbtn-close"
              title="Close"
              aria-label="Close"
              onClick={() => windowAction("close")}
            >
              ✕
            </button>
          </>
        )}
      </div>
    </header>
  );
}
