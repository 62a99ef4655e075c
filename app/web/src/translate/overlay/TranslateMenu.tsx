// The reader's Translate menu: the language pair, the download or the model's state, the engine in use with
// a way to Settings, and the page actions (translate again, reload, the saved translations).
import { lazy, Suspense, useState } from "react";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { SOURCE_LANGUAGES, languageName, targetOptions } from "../languages";
import { OfflineDownload } from "../OfflineDownload";
import { useOfflineLanguages } from "../useOfflineLanguages";
import type { TranslateOverlay } from "./useTranslateOverlay";
import "./overlay.css";

const TranslationHistory = lazy(() => import("../history/TranslationHistory"));

interface Props {
  t: TranslateOverlay;
  /** The series' path, else its title: where "Saved" opens. */
  series: string;
  onSettings: () => void;
}

const MODEL_HELP: Record<string, string> = {
  offline: "LM Studio isn't answering. Start its server (Developer → Start server).",
  nomodel: "LM Studio has no model yet. Download one in LM Studio.",
};

export function TranslateMenu({ t, series, onSettings }: Props) {
  const { engine, source, target, offline } = t;
  const isOffline = engine.kind === "offline";
  const languages = useOfflineLanguages(source, isOffline, offline.status);
  const [saved, setSaved] = useState(false);
  const help = engine.kind === "llm" ? MODEL_HELP[t.status] : undefined;

  return (
    <div className="pln-tr-menu">
      <div className="pln-tr-pair">
        <DropdownSelect
          size="sm"
          ariaLabel="Translate from"
          value={source}
          options={SOURCE_LANGUAGES.map((c) => ({ value: c, label: languageName(c) }))}
          onChange={(v) => t.update({ source: String(v) })}
        />
        <span aria-hidden="true">→</span>
        <DropdownSelect
          size="sm"
          ariaLabel="Translate into"
          value={target}
          options={targetOptions(source, languages)}
          onChange={(v) => t.update({ target: String(v) })}
        />
      </div>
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
      <div className="pln-tr-actions">
        <button type="button" className="pln-btn pln-btn-sm" disabled={!t.translating} onClick={t.retranslate}>
          Retranslate
        </button>
        <button type="button" className="pln-btn pln-btn-sm" disabled={!t.translating} onClick={t.reload}>
          Reload
        </button>
        <button type="button" className="pln-btn pln-btn-sm" onClick={() => setSaved(true)}>
          Saved
        </button>
      </div>
      <footer className="pln-tr-footer">
        <span>{engine.kind === "llm" ? `Local model · ${engine.model || "none"}` : "Built in"}</span>
        <button type="button" className="pln-btn pln-btn-sm pln-btn-ghost" onClick={onSettings}>
          Settings
        </button>
      </footer>
      {saved && (
        <Suspense fallback={null}>
          <TranslationHistory
            initialSeries={series}
            onClose={({ changed }) => {
              setSaved(false);
              if (changed) t.reload();
            }}
          />
        </Suspense>
      )}
    </div>
  );
}
