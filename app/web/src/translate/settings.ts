// The translation settings kept in local storage: the engine, the language pair and whether the reader
// offers translation. Every change is stored at once and announced to the other mounted readers of them.
import { isMac } from "../controls/platform";
import { TRANSLATE_KEYS, TRANSLATE_PLUGIN_KEY } from "../store/keys";
import { isRecord, readFlag, readJson, readText, writeFlag, writeJson, writeText } from "../store/storage";
import { emitWindowEvent, useStoredSettings } from "../transport/windowEvents";

/** "apple": the system translator (Mac only); "offline": the built-in translator; "llm": a local model. */
export type EngineKind = "apple" | "offline" | "llm";

export interface EngineSetting {
  kind: EngineKind;
  url: string;
  model: string;
}

export interface TranslateSettings {
  engine: EngineSetting;
  source: string;
  target: string;
  /** The reader's Translate button. */
  inReader: boolean;
}

export const DEFAULT_LLM_URL = "http://127.0.0.1:1234";
export const TRANSLATE_CHANGED = "pagelin:translate-changed";
/** Announced whenever the Translate or the Learn plug-in is switched. */
export const PLUGINS_CHANGED = "pagelin:plugins-changed";

/** The engines this system offers, in the order "Translate with" lists them. */
export const ENGINE_KINDS: readonly EngineKind[] = isMac ? ["apple", "offline", "llm"] : ["offline", "llm"];
export const defaultEngine = (): EngineSetting => ({ kind: ENGINE_KINDS[0], url: DEFAULT_LLM_URL, model: "" });

/** "Local model", "Built in", and "Apple" for any other engine a saved page names. */
export const engineLabel = (engine: string) =>
  engine === "llm" ? "Local model" : engine === "offline" ? "Built in" : "Apple";

const KINDS: readonly string[] = ["apple", "offline", "llm"];

/** The stored record over the default; a field of the wrong type keeps the default's. A stored "apple" stays
 *  (a settings copy from a Mac): the reader says it is only on Mac, and nothing is asked of it. */
export function readEngine(): EngineSetting {
  const engine = defaultEngine();
  const stored = readJson(TRANSLATE_KEYS.engine);
  if (!isRecord(stored)) return engine;
  if (KINDS.includes(stored.kind as string)) engine.kind = stored.kind as EngineKind;
  if (typeof stored.url === "string") engine.url = stored.url;
  if (typeof stored.model === "string") engine.model = stored.model;
  return engine;
}

/** The server address to call: the stored one, or the default when it is blank. */
export const serverUrl = (engine: Pick<EngineSetting, "url">) => (engine.url.trim() ? engine.url : DEFAULT_LLM_URL);

const code = (key: string, fallback: string) => readText(key)?.trim() || fallback;

export const readTranslateSettings = (): TranslateSettings => ({
  engine: readEngine(),
  source: code(TRANSLATE_KEYS.source, "en"),
  target: code(TRANSLATE_KEYS.target, "es"),
  inReader: readFlag(TRANSLATE_PLUGIN_KEY, true),
});

export function updateTranslateSettings(patch: Partial<TranslateSettings>): TranslateSettings {
  if (patch.engine) writeJson(TRANSLATE_KEYS.engine, patch.engine);
  if (patch.source !== undefined) writeText(TRANSLATE_KEYS.source, patch.source);
  if (patch.target !== undefined) writeText(TRANSLATE_KEYS.target, patch.target);
  if (patch.inReader !== undefined) writeFlag(TRANSLATE_PLUGIN_KEY, patch.inReader);
  emitWindowEvent(TRANSLATE_CHANGED);
  if (patch.inReader !== undefined) emitWindowEvent(PLUGINS_CHANGED);
  return readTranslateSettings();
}

export const useTranslateSettings = () =>
  useStoredSettings(readTranslateSettings, updateTranslateSettings, TRANSLATE_CHANGED);
