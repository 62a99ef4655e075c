// Typed wrappers of what Learn asks the back end: a page's recognised bubbles and a look-up of an expression.
import { call, desktopOnly } from "../transport/command";

/** One recognised bubble; coordinates are fractions of the page. */
export interface OcrBox {
  text: string;
  x: number;
  y: number;
  w: number;
  h: number;
  outline?: [number, number, number, number];
}

export interface Example {
  text: string;
  translation: string;
}

/** What an expression means where it was picked; `engine` says who answered ("llm" or "offline"). */
export interface Lookup {
  translation: string;
  lemma: string;
  reading: string;
  part_of_speech: string;
  definition: string;
  sentence_translation: string;
  examples: Example[];
  notes: string;
  engine: string;
}

export interface LookupRequest {
  text: string;
  sentence: string;
  source: string;
  target: string;
  sourceName: string;
  targetName: string;
  llm: { url: string; model: string } | null;
  offline: boolean;
  brief: boolean;
}

const DESKTOP_ONLY = desktopOnly("Learn needs the Pagelin app.");

export const learnLookup = (r: LookupRequest) => call<Lookup>("learn_lookup", { ...r }, DESKTOP_ONLY);

export const ocrPage = (path: string, chapterIndex: number, pageIndex: number, rtl: boolean, lang: string | null) =>
  call<OcrBox[]>("ocr_page", { path, chapterIndex, pageIndex, rtl, lang }, DESKTOP_ONLY);
