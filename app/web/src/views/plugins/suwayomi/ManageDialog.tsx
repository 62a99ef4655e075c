// "Manage Suwayomi": the server's state and actions, its sources or the steps to a first one, the connection,
// how it all works, and the server on this computer.
import { useState } from "react";
import { ModalCard } from "../../../controls/ModalCard";
import { PHASE_BADGE, progressPercent, type CardProgress } from "./cardModel";
import { ConnectionDetails } from "./ConnectionDetails";
import { FirstSource, Note } from "./FirstSource";
import { HowItWorks } from "./HowItWorks";
import { LINKS, serverPage } from "./links";
import { SourcesList } from "./SourcesList";
import type { SuwayomiCardState } from "./useSuwayomiCard";

export function PhaseBadge({ phase }: { phase: SuwayomiCardState["phase"] }) {
  return (
    <span className={`pln-suwa-badge pln-suwa-badge-${phase}`}>
      {phase === "starting" && <span className="pln-suwa-pulse" aria-hidden="true" />}
      {PHASE_BADGE[phase]}
    </span>
  );
}

export function ProgressBar({ progress }: { progress: CardProgress }) {
  const percent = progressPercent(progress);
  return (
    <div
      className={`pln-suwa-bar${percent === null ? " pln-suwa-bar-dim" : ""}`}
      role="progressbar"
      aria-valuenow={percent ?? undefined}
      aria-label={progress.label}
    >
      <span style={{ width: `${percent ?? 100}%` }} />
    </div>
  );
}

export function ManageDialog({
  card,
  onClose,
  questionOpen,
  askInstall,
  sourcesRef,
}: {
  card: SuwayomiCardState & { open: (url: string) => void };
  onClose: () => void;
  questionOpen: boolean;
  askInstall: () => void;
  sourcesRef: (el: HTMLElement | null) => void;
}) {
  const [confirming, setConfirming] = useState(false);
  const { phase, ping, managed, busy, progress, managedPlatform: m, updateInfo, connection } = card;
  const connected = !!ping?.connected;
  const running = !!managed?.running;
  const updateAvailable = connected && m && running && !!updateInfo?.update_available;
  const starting = busy === "start" || busy === "install";
  const installing = busy === "install";

  return (
    <ModalCard onClose={onClose} className="pln-modal pln-suwa-manage" onEscape={() => questionOpen}>
      {(titleId) => (
        <>
          <header className="pln-suwa-manage-head">
            <h2 id={titleId}>Manage Suwayomi</h2>
            <PhaseBadge phase={phase} />
            {connected && ping?.version && (
              <span className="pln-faint">
                v{ping.version}
                {m && running && updateInfo && !updateInfo.update_available && updateInfo.current
                  ? " · up to date"
                  : ""}
              </span>
            )}
            <button type="button" className="pln-btn pln-btn-ghost pln-suwa-close" aria-label="Close" onClick={onClose}>
              ✕
            </button>
          </header>

          {updateAvailable && (
            <div className="pln-suwa-update">
              <span>Update available{updateInfo?.latest ? ` · ${updateInfo.latest}` : ""}</span>
              <button
                type="button"
                className="pln-btn pln-btn-accent"
                disabled={!!busy}
                onClick={() => void card.runUpdate()}
              >
                {busy === "update" ? "Updating…" : "Update"}
              </button>
            </div>
          )}

          <div className="pln-suwa-buttons">
            {connected && (
              <button type="button" className="pln-btn" onClick={() => card.open(serverPage(connection))}>
                Open Suwayomi
              </button>
            )}
            {!connected && m && (phase === "stopped" || phase === "paused") && (
              <button
                type="button"
                className="pln-btn pln-btn-accent"
                disabled={!!busy}
                onClick={() => void card.start("start")}
              >
                {starting ? "Starting…" : phase === "paused" ? "Start now" : "Start server"}
              </button>
            )}
            {!connected && m && phase === "absent" && (
              <>
                <button type="button" className="pln-btn pln-btn-accent" disabled={!!busy} onClick={askInstall}>
                  {installing ? "Installing…" : "Install automatically"}
                </button>
                <button type="button" className="pln-btn" onClick={() => card.open(LINKS.releases)}>
                  Download manually
                </button>
              </>
            )}
            {!connected && !m && (
              <>
                <button type="button" className="pln-btn" onClick={() => card.open(LINKS.releases)}>
                  Get Suwayomi
                </button>
                <button type="button" className="pln-btn" onClick={() => card.open(LINKS.site)}>
                  Learn more
                </button>
              </>
            )}
            <button type="button" className="pln-btn" disabled={!!busy} onClick={() => void card.test()}>
              {busy === "test" ? "Testing…" : "Test connection"}
            </button>
          </div>

          <Note note={card.status} />
          {progress && (
            <div className="pln-suwa-progress">
              <span className={progress.phase === "error" ? "pln-suwa-bad" : ""}>{progress.label}</span>
              {progress.phase !== "error" && <ProgressBar progress={progress} />}
              {(busy === "install" || busy === "update") && progress.phase !== "error" && (
                <button type="button" className="pln-btn pln-btn-ghost" onClick={card.cancelSetup}>
                  Cancel
                </button>
              )}
            </div>
          )}

          {!connected && m && phase === "absent" && (
            <p className="pln-suwa-hint">
              <span className="pln-suwa-pulse" aria-hidden="true" />
              {installing
                ? "This downloads ~330 MB once. Keep this window open."
                : "Auto-detecting a running Suwayomi…"}
            </p>
          )}
          {!connected && !m && (
            <ol className="pln-suwa-steps">
              <li>Download &amp; install Suwayomi for your OS.</li>
              <li>Open it — it runs at 127.0.0.1:4567.</li>
              <li>Come back here — Pagelin connects automatically.</li>
            </ol>
          )}

          {connected &&
            (ping && ping.sources > 0 ? (
              <SourcesList connection={connection} open={card.open} sectionRef={sourcesRef} />
            ) : (
              <FirstSource card={card} />
            ))}

          <ConnectionDetails card={card} />

          <HowItWorks card={card} />

          {m && (managed?.installed || running) && (
            <section className="pln-suwa-local">
              <h3>Server on this computer</h3>
              <p>
                {running ? "Pagelin runs and updates it for you." : "Installed, not running."}
                {card.autoOffMinutes > 0
                  ? ` Turns off after ${card.autoOffMinutes} min unused (Settings › Downloads).`
                  : ""}
              </p>
              <div className="pln-suwa-buttons">
                {connected && running && !confirming && (
                  <button type="button" className="pln-btn" disabled={!!busy} onClick={() => void card.stop()}>
                    {busy === "stop" ? "Stopping…" : "Stop server"}
                  </button>
                )}
                {managed?.installed && !confirming && (
                  <button
                    type="button"
                    className="pln-btn pln-btn-ghost"
                    disabled={!!busy}
                    onClick={() => setConfirming(true)}
                  >
                    Uninstall
                  </button>
                )}
              </div>
              {confirming && (
                <div className="pln-suwa-confirm">
                  <p>
                    This removes the managed Suwayomi server and its sources and settings from this device. Your
                    downloaded manga stay in your library. You can reinstall it any time with “Install automatically”.
                  </p>
                  <div className="pln-suwa-buttons">
                    <button type="button" className="pln-btn" onClick={() => setConfirming(false)}>
                      Cancel
                    </button>
                    <button
                      type="button"
                      className="pln-btn pln-btn-danger"
                      disabled={!!busy}
                      onClick={() => void card.remove(() => setConfirming(false))}
                    >
                      {busy === "uninstall" ? "Uninstalling…" : "Delete the server"}
                    </button>
                  </div>
                </div>
              )}
            </section>
          )}
        </>
      )}
    </ModalCard>
  );
}
