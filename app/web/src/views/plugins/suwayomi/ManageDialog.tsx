// "Manage Suwayomi": the server's state and actions, its sources or the steps to a first one, the connection,
// how it all works, and the server on this computer.
import { useId, useState } from "react";
import { ModalCard } from "../../../controls/ModalCard";
import { SERVER_BASE_URL } from "../../../sources/suwayomi";
import { PHASE_BADGE, progressPercent, type CardProgress } from "./cardModel";
import { DISCORD_INVITE, LINKS, serverPage } from "./links";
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

const Note = ({ note }: { note: { ok: boolean; text: string } | null }) =>
  note ? <p className={`pln-suwa-note ${note.ok ? "pln-suwa-ok" : "pln-suwa-bad"}`}>{note.text}</p> : null;

/** A connection field, its label tied to it by id so every assistive technology reads the label. */
function ConnectionField({
  label,
  onChange,
  ...input
}: {
  label: string;
  value: string;
  type?: string;
  placeholder?: string;
  title?: string;
  onChange: (value: string) => void;
  onBlur: () => void;
}) {
  const id = useId();
  return (
    <div className="pln-suwa-field">
      <label htmlFor={id}>{label}</label>
      <input id={id} autoComplete="off" {...input} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

function FirstSource({ card }: { card: SuwayomiCardState & { open: (url: string) => void } }) {
  const { busy } = card;
  return (
    <section className="pln-suwa-first">
      <h3>Almost there — add a source</h3>
      <div className="pln-suwa-step">
        <h4 title="Suwayomi installs sources only from repositories you add yourself inside it; Pagelin can't add one for you.">
          1. Add an extension repository in Suwayomi
        </h4>
        <p>
          In Suwayomi open Browse → Extension → Settings → Extension Repositories → Add repository, then install an
          English source from its Extensions page.
        </p>
        <div className="pln-suwa-buttons">
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => card.open(LINKS.guide)}>
            Guide: repositories &amp; sources ↗
          </button>
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => card.open(LINKS.repository)}>
            Suwayomi on GitHub ↗
          </button>
        </div>
      </div>
      <div className="pln-suwa-step">
        <h4 title="Once a repository exists, Pagelin installs Weeb Central in one click.">
          2. Install Weeb Central from here
        </h4>
        <div className="pln-suwa-buttons">
          <button type="button" className="pln-btn" disabled={!!busy} onClick={() => void card.firstSource()}>
            {busy === "source" ? "Installing…" : "Install Weeb Central"}
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-ghost"
            disabled={!!busy}
            onClick={() => void card.checkAgain()}
          >
            {busy === "recheck" ? "Checking…" : "I added a repository — check again"}
          </button>
        </div>
      </div>
      <Note note={card.sourceNote} />
    </section>
  );
}

const HELP_STEPS: [string, string][] = [
  ["Install & start the server", "Pagelin downloads Suwayomi once and runs it in the background while you need it."],
  ["Add a source", "Sources come from extension repositories you add in Suwayomi; each source is one site."],
  [
    "Cloudflare-protected sources",
    "Some sites check for a browser first; Suwayomi can't always pass that, so try another source when one fails.",
  ],
  ["Download speed lives in the source", "Each source decides how fast it answers; Pagelin can't make it faster."],
];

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
  const [details, setDetails] = useState(false);
  const [help, setHelp] = useState(false);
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

          <details className="pln-suwa-fold" open={details} onToggle={(e) => setDetails(e.currentTarget.open)}>
            <summary>Connection details</summary>
            <ConnectionField
              label="Server URL (optional)"
              value={connection.url}
              placeholder={SERVER_BASE_URL}
              title={`Leave it at ${SERVER_BASE_URL} for the managed server. Point it elsewhere to connect to a Suwayomi running in Docker or on another machine.`}
              onChange={(url) => card.editConnection({ url })}
              onBlur={card.saveEdited}
            />
            <ConnectionField
              label="Username (optional)"
              value={connection.username}
              onChange={(username) => card.editConnection({ username })}
              onBlur={card.saveEdited}
            />
            <ConnectionField
              label="Password (optional)"
              type="password"
              value={connection.password}
              onChange={(password) => card.editConnection({ password })}
              onBlur={card.saveEdited}
            />
          </details>

          <details className="pln-suwa-fold" open={help} onToggle={(e) => setHelp(e.currentTarget.open)}>
            <summary>How Suwayomi works &amp; how to set it up</summary>
            <p>
              Suwayomi is a manga server of its own. Its sources fetch the chapters; Pagelin asks it for series and
              downloads them into your library.
            </p>
            <ol className="pln-suwa-steps">
              {HELP_STEPS.map(([title, text]) => (
                <li key={title}>
                  <strong>{title}</strong> — {text}
                </li>
              ))}
            </ol>
            <div className="pln-suwa-buttons">
              <button type="button" className="pln-btn pln-btn-ghost" onClick={() => card.open(LINKS.guide)}>
                Mihon: repositories &amp; sources ↗
              </button>
              <button type="button" className="pln-btn pln-btn-ghost" onClick={() => card.open(LINKS.repository)}>
                Suwayomi on GitHub ↗
              </button>
              {DISCORD_INVITE && (
                <button type="button" className="pln-btn pln-btn-ghost" onClick={() => card.open(DISCORD_INVITE)}>
                  Join the Pagelin Discord ↗
                </button>
              )}
            </div>
          </details>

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
