// The root's reader controller: created once for the whole run, fed the root's inputs on every render,
// listening to the window's keys.
import { createContext, useContext, useEffect, useRef, useSyncExternalStore } from "react";
import { chapterPageLandscape, readerChapters, readerPage } from "../api/pages";
import { isDesktop } from "../transport/desktop";
import { setWindowFullscreen } from "../api/window";
import { ReaderController, type ReaderDeps, type ReaderInputs, type ReaderState } from "./controller";
import type { ReaderOverlay } from "./overlays";
import type { ReaderSeries, VolumeOption } from "./types";
import { imageSrc as pageImage } from "../api/pages";

/** What the reader needs of the library model. */
export type ReaderLibrary = Pick<
  ReaderDeps,
  "recordPage" | "rememberedPage" | "resumePosition" | "seriesKey" | "followChapters"
>;

function setFullscreen(on: boolean): Promise<void> {
  if (isDesktop) return setWindowFullscreen(on);
  if (on) return document.documentElement.requestFullscreen?.() ?? Promise.resolve();
  return document.fullscreenElement ? document.exitFullscreen() : Promise.resolve();
}

/** Starts loading a page image off-screen so the web view has it when it is shown. */
function preloadImage(src: string): void {
  const img = new Image();
  img.decoding = "async";
  img.src = pageImage(src);
}

export function useReaderController(
  inputs: ReaderInputs,
  library: ReaderLibrary,
): { ctl: ReaderController; state: ReaderState } {
  const lib = useRef(library);
  lib.current = library;
  const ref = useRef<ReaderController | null>(null);
  if (!ref.current)
    ref.current = new ReaderController({
      desktop: isDesktop,
      readerPage,
      readerChapters,
      chapterPageLandscape,
      recordPage: (...a) => lib.current.recordPage(...a),
      rememberedPage: (...a) => lib.current.rememberedPage(...a),
      resumePosition: (...a) => lib.current.resumePosition(...a),
      followChapters: (...a) => lib.current.followChapters?.(...a) ?? null,
      seriesKey: (...a) => lib.current.seriesKey(...a),
      preloadImage,
      setFullscreen,
      windowHidden: () => document.hidden,
      now: () => Date.now(),
    });
  const ctl = ref.current;
  const state = useSyncExternalStore(ctl.subscribe, ctl.getState);
  useEffect(() => ctl.sync(inputs));
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => void ctl.handleKey(e);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      ctl.dispose();
    };
  }, [ctl]);
  return { ctl, state };
}

/** What the reader view receives from the root. */
export interface ReaderHandle {
  ctl: ReaderController;
  state: ReaderState;
  series: ReaderSeries | null;
  volumes: VolumeOption[];
  /** An information toast of the root. */
  notify: (message: string) => void;
  /** The features' layers over the pages. */
  overlays?: readonly ReaderOverlay[];
}

export const ReaderContext = createContext<ReaderHandle | null>(null);

export function useReader(): ReaderHandle {
  const r = useContext(ReaderContext);
  if (!r) throw new Error("useReader outside the root");
  return r;
}
