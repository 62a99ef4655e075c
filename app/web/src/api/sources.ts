// The manga source server's look-ups the flows use: its sources, a search, and stopping a download.
import { call, outsideValue, send } from "../transport/command";

export const suwayomiSources = () => call<{ id: string | number }[]>("suwayomi_sources", {}, outsideValue([]));

export const suwayomiSearch = (sourceId: string, query: string) =>
  call<{ id: string | number; title: string }[]>("suwayomi_search", { sourceId, query }, outsideValue([]));

export const suwayomiCancelDownload = () => send("suwayomi_cancel_download");
