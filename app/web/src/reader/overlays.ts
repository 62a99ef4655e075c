// The reader view's overlay slot: layers a feature draws over the pages (a translation, a narrator, a
// shared reading session) without the controller knowing of them. The root lists them in the handle.
import type { ComponentType } from "react";
import type { ReaderController, ReaderState } from "./controller";
import type { ReaderSeries } from "./types";

/** What a layer is given: the controller and its state, the series, and the page the view shows. */
export interface ReaderOverlayProps {
  ctl: ReaderController;
  state: ReaderState;
  series: ReaderSeries | null;
  /** The chapter and page shown (the first of a spread), null while nothing is open. */
  position: { chapter: number; page: number } | null;
  /** Whether the top and bottom bars show, so a layer can keep clear of them. */
  barsShown: boolean;
}

export interface ReaderOverlay {
  id: string;
  Layer: ComponentType<ReaderOverlayProps>;
}

export const NO_OVERLAYS: readonly ReaderOverlay[] = [];
