// The front end's frame: title bar, navigation rail, the active view, the confirmation dialog and toasts.
import { Component, Suspense, useEffect, useMemo, useState, type ReactNode } from "react";
import { setCloseToTray } from "../api/shell";
import { ConfirmDialog } from "../controls/ConfirmDialog";
import { useConfirmState } from "../controls/confirm";
import { installGlobalTooltips } from "../controls/globalTooltips";
import { useThemeFollowers } from "../theme/useTheme";
import { isDesktop, loadShellModule } from "./bridge";
import { RootContext } from "./context";
import { readFlag } from "./storage";
import { SysMeter } from "./SysMeter";
import { ToastProvider } from "./toasts";
import { VIEWS, viewTitle } from "./views";

export const DEFAULT_VERSION = "0.11.0";

function windowAction(action: "minimize" | "toggleMaximize" | "close") {
  if (!isDesktop) return;
  loadShellModule("window")
    .then((w) => w[action]())
    .catch(() => {});
}

function Spinner() {
  return (
    <div className="pln-loading" role="status" aria-label="Loading">
      <span className="pln-spinner" />
    </div>
  );
}

/** A view whose code fails to load (or that fails while drawing) leaves its half with the spinner. */
export class ViewBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    console.error("view failed:", error);
  }
  render() {
    return this.state.failed ? <Spinner /> : this.props.children;
  }
}

function TitleBar({ title }: { title: string }) {
  return (
    <header className="pln-titlebar" data-pagelin-drag-region="">
      <div className="pln-logo" data-pagelin-drag-region="">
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
        <SysMeter />
        <button type="button" className="pln-winbtn" title="Minimize" onClick={() => windowAction("minimize")}>
          –
        </button>
        <button type="button" className="pln-winbtn" title="Maximize or restore" onClick={() => windowAction("toggleMaximize")}>
          ▢
        </button>
        <button type="button" className="pln-winbtn pln-winbtn-close" title="Close" onClick={() => windowAction("close")}>
          ✕
        </button>
      </div>
    </header>
  );
}

function Rail({ active, open }: { active: string; open: (id: string) => void }) {
  const top = VIEWS.filter((v) => v.id !== "settings");
  const bottom = VIEWS.filter((v) => v.id === "settings");
  const row = (v: (typeof VIEWS)[number]) => (
    <button
      key={v.id}
      type="button"
      className={`pln-rail-row${active === v.id ? " pln-active" : ""}`}
      aria-current={active === v.id ? "page" : undefined}
      title={v.title}
      data-tip-side="right"
      onClick={() => open(v.id)}
    >
      <span className="pln-rail-icon" aria-hidden="true">
        {v.icon}
      </span>
      <span className="pln-rail-label">{v.label}</span>
    </button>
  );
  return (
    <nav className="pln-rail" aria-label="Sections">
      <div className="pln-rail-zone">{top.map(row)}</div>
      <div className="pln-rail-zone">{bottom.map(row)}</div>
    </nav>
  );
}

function App() {
  const [view, setView] = useState("library");
  const [version, setVersion] = useState(DEFAULT_VERSION);
  const { confirmDialog, askConfirm, closeConfirm } = useConfirmState();
  useThemeFollowers();

  useEffect(() => {
    // Start-up actions, each independent of the others.
    if (isDesktop) {
      loadShellModule("app")
        .then((a) => a.getVersion())
        .then((v) => typeof v === "string" && v && setVersion(v))
        .catch(() => {});
      setCloseToTray(readFlag("pagelin.system.closeToTray", true));
      if (readFlag("pagelin.system.startMinimized", false)) windowAction("minimize");
    }
    if (!navigator.webdriver) return installGlobalTooltips();
  }, []);

  const api = useMemo(() => ({ version, askConfirm, openView: setView }), [version, askConfirm]);
  const def = VIEWS.find((v) => v.id === view) ?? VIEWS[0];
  const View = def.component;

  return (
    <RootContext.Provider value={api}>
      <div className="pln-app">
        <TitleBar title={viewTitle(view)} />
        <div className="pln-body">
          <Rail active={view} open={setView} />
          <main className="pln-main">
            <section className="pln-half" aria-label={viewTitle(view)}>
              <ViewBoundary key={view}>
                <Suspense fallback={<Spinner />}>
                  <View />
                </Suspense>
              </ViewBoundary>
            </section>
          </main>
        </div>
      </div>
      {confirmDialog && <ConfirmDialog key={confirmDialog.id} request={confirmDialog.request} onClose={closeConfirm} />}
    </RootContext.Provider>
  );
}

export function Root() {
  return (
    <ToastProvider>
      <App />
    </ToastProvider>
  );
}
