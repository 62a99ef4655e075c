// The Suwayomi card of the Plugins view: what the server is, its phase, one note with one action, and the
// Manage dialog and install question behind it. A request from another view (the install question, or
// the sources) is acknowledged at once.
import { useCallback, useEffect, useRef, useState } from "react";
import { openExternally } from "../../../sources/suwayomi";
import { useSiteConfigured } from "../../../site/siteStatus";
import { reducedMotion } from "../../../theme/settings";
import type { PluginCardProps } from "../cardProps";
import { noteAndAction, type ActionKind } from "./cardModel";
import { InstallQuestion } from "./InstallQuestion";
import { LINKS, serverPage } from "./links";
import { ManageDialog, PhaseBadge, ProgressBar } from "./ManageDialog";
import { useSuwayomiCard } from "./useSuwayomiCard";
import "./suwayomi.css";

export const FOCUS_WAIT_MS = 6000;

export function SuwayomiCard({ request, acknowledge }: PluginCardProps) {
  const site = useSiteConfigured();
  const card = useSuwayomiCard();
  const [manageOpen, setManageOpen] = useState(false);
  const [questionOpen, setQuestionOpen] = useState(false);
  const sources = useRef<HTMLElement | null>(null);
  const focusRun = useRef(0);
  const open = useCallback((url: string) => void openExternally(url), []);

  // Opens Manage and, once the sources section exists (only while connected), brings it into view.
  const focusSources = useCallback(() => {
    setManageOpen(true);
    const run = ++focusRun.current;
    const until = Date.now() + FOCUS_WAIT_MS;
    const look = () => {
      if (run !== focusRun.current) return;
      const el = sources.current;
      if (el) {
        el.scrollIntoView({ block: "center", behavior: reducedMotion() ? "auto" : "smooth" });
        el.classList.remove("pln-suwa-attention");
        void el.offsetWidth;
        el.classList.add("pln-suwa-attention");
        return;
      }
      if (Date.now() < until) setTimeout(look, 100);
    };
    look();
  }, []);

  useEffect(() => {
    if (request?.promptInstall) {
      acknowledge("promptInstall");
      setQuestionOpen(true);
    }
    if (request?.focusSources) {
      acknowledge("focusSources");
      focusSources();
    }
  }, [request, acknowledge, focusSources]);

  const { note, error, bar, action } = noteAndAction({
    progress: card.progress,
    ping: card.ping,
    managed: card.managed,
    phase: card.phase,
    managedPlatform: card.managedPlatform,
    update: card.updateInfo,
    busy: card.busy,
    autoOffMinutes: card.autoOffMinutes,
  });

  const run = (kind: ActionKind) => {
    switch (kind) {
      case "details":
      case "addSource":
        return setManageOpen(true);
      case "update":
        return void card.runUpdate();
      case "open":
        return open(serverPage(card.connection));
      case "start":
      case "startNow":
        return void card.start("start");
      case "install":
        return setQuestionOpen(true);
      case "get":
        return open(LINKS.releases);
    }
  };

  return (
    <div className="pln-suwa">
      <div className="pln-suwa-top">
        <img className="pln-suwa-logo" src="/suwayomi-logo.png" alt="" width={56} height={56} />
        <div className="pln-suwa-state">
          <PhaseBadge phase={card.phase} />
          {card.ping?.connected && card.ping.version && <span className="pln-faint">v{card.ping.version}</span>}
        </div>
      </div>
      <p className="pln-suwa-info">
        {site
          ? "A free, separate app that fetches manga from online sources. Pagelin connects to it so Discover can offer series you don't own yet — it is not bundled with Pagelin."
          : "A free, separate app that fetches manga from online sources. Pagelin connects to it so you can search them from Downloads for series you don't own yet — it is not bundled with Pagelin."}
      </p>
      <ul className="pln-suwa-features">
        <li>Browse online sources for series you don't own yet</li>
        <li>Download chapters straight into your library</li>
        <li>
          {card.managedPlatform
            ? "Pagelin installs, runs and updates it for you"
            : "Connects to a Suwayomi you run yourself"}
        </li>
      </ul>
      <div className="pln-suwa-status" aria-live="polite">
        <p className={`pln-suwa-note${error ? " pln-suwa-bad" : ""}`}>{note}</p>
        {bar && card.progress && <ProgressBar progress={card.progress} />}
      </div>
      <div className="pln-suwa-buttons">
        {action && (
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            disabled={!!card.busy && action.kind !== "details" && action.kind !== "addSource"}
            onClick={() => run(action.kind)}
          >
            {action.label}
          </button>
        )}
        <button type="button" className="pln-btn" onClick={() => setManageOpen(true)}>
          Manage
        </button>
      </div>
      {manageOpen && (
        <ManageDialog
          card={{ ...card, open }}
          onClose={() => setManageOpen(false)}
          questionOpen={questionOpen}
          askInstall={() => setQuestionOpen(true)}
          sourcesRef={(el) => void (sources.current = el)}
        />
      )}
      {questionOpen && card.phase === "absent" && (
        <InstallQuestion
          onClose={() => setQuestionOpen(false)}
          onInstall={() => void card.start("install")}
          open={open}
        />
      )}
    </div>
  );
}
