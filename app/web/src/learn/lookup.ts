// Learn's look-ups: the arguments from the languages and the engine, one shared answer per question for the
// page's life (a failed one is asked again next time), and what each failure says to the reader.
import { learnLookup, type Lookup } from "../api/learn";
import { moduleState } from "../store/moduleState";
import { isDesktop } from "../transport/desktop";
import { languageName } from "../translate/languages";
import { readTranslateSettings, serverUrl, type EngineSetting } from "../translate/settings";
import { effectiveEngine } from "./settings";

let cache!: Map<string, Promise<Lookup>>;
moduleState(() => {
  cache = new Map();
});

/** Who answers: the model's name, "offline" or "apple". */
const answerer = (e: EngineSetting) =>
  e.kind === "llm" && e.model ? e.model : e.kind === "offline" ? "offline" : "apple";

export function lookUp(text: string, sentence: string, brief = false): Promise<Lookup> {
  if (!isDesktop) return Promise.reject(new Error("Learn needs the Pagelin app."));
  const { source, target } = readTranslateSettings();
  const engine = effectiveEngine();
  const llm = engine.kind === "llm" && engine.model ? { url: serverUrl(engine), model: engine.model } : null;
  const key = [source, target, answerer(engine), brief ? "brief" : "full", text, sentence].join("\u0001");
  const known = cache.get(key);
  if (known) return known;
  const asked = learnLookup({
    text,
    sentence,
    source,
    target,
    sourceName: languageName(source),
    targetName: languageName(target),
    llm,
    offline: !llm && engine.kind === "offline",
    brief,
  });
  cache.set(key, asked);
  asked.catch(() => cache.get(key) === asked && cache.delete(key));
  return asked;
}

const ERRORS: [string, string][] = [
  ["llmOffline", "LM Studio isn't answering. Start its server, or pick the built-in translator in the Learn menu."],
  [
    "offlineNotInstalled",
    "The built-in translator needs this language pair downloaded first — it's in the Learn menu.",
  ],
  ["llmTimeout", "The local model took too long. Try again."],
  ["notInstalled", "Apple's language pack isn't downloaded yet — download it from the reader's Translate menu."],
  [
    "unavailable",
    "Apple Translation isn't available here. Pick the built-in translator or a local model in the Learn menu.",
  ],
];

/** A look-up's or bubble translation's failure as the panel shows it. */
export function learnErrorText(error: string): string {
  return ERRORS.find(([marker]) => error.includes(marker))?.[1] ?? error;
}
