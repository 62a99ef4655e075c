// The reader's Translate menu: the language pair, the download or the model's state, the engine in use with
// a way to Settings, the whole-volume switch, and the page actions (translate again, reload, the series'
// notes and saved translations).
import { Switch } from "../../../controls/Switch";
import { LanguagePair } from "./LanguagePair";
import { OfflineDownload } from "../../shared/OfflineDownload";
import { useTranslationQueue, volumeJobText } from "../../../translate/queue";
import { useOfflineLanguages } from "../../../translate/useOfflineLanguages";
import type { TranslateOverlay } from "../../../translate/overlay/useTranslateOverlay";
import "./overlay.css";

interface Props {
  t: TranslateOverlay;
  onSettings: () => void;
  /** Close the menu and open the series' notes, or its saved translations. */
  onNotes: () => void;
  onSaved: () => void;
}

const MODEL_HELP: Record<string, string> = {
  offline: "LM Studio isn't answering. Start its server (Developer → Start server).",
  nomodel: "LM Studio has no model yet. Download one in LM Studio.",
};

const ENGINE_NAME: Record<string, string> = { offline: "Built in", apple: "Apple" };

export function TranslateMenu({ t, onSettings, onNotes, onSaved }: Props) {
  const { engine, source, target, offline } = t;
  const isOffline = engine.kind === "offline";
  const languages = useOfflineLanguages(source, isOffline, offline.status);
  const queue = useTranslationQueue();
  const help = engine.kind === "llm" ? MODEL_HELP[t.status] : undefined;
  const progress = volumeJobText(queue, t.volumeJob);

  return (
    <div className="pln-tr-menu">
      <LanguagePair
        source={source}
        target={target}
        offline={languages}
        labels={["Translate from", "Translate into"]}
        onChange={t.update}
      />
      {engine.kind === "apple" && (
        <div className="pln-tr-help">
          <p className="pln-hint">Apple's translation is only on Mac.</p>
          <p className="pln-hint">
            You can translate with the built-in translator or a local model instead (Settings, below).
          </p>
        </div>
      )}
      {isOffline && offline.status === "download" && (
        <OfflineDownload offline={offline} source={source} target={target} />
      )}
      {help && (
        <div className="pln-tr-help">
          <p className="pln-hint">{help}</p>
          <button type="button" className="pln-btn pln-btn-sm" onClick={t.checkAgain}>
            Check again
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-sm pln-btn-ghost"
            onClick={() => t.update({ engine: { ...engine, kind: "offline" } })}
          >
            Or use the built-in translator — nothing else to install
          </button>
        </div>
      )}
      {t.error && (
        <p className="pln-tr-error" role="alert">
          {t.error}
        </p>
      )}
      <Switch
        label="Translate the whole volume"
        checked={t.wholeVolume}
        onChange={t.setWholeVolume}
        hint={progress || undefined}
      />
      <div className="pln-tr-actions">
        <button type="button" className="pln-btn pln-btn-sm" disabled={!t.translating} onClick={t.retranslate}>
          Retranslate
        </button>
        <button type="button" className="pln-btn pln-btn-sm" disabled={!t.translating} onClick={t.reload}>
          Reload
        </button>
        <button
          type="button"
          className="pln-btn pln-btn-sm"
          title={
            engine.kind === "llm"
              ? "This series' glossary, story and characters"
              : "This series' glossary: names and terms translated a set way"
          }
          onClick={onNotes}
        >
          Notes
        </button>
        <button
          type="button"
          className="pln-btn pln-btn-sm"
          title="This series' saved translations — read, correct or delete them"
          onClick={onSaved}
        >
          Saved
        </button>
      </div>
      <footer className="pln-tr-footer">
        <span>{engine.kind === "llm" ? `Local model · ${engine.model || "none"}` : ENGINE_NAME[engine.kind]}</span>
        <button type="button" className="pln-btn pln-btn-sm pln-btn-ghost" onClick={onSettings}>
          Settings
        </button>
      </footer>
    </div>
  );
}
