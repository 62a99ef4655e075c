// The notes dialog's working copy of the series context and its actions: loaded once on opening, edited
// locally, saved, read from the translated chapters, or forgotten. Every failure lands on the error line.
import { useEffect, useState } from "react";
import type { Character, SeriesContext, Suggestion } from "../../api/translate";
import { plural } from "../../controls/format";
import { str } from "../../store/narrow";
import { errorText } from "../../transport/errors";
import type { NotesDraft } from "./seriesNotes";

/** The translator members the dialog works through. */
export interface NotesTranslator {
  loadNotes: () => Promise<SeriesContext>;
  saveNotes: (c: NotesDraft, opts?: { retranslate?: boolean }) => Promise<void>;
  learnNotes: () => Promise<number>;
  resolveSuggestion: (s: Suggestion, accept: boolean) => Promise<void>;
  forgetNotes: () => Promise<unknown>;
}

export interface Draft extends NotesDraft {
  suggestions: Suggestion[];
  pages: number;
}

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export const draftOf = (c: Partial<SeriesContext> | null | undefined): Draft => ({
  summary: str(c?.summary),
  notes: str(c?.notes),
  characters: list<Character>(c?.characters).map((ch) => ({
    name: str(ch?.name),
    gender: str(ch?.gender),
    notes: str(ch?.notes),
  })),
  suggestions: list<Suggestion>(c?.suggestions),
  pages: list(c?.memory).length,
});

export const readResultText = (n: number) =>
  n > 0 ? `Read ${n} ${plural(n, "chapter")} into the notes.` : "Already up to date.";

export const rememberedText = (n: number) =>
  n > 0 ? `Remembers ${n} translated ${plural(n, "page")} of this series.` : "No pages translated yet.";

export function useNotesDraft(t: NotesTranslator) {
  const [draft, setDraft] = useState<Draft | null>(null);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const [confirmForget, setConfirmForget] = useState(false);
  const [reading, setReading] = useState(false);
  const [result, setResult] = useState("");

  useEffect(() => {
    let current = true;
    t.loadNotes().then(
      (c) => current && setDraft(draftOf(c)),
      (e) => current && setError(errorText(e)),
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- loaded once, on opening
  }, []);

  const edit = (patch: Partial<Draft>) => setDraft((d) => (d ? { ...d, ...patch } : d));
  const setCharacter = (i: number, patch: Partial<Character>) =>
    setDraft((d) => (d ? { ...d, characters: d.characters.map((c, k) => (k === i ? { ...c, ...patch } : c)) } : d));

  return {
    draft,
    error,
    saving,
    reading,
    result,
    confirmForget,
    setConfirmForget,
    edit,
    setCharacter,
    addCharacter: () => edit({ characters: [...(draft?.characters ?? []), { name: "", gender: "", notes: "" }] }),
    removeCharacter: (i: number) => edit({ characters: (draft?.characters ?? []).filter((_, k) => k !== i) }),
    resolve: async (s: Suggestion, accept: boolean) => {
      edit({ suggestions: (draft?.suggestions ?? []).filter((x) => x.from !== s.from) });
      try {
        await t.resolveSuggestion(s, accept);
      } catch (e) {
        setError(errorText(e));
      }
    },
    read: async () => {
      if (!draft) return;
      setResult("");
      setError("");
      setReading(true);
      try {
        await t.saveNotes(draft, { retranslate: false });
        const n = await t.learnNotes();
        setDraft(draftOf(await t.loadNotes()));
        setResult(readResultText(typeof n === "number" ? n : 0));
      } catch (e) {
        const text = errorText(e);
        setError(text.includes("llmOffline") ? "LM Studio isn't answering." : text);
      } finally {
        setReading(false);
      }
    },
    forget: async () => {
      try {
        await t.forgetNotes();
        setDraft(draftOf(null));
        setResult("");
        setConfirmForget(false);
      } catch (e) {
        setError(errorText(e));
      }
    },
    /** Saves and translates the pages in view again; true when the dialog may close. */
    save: async () => {
      if (!draft) return false;
      setSaving(true);
      try {
        await t.saveNotes(draft);
        return true;
      } catch (e) {
        setError(errorText(e));
        setSaving(false);
        return false;
      }
    },
  };
}

export type NotesState = ReturnType<typeof useNotesDraft>;
