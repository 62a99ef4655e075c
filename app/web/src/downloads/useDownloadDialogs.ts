// The root's two download dialogs, opened by the views: Discover's "Download with Suwayomi" and the question
// about parts already owned that comes before it. This keeps what they show; the frame draws them.
import { useCallback, useRef, useState } from "react";
import type { MangaSummary } from "../api/suwayomi";
import { getDownloadRoot } from "../library/roots";
import { ping, redownloadNames, search, serverUrl, sources } from "../sources/suwayomi";
import { DOWNLOAD_KEYS } from "../store/keys";
import { readFlag } from "../store/storage";
import { afterAnswer, ownedCount, type DialogTools, type DownloadAsk, type DownloadAskRequest } from "./dialog";
import type { DownloadSeries, EnqueueRequest, PlanEntry } from "./model";

const dialogTools: DialogTools = {
  connected: async () => (await ping()).connected,
  sources,
  search: (id, q) => search(id, q),
  thumbnail: (m: MangaSummary) => (m.thumbnail_url ? serverUrl(m.thumbnail_url) : ""),
};

interface Question {
  ask: DownloadAsk;
  names: string[];
  resolve: (answer: { plan: PlanEntry[]; force: boolean } | null) => void;
}

/** What the two dialogs show now, and what their buttons do. */
export interface DownloadDialogsState {
  open: { series: DownloadSeries; request: DownloadAskRequest | null } | null;
  question: { ask: DownloadAsk; names: string[] } | null;
  tools: DialogTools;
  downloadRoot: () => string;
  orgDefaults: () => { format: string; nameTemplate: string | null };
  enqueue: (r: EnqueueRequest) => void;
  close: () => void;
  /** null when the user declined; else whether the owned parts come again as copies. */
  answer: (includeOwned: boolean | null) => void;
}

export interface DownloadDialogsApi {
  /** Opens "Download with Suwayomi" for a series and what is asked of it. */
  openDialog(series: DownloadSeries, request?: DownloadAskRequest | null): void;
  /** Asks about owned parts when there are any; the request left, or null when the user declined. */
  askOwned(series: DownloadSeries, ask: DownloadAsk): Promise<{ plan: PlanEntry[]; force: boolean } | null>;
  state: DownloadDialogsState;
}

export function useDownloadDialogs(
  enqueue: (r: EnqueueRequest) => string,
  orgDefaults: () => { format: string; nameTemplate: string | null },
): DownloadDialogsApi {
  const [open, setOpen] = useState<DownloadDialogsState["open"]>(null);
  const [question, setQuestion] = useState<Question | null>(null);
  const defaults = useRef(orgDefaults);
  defaults.current = orgDefaults;

  const openDialog = useCallback(
    (series: DownloadSeries, request?: DownloadAskRequest | null) => setOpen({ series, request: request ?? null }),
    [],
  );
  const askOwned = useCallback(async (series: DownloadSeries, ask: DownloadAsk) => {
    if (ownedCount(ask).owned === 0) return { plan: ask.plan, force: false };
    const { format, nameTemplate } = defaults.current();
    const owned = ask.owned.map(Number);
    const names = await redownloadNames(
      getDownloadRoot(),
      series.title ?? "",
      ask.kind === "chapters" ? owned : [],
      ask.kind === "volumes" ? owned : [],
      format,
      nameTemplate,
      readFlag(DOWNLOAD_KEYS.volumesInRoot, false),
    );
    return new Promise<{ plan: PlanEntry[]; force: boolean } | null>((resolve) =>
      setQuestion({ ask, names: names ? [...names.volumes, ...names.chapters] : [], resolve }),
    );
  }, []);

  const state: DownloadDialogsState = {
    open,
    question: question && { ask: question.ask, names: question.names },
    tools: dialogTools,
    downloadRoot: getDownloadRoot,
    orgDefaults: () => defaults.current(),
    enqueue: (r) => void enqueue(r),
    close: () => setOpen(null),
    answer: (a) => {
      if (!question) return;
      setQuestion(null);
      question.resolve(a === null ? null : afterAnswer(question.ask, a));
    },
  };
  return { openDialog, askOwned, state };
}
