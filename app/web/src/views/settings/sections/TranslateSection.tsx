// Settings "Translate": whether the reader offers translation, the engine with its own rows, the language
// pair, and the saved translations.
import { ChoiceGroup } from "../../../controls/ChoiceGroup";
import { DropdownSelect } from "../../../controls/DropdownSelect";
import { Switch } from "../../../controls/Switch";
import { languageName, SOURCE_LANGUAGES, targetOptions } from "../../../translate/languages";
import { THIS_COMPUTER } from "../../shared/OfflineDownload";
import { ENGINE_KINDS, engineLabel, useTranslateSettings, type EngineKind } from "../../../translate/settings";
import { useOfflineLanguages } from "../../../translate/useOfflineLanguages";
import { useOfflineModel } from "../../../translate/useOfflineModel";
import { Section, SettingRow } from "../Section";
import { LocalModelRows } from "./LocalModelRows";
import { OfflineRows } from "./OfflineRows";
import { SavedTranslationsRow } from "./SavedTranslationsRow";
import "./translate.css";

const ENGINES = ENGINE_KINDS.map((kind) => [kind, engineLabel(kind)] as const);

const ENGINE_HINTS: Partial<Record<EngineKind, string>> = {
  offline: `Pagelin's own translator (Firefox Translations' models), on ${THIS_COMPUTER}: offline, private, nothing else to install — a fraction of a second a page. Each language pair is a one-time download of 15–60 MB. It translates each sentence on its own.`,
  llm: "A model you run yourself in LM Studio, offline and private. It reads each page with the series' story, characters and the pages before it, and learns them as you read — better translations, a few seconds a page.",
};

const TARGET_NOTE = "The default; the reader's Translate menu changes it too.";

export function TranslateSection() {
  const [settings, update] = useTranslateSettings();
  const { engine, source, target } = settings;
  const offlineKind = engine.kind === "offline";
  const offline = useOfflineModel(source, target, offlineKind);
  const languages = useOfflineLanguages(source, offlineKind, offline.status);
  const targets = targetOptions(source, languages);

  return (
    <Section
      id="translate"
      title="Translate"
      hint="Your language inside the speech bubbles, translated on this computer."
    >
      <Switch
        label="Translate in the reader"
        hint="Adds the Translate button (T) to the reader's top bar: your language inside every speech bubble."
        checked={settings.inReader}
        onChange={(inReader) => update({ inReader })}
      />
      <SettingRow label="Translate with" note={ENGINE_HINTS[engine.kind]}>
        <ChoiceGroup
          aria-label="Translate with"
          options={ENGINES}
          value={engine.kind}
          onChange={(kind) => update({ engine: { ...engine, kind } })}
        />
      </SettingRow>
      {offlineKind && <OfflineRows offline={offline} source={source} target={target} />}
      {engine.kind === "llm" && (
        <LocalModelRows engine={engine} setEngine={(patch) => update({ engine: { ...engine, ...patch } })} />
      )}
      <SettingRow
        label="Translate from"
        note="The language the pages are lettered in — English unless you pick another. Japanese and Chinese are read best when lettered horizontally (manhua, webtoons); vertical text is often missed."
      >
        <DropdownSelect
          ariaLabel="Translate from"
          align="right"
          value={source}
          options={SOURCE_LANGUAGES.map((c) => ({ value: c, label: languageName(c) }))}
          onChange={(v) => update({ source: String(v) })}
        />
      </SettingRow>
      <SettingRow
        label="Translate into"
        note={
          languages.length > 0
            ? `${TARGET_NOTE} Languages marked ↓ are a one-time download, offered here and in the reader.`
            : TARGET_NOTE
        }
      >
        <DropdownSelect
          ariaLabel="Translate into"
          align="right"
          value={target}
          options={targets}
          onChange={(v) => update({ target: String(v) })}
        />
      </SettingRow>
      <SavedTranslationsRow />
    </Section>
  );
}
