// Texts of the series panel: the description as the catalogue cut it, and download sizes.
import type { CatalogueSeries } from "../catalog/types";

export const CUT_AT = 695;
const CLOSED = /(?:[.!?…"'”’»)\]]|\.\.\.)\s*$/u;

/** A long description that does not end in a closing mark was cut by the catalogue: it ends at its last
 *  complete sentence plus " …" when that keeps more than 60 % of it, else at its last whole word plus "…". */
export function cutDescription(text: string): string {
  const t = text.trimEnd();
  if (t.length < CUT_AT || CLOSED.test(t)) return t;
  let end = -1;
  for (const m of t.matchAll(/[.!?…](?=\s)/gu)) end = m.index + 1;
  if (end > 0.6 * t.length) return `${t.slice(0, end)} …`;
  const space = t.search(/\s\S*$/u);
  return `${(space > 0 ? t.slice(0, space) : t).trimEnd()}…`;
}

/** A size in KB, MB or GB with one decimal. */
export function sizeText(bytes: number): string {
  if (bytes >= 1024 ** 3) return `${(bytes / 1024 ** 3).toFixed(1)} GB`;
  if (bytes >= 1024 ** 2) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024).toFixed(1)} KB`;
}

/** The catalogue's estimate for the whole series, else the sum of its volumes' sizes; 0 when unknown. */
export function downloadSize(s: CatalogueSeries): number {
  const whole = s.downloadSizeBytes;
  if (typeof whole === "number" && Number.isFinite(whole) && whole > 0) return whole;
  const plan = Array.isArray(s.volumePlan) ? s.volumePlan : [];
  return plan.reduce(
    (sum, v) =>
      sum + (typeof v?.sizeBytes === "number" && Number.isFinite(v.sizeBytes) && v.sizeBytes > 0 ? v.sizeBytes : 0),
    0,
  );
}

/** A volume or chapter number as labels show it: at least two digits for volumes. */
export const volLabel = (n: number) => (Number.isInteger(n) && n >= 0 && n < 10 ? `0${n}` : String(n));

const GIB = 1024 ** 3;
export const MASS_WARNING =
  "Suwayomi isn't a mass downloader. Each download hits the source site directly, and sources rate-limit or ban IPs that pull too much at once. Grab what you'll read, spread big series over time, and turn on “Space out downloads” in Settings. Tip: use “Choose volumes” to grab a few at a time.";

/** The whole-series confirmation's texts. */
export function wholeSeriesTexts(title: string, volumes: number, bytes: number, format: string) {
  const facts = [
    volumes > 0 ? `${volumes} volume${volumes === 1 ? "" : "s"}` : "",
    bytes > 0 ? `≈${sizeText(bytes)}` : "",
  ]
    .filter(Boolean)
    .join(" · ");
  return {
    eyebrow: "Download whole series",
    title: title ? `Download every volume of ${title}?` : "Download every volume of this series?",
    body: `${facts ? `${facts}. ` : ""}All volumes will be downloaded, organized into volumes, and compressed to .${format} in your library.`,
    warning: volumes >= 10 || bytes >= GIB ? MASS_WARNING : undefined,
    okLabel: "Download all",
    cancelLabel: "Cancel",
  };
}
