// The update dialog: offer with release notes, download with progress, ready to restart, or failed.
import { useState, type KeyboardEvent } from "react";
import "./updates.css";
import { useModalDialog } from "../../controls/focusTrap";
import { plural } from "../../controls/format";
import { errorText } from "../../transport/errors";
import { platform } from "../../controls/platform";
import type { DownloadEvent } from "../../api/updater";
import { parseReleaseNotes } from "../../updates/releaseNotes";
import {
  applyDownloadEvent,
  NO_PROGRESS,
  progressLine,
  progressPercent,
  type DownloadProgress,
} from "../../updates/progress";
import {
  installUpdate,
  restartToUpdate,
  type DialogOutcome,
  type InstallResult,
  type UpdateInfo,
} from "../../updates/updates";

type Stage = "offer" | "downloading" | "ready" | "error";

export interface UpdateDialogProps {
  update: UpdateInfo;
  /** The running program's version. */
  currentVersion: string;
  onClose: (outcome: DialogOutcome) => void;
  install?: (update: UpdateInfo, onProgress: (e: DownloadEvent) => void) => Promise<InstallResult>;
  restart?: () => Promise<void>;
  windows?: boolean;
}

export function UpdateDialog({
  update,
  currentVersion,
  onClose,
  install = installUpdate,
  restart = restartToUpdate,
  windows = platform === "windows",
}: UpdateDialogProps) {
  const { titleId, dialogProps } = useModalDialog();
  const [stage, setStage] = useState<Stage>("offer");
  const [progress, setProgress] = useState<DownloadProgress>(NO_PROGRESS);
  const [error, setError] = useState("");
  const [restarting, setRestarting] = useState(false);
  const notes = parseReleaseNotes(update.body);
  const version = update.version;
  const locked = stage === "downloading" || restarting;

  const close = () => {
    if (locked) return;
    onClose(stage === "ready" ? "installed" : stage === "error" ? "failed" : "later");
  };

  const download = async () => {
    setStage("downloading");
    setProgress(NO_PROGRESS);
    const result = await install(update, (e) => setProgress((p) => applyDownloadEvent(p, e)));
    if (result.status === "installed") setStage("ready");
    else {
      setError(result.message);
      setStage("error");
    }
  };

  const restartNow = async () => {
    setRestarting(true);
    try {
      await restart();
    } catch (e) {
      setError(errorText(e));
      setStage("error");
      setRestarting(false);
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    close();
  };

  const texts: Record<Stage, { label: string; title: string; text: string }> = {
    offer: {
      label: "Update available",
      title: `Pagelin ${version} is here`,
      text: "Pagelin is in beta and we ship fixes often. Updating takes about a minute.",
    },
    downloading: {
      label: "Updating",
      title: `Installing Pagelin ${version}`,
      text: windows
        ? "When the download finishes, Pagelin closes, installs the update and opens again by itself. Your library and reading progress stay as they are."
        : "Keep Pagelin open until it's done. Your library and reading progress stay as they are.",
    },
    ready: {
      label: "Ready to restart",
      title: `Pagelin ${version} is installed`,
      text: "Restart to open the new version. If you restart later, it opens the next time you launch Pagelin.",
    },
    error: { label: "Update failed", title: "The update didn't finish", text: error || "Something went wrong." },
  };
  const t = texts[stage];
  const percent = progressPercent(progress);

  return (
    <div
      className="pln-modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div {...dialogProps} className={`pln-modal pln-update pln-update-${stage}`} onKeyDown={onKeyDown}>
        {!locked && (
          <button type="button" className="pln-update-close" aria-label="Close" title="Close" onClick={close}>
            ×
          </button>
        )}
        <div className="pln-confirm-eyebrow">{t.label}</div>
        <h2 id={titleId} className="pln-confirm-title">
          {t.title}
        </h2>
        {currentVersion !== version && (
          <div className="pln-update-versions">
            <span>v{currentVersion}</span>
            <span aria-hidden="true">→</span>
            <span className="pln-update-new">v{version}</span>
          </div>
        )}
        <p
          className={stage === "error" ? "pln-confirm-warning" : "pln-confirm-body"}
          role={stage === "error" ? "alert" : undefined}
        >
          {t.text}
        </p>
        {stage === "offer" && notes.length > 0 && (
          <div className="pln-update-notes">
            <div className="pln-update-notes-head">
              What's new · {notes.length} {plural(notes.length, "change")}
            </div>
            <ul>
              {notes.map((n, i) => (
                <li key={i}>
                  {n.lead !== undefined && <strong>{n.lead}:</strong>} {n.text}
                </li>
              ))}
            </ul>
          </div>
        )}
        {stage === "downloading" && (
          <div className="pln-update-progress">
            <div
              className={`pln-update-bar${percent === null ? " pln-update-bar-indeterminate" : ""}`}
              role="progressbar"
              aria-label="Download progress"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent ?? undefined}
            >
              <span style={percent === null ? undefined : { width: `${percent}%` }} />
            </div>
            <div className="pln-update-progress-line">{progressLine(progress, windows)}</div>
          </div>
        )}
        {stage !== "downloading" && (
          <div className="pln-confirm-buttons">
            {stage === "offer" && (
              <>
                <button type="button" className="pln-btn pln-btn-ghost" onClick={() => onClose("later")}>
                  Later
                </button>
                <button type="button" className="pln-btn pln-btn-accent" onClick={() => void download()} autoFocus>
                  Update now
                </button>
              </>
            )}
            {stage === "ready" && (
              <>
                <button
                  type="button"
                  className="pln-btn pln-btn-ghost"
                  disabled={restarting}
                  onClick={() => onClose("installed")}
                >
                  Restart later
                </button>
                <button
                  type="button"
                  className="pln-btn pln-btn-accent"
                  disabled={restarting}
                  onClick={() => void restartNow()}
                  autoFocus
                >
                  {restarting ? "Restarting…" : "Restart now"}
                </button>
              </>
            )}
            {stage === "error" && (
              <>
                <button type="button" className="pln-btn pln-btn-ghost" onClick={() => onClose("failed")}>
                  Close
                </button>
                <button type="button" className="pln-btn pln-btn-accent" onClick={() => void download()} autoFocus>
                  Try again
                </button>
              </>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
