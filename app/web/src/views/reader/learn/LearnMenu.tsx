// The reader's Learn menu: the languages (page translation's), who explains the words, the frames, the two
// switches, the voice and its speed, the whole volume in the background, and the vocabulary.
import { ChoiceGroup } from "../../../controls/ChoiceGroup";
import { DropdownSelect } from "../../../controls/DropdownSelect";
import { Switch } from "../../../controls/Switch";
import { THIS_COMPUTER, OfflineDownload } from "../../shared/OfflineDownload";
import { LanguagePair } from "../translate/LanguagePair";
import { languageName } from "../../../translate/languages";
import { useTranslationQueue, volumeJobText } from "../../../translate/queue";
import { DEFAULT_LLM_URL, useTranslateSettings } from "../../../translate/settings";
import { useModelCheck } from "../../../translate/useModelCheck";
import { useOfflineLanguages } from "../../../translate/useOfflineLanguages";
import { useOfflineModel } from "../../../translate/useOfflineModel";
import {
  RATE_MAX,
  RATE_MIN,
  effectiveEngine,
  saveLearnSettings,
  useLearnSettings,
  type LearnEngineKind,
} from "../../../learn/settings";
import { useSpeech } from "../../../learn/speech";
import { automaticVoice, sampleSentence } from "../../../learn/voices";

interface Props {
  volumeJob: string | null;
  setWholeVolume: (on: boolean) => void;
  onVocabulary: () => void;
}

const KIND_LABEL: Record<string, string> = { apple: "Apple", offline: "built in", llm: "local model" };
const MODEL_HELP: Record<string, string> = {
  offline: "LM Studio isn't answering. Start its server (Developer → Start server).",
  nomodel: "LM Studio has no model yet. Download one in LM Studio.",
};

export function LearnMenu({ volumeJob, setWholeVolume, onVocabulary }: Props) {
  const [translate, updateTranslate] = useTranslateSettings();
  const { source, target } = translate;
  const settings = useLearnSettings();
  const engine = effectiveEngine(settings);
  const own = settings.engine;
  const offline = useOfflineModel(source, target, engine.kind === "offline");
  const languages = useOfflineLanguages(source, engine.kind === "offline", offline.status);
  const setEngine = (patch: Partial<typeof own>) => saveLearnSettings({ engine: { ...own, ...patch } });
  const check = useModelCheck(
    { kind: own.kind === "llm" ? "llm" : "offline", url: own.url, model: own.model },
    (model) => setEngine({ model }),
  );
  const speech = useSpeech(source);
  const queue = useTranslationQueue();
  const progress = volumeJobText(queue, volumeJob);
  const job = queue.jobs.find((j) => j.id === volumeJob);
  const kinds: [LearnEngineKind, string][] = [
    ["translate", `Same as Translate · ${KIND_LABEL[translate.engine.kind]}`],
    ["offline", "Built-in translator"],
    ["llm", "A local model (LM Studio)"],
  ];
  const auto = automaticVoice(speech.voices, source);
  const chooseVoice = (name: string) => {
    saveLearnSettings({ voices: { ...settings.voices, [source]: name } });
    const voice = speech.voices.find((v) => v.name === name) ?? auto;
    speech.speak(sampleSentence(source), voice);
  };

  return (
    <div className="reader-learn-menu">
      <section>
        <h4>Languages</h4>
        <LanguagePair
          source={source}
          target={target}
          offline={languages}
          labels={["The manga's language", "Your language"]}
          onChange={updateTranslate}
        />
      </section>
      <section>
        <h4>Explanations by</h4>
        <ChoiceGroup
          aria-label="Explanations by"
          options={kinds}
          value={own.kind}
          onChange={(kind) => setEngine({ kind })}
        />
        {engine.kind === "offline" && offline.status === "download" && (
          <OfflineDownload offline={offline} source={source} target={target} />
        )}
        {own.kind === "llm" && (
          <div className="reader-learn-model">
            <input
              className="pln-input"
              aria-label="Server address"
              placeholder={DEFAULT_LLM_URL}
              value={own.url === DEFAULT_LLM_URL ? "" : own.url}
              onChange={(e) => setEngine({ url: e.target.value.trim() ? e.target.value : DEFAULT_LLM_URL, model: "" })}
            />
            {check.state === "ok" ? (
              <DropdownSelect
                size="sm"
                ariaLabel="Model"
                value={own.model}
                options={check.models.map((m) => ({ value: m, label: m }))}
                onChange={(v) => setEngine({ model: String(v) })}
              />
            ) : MODEL_HELP[check.state] ? (
              <div className="pln-tr-help">
                <p className="pln-hint">{MODEL_HELP[check.state]}</p>
                <button type="button" className="pln-btn pln-btn-sm" onClick={check.checkAgain}>
                  Check again
                </button>
              </div>
            ) : (
              <p className="pln-hint">Looking for models…</p>
            )}
          </div>
        )}
        <p className="pln-hint">
          {engine.kind === "llm"
            ? "A local model explains each word: meaning, examples and notes."
            : `${engine.kind === "offline" ? "The built-in translator" : "Apple"} gives the translation; a local model also explains it, with examples.`}
        </p>
      </section>
      <section>
        <h4>Outline the bubbles</h4>
        <ChoiceGroup
          aria-label="Outline the bubbles"
          options={[
            ["always", "All bubbles"],
            ["picked", "Picked only"],
          ]}
          value={settings.outlines}
          onChange={(outlines) => saveLearnSettings({ outlines })}
        />
        <p className="pln-hint">
          {settings.outlines === "always"
            ? "A dashed frame shows every bubble you can click."
            : "Bubbles stay clean; hover one to see it, click it to look it up."}
        </p>
      </section>
      <Switch
        label="Translate the bubble when I pick it"
        checked={settings.autoTranslate}
        onChange={(autoTranslate) => saveLearnSettings({ autoTranslate })}
      />
      <Switch
        label="Mark bubbles with saved words ★"
        checked={settings.markSaved}
        onChange={(markSaved) => saveLearnSettings({ markSaved })}
      />
      <section>
        <h4>{`Voice · ${languageName(source)}`}</h4>
        {speech.voices.length ? (
          <DropdownSelect
            size="sm"
            ariaLabel="Voice"
            value={settings.voices[source] ?? ""}
            options={[
              { value: "", label: `Automatic · ${auto?.name ?? ""}` },
              ...speech.voices.map((v) => ({ value: v.name, label: `${v.name} · ${v.lang}` })),
            ]}
            onChange={(v) => chooseVoice(String(v))}
          />
        ) : (
          <p className="pln-hint">
            {`No ${languageName(source)} voice on ${THIS_COMPUTER} yet — add one in espeak-ng's voice data (the espeak-ng-data package).`}
          </p>
        )}
      </section>
      <section>
        <h4>{`Voice speed · ${settings.rate.toFixed(2)}×`}</h4>
        <div className="reader-learn-row">
          <input
            type="range"
            aria-label="Voice speed"
            min={RATE_MIN}
            max={RATE_MAX}
            step={0.05}
            value={settings.rate}
            onChange={(e) => saveLearnSettings({ rate: Number(e.target.value) })}
          />
          {speech.canSpeak && (
            <button
              type="button"
              className="pln-btn pln-btn-ghost pln-btn-sm"
              onClick={() => speech.speak(sampleSentence(source))}
            >
              Try
            </button>
          )}
        </div>
      </section>
      <Switch
        label="Translate the whole volume"
        checked={settings.wholeVolume}
        onChange={setWholeVolume}
        hint={progress || undefined}
      />
      {job && (
        <div className="reader-learn-progress" aria-hidden="true">
          <div style={{ width: `${(job.done / Math.max(1, job.total)) * 100}%` }} />
        </div>
      )}
      <button type="button" className="pln-btn pln-btn-sm" onClick={onVocabulary}>
        Vocabulary & review
      </button>
    </div>
  );
}
