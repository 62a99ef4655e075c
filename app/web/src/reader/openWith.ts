// Opening a comic archive handed to the program: only the newest request counts, the file resolves to a
// series of the library (scanned in when it is new) and the reader opens at its chapter.
import { errorText } from "./controller";
import type { OpenFileTarget } from "../api/openFiles";

export interface OpenWithDeps {
  takeOpenFiles(): Promise<string[]>;
  openFileTarget(file: string, seriesPath: string | null): Promise<OpenFileTarget>;
  library(): { id: string; path?: string }[];
  /** Scans one folder; null when it holds nothing readable. */
  rescanSeries(path: string): Promise<{ id: string; path?: string; title?: string } | null>;
  addSeries(series: { id: string; path?: string; title?: string }): void;
  /** Selects the series and asks the reader to open at the chapter once it is loaded. */
  openAt(seriesId: string, chapter: number, request: number): void;
  overlay(name: string | null): void;
  toast(message: string): void;
  alive(): boolean;
}

export const CANT_READ = "Pagelin can't read this file.";

/** The last path component, after "/" or "\". */
export const baseName = (path: string) => path.split(/[/\\]/).pop() ?? path;

/** The name the overlay shows: the base name without its last extension. */
export function displayName(path: string): string {
  const base = baseName(path);
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(0, dot) : base;
}

/** The longest series path that holds the file (equal to it, or a prefix followed by a separator). */
export function longestSeriesPath(paths: (string | undefined)[], file: string): string | null {
  let best: string | null = null;
  for (const p of paths) {
    if (!p) continue;
    const prefix = /[/\\]$/.test(p) ? p : p + (p.includes("\\") ? "\\" : "/");
    if ((file === p || file.startsWith(prefix)) && (!best || p.length > best.length)) best = p;
  }
  return best;
}

export class OpenWith {
  private request = 0;

  constructor(private deps: OpenWithDeps) {}

  /** Takes the queue and opens its last path; earlier ones are dropped. */
  drain = async (): Promise<void> => {
    let list: string[];
    try {
      list = await this.deps.takeOpenFiles();
    } catch {
      list = [];
    }
    if (!Array.isArray(list) || list.length === 0 || !this.deps.alive()) return;
    await this.open(list[list.length - 1]);
  };

  /** True while `n` is the newest request. */
  current = (n: number) => n === this.request;

  open = async (file: string): Promise<void> => {
    const d = this.deps;
    const n = ++this.request;
    d.overlay(displayName(file));
    try {
      const seriesPath = longestSeriesPath(
        d.library().map((s) => s.path),
        file,
      );
      const target = await d.openFileTarget(file, seriesPath);
      if (!this.current(n)) return;
      let found: { id: string; path?: string; title?: string } | undefined = d
        .library()
        .find((s) => s.path === target.series_path);
      if (!found) {
        const fresh = await d.rescanSeries(target.series_path);
        if (!this.current(n)) return;
        if (!fresh) throw CANT_READ;
        // A file from outside the library is what the user opened: it names the series, not its folder.
        found = { ...fresh, title: displayName(file) };
        d.addSeries(found);
      }
      d.openAt(found.id, target.chapter_index, n);
    } catch (e) {
      if (!this.current(n)) return;
      d.overlay(null);
      d.toast(`Couldn't open ${baseName(file)}: ${errorText(e)}`);
    }
  };
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/**
 * Resolves once the reader's page is drawn: when a page is expected, after its images have loaded (for at
 * most `limitMs`), then two frames so the drawing has reached the screen.
 */
export async function pagePainted(expectPage: boolean, limitMs = 2000): Promise<void> {
  const end = performance.now() + limitMs;
  while (expectPage && performance.now() < end) {
    // The long strip loads the pages below the shown one lazily: only the eager ones are waited for.
    const images = [...document.querySelectorAll<HTMLImageElement>(".pln-reader img")].filter(
      (i) => i.loading !== "lazy",
    );
    if (images.length > 0 && images.every((i) => i.complete)) break;
    await nextFrame();
  }
  await nextFrame();
  await nextFrame();
}
