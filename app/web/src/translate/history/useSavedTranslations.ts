// The saved-translations view's state: the series list, the chosen series' chapters, what is expanded,
// the search, the delete confirmation, the error line and whether a correction was saved.
import { startTransition, useCallback, useEffect, useRef, useState } from "react";
import {
  clearTranslationHistory,
  editSavedTranslation,
  translationHistoryDetail,
  translationHistoryList,
  type HistoryChapter,
  type HistorySeries,
  type SavedPage,
} from "../../api/translate";
import { errorText } from "../../transport/errors";
import { samePage, sameSeries, sortChapters, sourceOf } from "./historyText";

export function useSavedTranslations(initialSeries: string) {
  const [list, setList] = useState<HistorySeries[] | null>(null);
  const [selected, setSelected] = useState(initialSeries);
  const [chapters, setChapters] = useState<HistoryChapter[] | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [search, setSearch] = useState("");
  // The series whose deletion awaits its confirmation: choosing another series drops the question.
  const [confirmingFor, setConfirmingFor] = useState("");
  const confirming = !!selected && confirmingFor === selected;
  const setConfirming = useCallback((on: boolean) => setConfirmingFor(on ? selectedNow.current : ""), []);
  const [error, setError] = useState("");
  const changed = useRef(false);
  const selectedNow = useRef(selected);
  selectedNow.current = selected;
  const listNow = useRef(list);
  listNow.current = list;

  useEffect(() => {
    let current = true;
    translationHistoryList().then(
      (found) => {
        if (!current) return;
        const series = Array.isArray(found) ? found : [];
        setList(series);
        const wanted = selectedNow.current;
        const match = wanted ? series.find((s) => sameSeries(s.series, wanted)) : undefined;
        setSelected((match ?? series[0])?.series ?? "");
      },
      (e) => current && setError(errorText(e)),
    );
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    setChapters(null);
    setExpanded(new Set());
    if (!selected) return;
    let current = true;
    translationHistoryDetail(selected).then(
      (found) => {
        if (!current) return;
        const sorted = sortChapters(Array.isArray(found) ? found : []);
        // A chapter of hundreds of cards renders in slices, so the dialog keeps answering meanwhile.
        startTransition(() => {
          setChapters(sorted);
          if (sorted.length === 1) setExpanded(new Set([sorted[0].chapter]));
        });
      },
      (e) => current && setError(errorText(e)),
    );
    return () => {
      current = false;
    };
  }, [selected]);

  const toggle = useCallback((chapter: string) => {
    startTransition(() =>
      setExpanded((was) => {
        const next = new Set(was);
        if (!next.delete(chapter)) next.add(chapter);
        return next;
      }),
    );
  }, []);

  const deleteSeries = useCallback(async () => {
    const series = selectedNow.current;
    try {
      await clearTranslationHistory(series);
    } catch (e) {
      setError(errorText(e));
      return;
    }
    setConfirmingFor("");
    const rest = (listNow.current ?? []).filter((s) => s.series !== series);
    setList(rest);
    setSelected(rest[0]?.series ?? "");
  }, []);

  /** Saves one bubble's text (null takes the correction back); false when it failed. */
  const save = useCallback(async (chapter: string, page: SavedPage, index: number, text: string | null) => {
    const series = selectedNow.current;
    let saved: SavedPage;
    try {
      saved = await editSavedTranslation({
        series,
        chapter,
        page: page.page,
        source: sourceOf(page),
        target: page.target,
        engine: page.engine,
        index,
        text,
      });
    } catch (e) {
      setError(errorText(e));
      return false;
    }
    changed.current = true;
    setError("");
    if (selectedNow.current === series)
      setChapters((was) =>
        (was ?? []).map((c) =>
          c.chapter !== chapter ? c : { ...c, pages: c.pages.map((p) => (samePage(p, saved) ? saved : p)) },
        ),
      );
    return true;
  }, []);

  return {
    list,
    selected,
    select: setSelected,
    series: list?.find((s) => s.series === selected) ?? null,
    chapters,
    expanded,
    toggle,
    search,
    setSearch,
    confirming,
    setConfirming,
    error,
    deleteSeries,
    save,
    changed: () => changed.current,
  };
}
