// The speech bubbles of the pages in view, found by text recognition one page after another, then the rest
// of the volume looked at ahead once each (answers dropped: only the recogniser's own cache gains). A change
// of pages, order, language or switch stops a run at its next step; what it found stays.
import { useEffect, useRef, useState } from "react";
import { ocrPage, type OcrBox } from "../api/learn";
import { pageOf } from "../translate/requests";

export interface FinderInput {
  /** The page URLs in view. */
  pages: readonly string[];
  rtl: boolean;
  enabled: boolean;
  source: string;
  /** Every page URL of the volume (or chapter) shown. */
  book: readonly string[];
}

type Found = OcrBox[] | "failed";

const HAS_LETTER = /\p{L}/u;
const keyOf = (url: string, source: string, rtl: boolean) => `${source}|${rtl ? "rtl" : "ltr"}|${url}`;

/** The pages to look at ahead, in order: the rest of the volume after those in view, wrapping round; else
 *  twice as many pages of the same chapter as are in view. */
export function pagesAhead(pages: readonly string[], book: readonly string[]): string[] {
  if (!pages.length) return [];
  const at = book.indexOf(pages[0]);
  if (at >= 0) {
    const after = (at + pages.length) % Math.max(1, book.length);
    const round = [...book.slice(after), ...book.slice(0, after)];
    return round.filter((p) => !pages.includes(p));
  }
  const last = pageOf(pages[pages.length - 1]);
  if (!last) return [];
  const url = pages[pages.length - 1];
  return Array.from({ length: 2 * pages.length }, (_, k) => url.replace(/([?&]pg=)\d+/, `$1${last.pageIndex + k + 1}`));
}

export function useBubbleFinder({ pages, rtl, enabled, source, book }: FinderInput) {
  const [found, setFound] = useState<ReadonlyMap<string, Found>>(() => new Map());
  const known = useRef(new Map<string, Found>());
  const lookedAhead = useRef(new Set<string>());
  const pagesKey = pages.join("\n");

  useEffect(() => {
    if (!enabled) return;
    let alive = true;
    const live = () => alive;
    void (async () => {
      for (const url of pages) {
        const key = keyOf(url, source, rtl);
        if (known.current.has(key)) continue;
        const at = pageOf(url);
        let result: Found = [];
        if (!at) {
          known.current.set(key, result);
          continue;
        }
        try {
          const boxes = await ocrPage(at.path, at.chapterIndex, at.pageIndex, rtl, source);
          result = (Array.isArray(boxes) ? boxes : []).filter(
            (b) => typeof b?.text === "string" && HAS_LETTER.test(b.text),
          );
        } catch {
          result = "failed";
        }
        known.current.set(key, result);
        setFound(new Map(known.current));
        if (!live()) return;
      }
      for (const url of pagesAhead(pages, book)) {
        if (!live()) return;
        const key = keyOf(url, source, rtl);
        const at = pageOf(url);
        if (!at || known.current.has(key) || lookedAhead.current.has(key)) continue;
        lookedAhead.current.add(key);
        await ocrPage(at.path, at.chapterIndex, at.pageIndex, rtl, source).catch(() => {});
      }
    })();
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the pages in view, by value; the book only steers the look-ahead
  }, [pagesKey, rtl, source, enabled]);

  const results = pages.map((url) => (enabled ? found.get(keyOf(url, source, rtl)) : undefined));
  return {
    /** The bubbles to frame over a page; none while unknown or failed. */
    bubbles: (url: string): OcrBox[] => {
      const r = enabled ? found.get(keyOf(url, source, rtl)) : undefined;
      return Array.isArray(r) ? r : [];
    },
    waiting: enabled && results.some((r) => r === undefined),
    found: results.reduce((n, r) => n + (Array.isArray(r) ? r.length : 0), 0),
    failed: results.some((r) => r === "failed"),
  };
}
