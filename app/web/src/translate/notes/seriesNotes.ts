// What the series notes dialog asks of the reader's translator: the glossary's edits and the series context's
// commands, all under the series text the reader translates with.
import {
  clearTranslationContext,
  learnTranslationContext,
  resolveTranslationSuggestion,
  saveTranslationContext,
  translationContext,
  type SeriesContext,
  type Suggestion,
} from "../../api/translate";
import { addGlossaryTerm, removeGlossaryTerm, type GlossaryEntry } from "../requests";
import { serverUrl, type EngineSetting } from "../settings";

export type NotesDraft = Pick<SeriesContext, "summary" | "characters" | "notes">;

export function seriesNotes(series: string, engine: EngineSetting, glossary: GlossaryEntry[], retranslate: () => void) {
  const addTerm = (from: string, to: string) => void addGlossaryTerm(series, from, to);
  return {
    addTerm,
    removeTerm: (from: string) => void removeGlossaryTerm(series, from),
    loadNotes: () => translationContext(series),
    saveNotes: async (c: NotesDraft, opts: { retranslate?: boolean } = {}) => {
      await saveTranslationContext(series, c);
      if (opts.retranslate !== false) retranslate();
    },
    learnNotes: () => learnTranslationContext(series, { url: serverUrl(engine), model: engine.model }, glossary),
    resolveSuggestion: async (s: Suggestion, accept: boolean) => {
      if (accept) addTerm(s.from, s.to === s.from ? "" : s.to);
      await resolveTranslationSuggestion(series, s.from);
    },
    forgetNotes: () => clearTranslationContext(series),
  };
}
