// The Contribute form as data: its values, the baseline of a fix, what changed, the draft, the link lookup's
// merge, the checks before sending and the payload sent.
import type { CatalogueSeries } from "../catalog/types";
import { titleKeyOf } from "../library/titleKey";
import { CONTRIB_DRAFT_KEY } from "../store/keys";
import { str } from "../store/narrow";
import { isRecord, readJson, removeKey, writeJson } from "../store/storage";
import { chapterText, filledChapters, isOpenRange, parseChapters, type Chapter } from "./chapters";
import { cleanInput, LIMITS } from "./clean";
import { FIELD_LABELS } from "./fields";
import { numberList } from "./sources";

export type Kind = "new" | "edit";
export const STATUSES = ["Ongoing", "Completed", "Hiatus", "Cancelled"] as const;

export interface FormValues {
  title: string;
  /** One title per line. */
  altTitles: string;
  author: string;
  status: string;
  volumes: string;
  chapters: string;
  genres: string[];
  coverImage: string;
  description: string;
  /** Chapter text by volume number. */
  volumePlan: Record<string, string>;
}

export type FieldKey = keyof FormValues;
export const DETAIL_FIELDS = [
  "title",
  "altTitles",
  "author",
  "status",
  "chapters",
  "genres",
  "coverImage",
  "description",
] as const;

export interface ContribForm {
  kind: Kind;
  seriesId: string | null;
  values: FormValues;
  link: string;
  note: string;
}

export const emptyValues = (): FormValues => ({
  title: "",
  altTitles: "",
  author: "",
  status: "",
  volumes: "",
  chapters: "",
  genres: [],
  coverImage: "",
  description: "",
  volumePlan: {},
});

export const emptyForm = (kind: Kind = "new"): ContribForm => ({
  kind,
  seriesId: null,
  values: emptyValues(),
  link: "",
  note: "",
});

export const fieldLabel = (k: string) => FIELD_LABELS.find(([key]) => key === k)?.[1] ?? k;

const strings = (v: unknown) =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && !!x.trim()).map((x) => x.trim()) : [];
const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? String(Math.floor(v)) : "");

/** Plan rows as the form holds them: chapter text by volume number, empty rows left out. */
function planTexts(rows: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!Array.isArray(rows)) return out;
  for (const r of rows) {
    if (!isRecord(r) || typeof r.n !== "number" || !Number.isInteger(r.n) || r.n < 1 || !Array.isArray(r.chapters))
      continue;
    const text = chapterText(r.chapters);
    if (text) out[String(r.n)] = text;
  }
  return out;
}

/** A catalogue series (its published plan, with the overlay's edits) as the values a fix starts from. */
export function baselineOf(s: CatalogueSeries): FormValues {
  const rows = s.catalogPlan ?? s.volumePlan;
  const plan = planTexts(rows);
  const highest = Math.max(0, ...Object.keys(plan).map(Number), ...(Array.isArray(rows) ? rows.map((r) => r.n) : []));
  return {
    title: str(s.title),
    altTitles: strings(s.altTitles).join("\n"),
    author: str(s.author),
    status: str(s.status),
    volumes: count(s.vols) || count(highest),
    chapters: count(s.chaps),
    genres: strings(s.genres),
    coverImage: str(s.coverImage),
    description: str(s.description),
    volumePlan: plan,
  };
}

/** A volume's chapters as compared: the same chapters written differently are no change. */
const planKey = (text: string | undefined) => {
  const c = text ? filledChapters(text) : null;
  return c ? chapterText(c) : text && !isOpenRange(text) ? text.trim() : "";
};

export function changedVolumes(plan: Record<string, string>, base: Record<string, string>): number[] {
  const ns = new Set([...Object.keys(plan), ...Object.keys(base)].map(Number));
  return [...ns].filter((n) => planKey(plan[n]) !== planKey(base[n])).sort((a, b) => a - b);
}

const same = (k: FieldKey, a: FormValues, b: FormValues) =>
  k === "volumePlan"
    ? changedVolumes(a.volumePlan, b.volumePlan).length === 0
    : k === "genres"
      ? a.genres.join("\n").toLowerCase() === b.genres.join("\n").toLowerCase()
      : k === "altTitles"
        ? strings(a.altTitles.split("\n")).join("\n") === strings(b.altTitles.split("\n")).join("\n")
        : String(a[k]).trim() === String(b[k]).trim();

export const FIELD_ORDER = FIELD_LABELS.map(([k]) => k as FieldKey);

/** The fields whose value differs from the baseline, in the form's order. */
export const changedFields = (v: FormValues, base: FormValues): FieldKey[] =>
  FIELD_ORDER.filter((k) => !same(k, v, base));

/** The values once a fuller baseline arrives: what the user left as it was takes the new baseline's value. */
export function rebase(v: FormValues, was: FormValues, now: FormValues): FormValues {
  const out: FormValues = { ...v, volumePlan: { ...v.volumePlan } };
  for (const k of FIELD_ORDER)
    if (k !== "volumePlan" && same(k, v, was)) (out as unknown as Record<string, unknown>)[k] = now[k];
  for (const n of new Set([...Object.keys(was.volumePlan), ...Object.keys(now.volumePlan)]))
    if (planKey(v.volumePlan[n]) === planKey(was.volumePlan[n])) {
      if (now.volumePlan[n] === undefined) delete out.volumePlan[n];
      else out.volumePlan[n] = now.volumePlan[n];
    }
  return out;
}

const filledField = (v: FormValues, k: FieldKey) =>
  k === "volumePlan"
    ? Object.values(v.volumePlan).some((t) => filledChapters(t))
    : k === "genres"
      ? v.genres.length > 0
      : !!String(v[k]).trim();

/** Whether the form is worth keeping as a draft. */
export function holdsSomething(f: ContribForm, base: FormValues | null): boolean {
  if (f.kind === "new") return FIELD_ORDER.some((k) => filledField(f.values, k)) || !!f.link.trim() || !!f.note.trim();
  return !!f.seriesId && (!!f.note.trim() || (!!base && changedFields(f.values, base).length > 0));
}

// ---- drafts

export interface Draft extends ContribForm {
  at: number;
}

/** The stored draft read field by field: anything of the wrong shape reads as empty. */
export function readDraft(): Draft | null {
  const raw = readJson(CONTRIB_DRAFT_KEY);
  if (!isRecord(raw) || (raw.kind !== "new" && raw.kind !== "edit")) return null;
  const v = isRecord(raw.values) ? raw.values : {};
  const values = emptyValues();
  for (const k of [
    "title",
    "altTitles",
    "author",
    "status",
    "volumes",
    "chapters",
    "coverImage",
    "description",
  ] as const)
    values[k] = str(v[k]);
  values.genres = strings(v.genres);
  if (isRecord(v.volumePlan))
    for (const [n, t] of Object.entries(v.volumePlan))
      if (/^\d{1,4}$/.test(n) && typeof t === "string") values.volumePlan[n] = t;
  return {
    kind: raw.kind,
    seriesId: typeof raw.seriesId === "string" && raw.seriesId ? raw.seriesId : null,
    values,
    link: str(raw.link),
    note: str(raw.note),
    at: typeof raw.at === "number" ? raw.at : 0,
  };
}

/** Kept while the form holds something, removed otherwise. */
export function saveDraft(f: ContribForm, base: FormValues | null, now = Date.now()): void {
  if (holdsSomething(f, base)) writeJson(CONTRIB_DRAFT_KEY, { ...f, at: now });
  else removeKey(CONTRIB_DRAFT_KEY);
}

export const discardDraft = () => void removeKey(CONTRIB_DRAFT_KEY);

/** The draft a plain opening picks up: a new series, or a fix whose series the catalogue still holds. */
export function restorableDraft(isCatalogued: (id: string) => boolean): Draft | null {
  const d = readDraft();
  if (!d) return null;
  if (d.kind === "edit" && !(d.seriesId && isCatalogued(d.seriesId))) return null;
  return d;
}

// ---- catalogue look-ups

const keysOf = (s: CatalogueSeries) => [s.title, s.titleRomaji, ...strings(s.altTitles)].map(titleKeyOf);

/** The first 8 catalogue series whose title, romaji or other title holds the text, compared by key. */
export function searchCatalogue(list: readonly CatalogueSeries[], text: string): CatalogueSeries[] | null {
  const q = titleKeyOf(text);
  if (q.length < 2) return null;
  const out: CatalogueSeries[] = [];
  for (const s of list) {
    if (keysOf(s).some((k) => k.includes(q))) out.push(s);
    if (out.length === 8) break;
  }
  return out;
}

/** The catalogue series a new one's title or other titles (2 characters or more) already name. */
export function alreadyCatalogued(list: readonly CatalogueSeries[], v: FormValues): CatalogueSeries | null {
  const keys = new Set(
    [v.title, ...v.altTitles.split("\n")]
      .filter((t) => t.trim().length >= 2)
      .map(titleKeyOf)
      .filter(Boolean),
  );
  if (keys.size === 0) return null;
  return list.find((s) => keysOf(s).some((k) => k && keys.has(k))) ?? null;
}

/** The catalogue's genres, most used first, each in its own spelling. */
export function catalogueGenres(list: readonly CatalogueSeries[]): string[] {
  const counts = new Map<string, { name: string; n: number }>();
  for (const s of list)
    for (const g of strings(s.genres)) {
      const k = g.toLowerCase();
      const c = counts.get(k);
      if (c) c.n++;
      else counts.set(k, { name: g, n: 1 });
    }
  return [...counts.values()].sort((a, b) => b.n - a.n || a.name.localeCompare(b.name)).map((c) => c.name);
}

// ---- the link lookup

/** The lookup's fields as form values; anything of the wrong type is left out. */
export function lookupValues(fields: Record<string, unknown>): Partial<FormValues> {
  const out: Partial<FormValues> = {};
  for (const k of ["title", "author", "coverImage"] as const)
    if (str(fields[k]).trim()) out[k] = cleanInput(str(fields[k]).trim(), LIMITS[k]);
  if (str(fields.description).trim())
    out.description = cleanInput(str(fields.description).trim(), LIMITS.description, true);
  const status = STATUSES.find((s) => s.toLowerCase() === str(fields.status).trim().toLowerCase());
  if (status) out.status = status;
  const alt = strings(fields.altTitles);
  if (alt.length) out.altTitles = cleanInput(alt.join("\n"), LIMITS.altTitles, true);
  const genres = strings(fields.genres).map((g) => cleanInput(g, LIMITS.genre));
  if (genres.length) out.genres = [...new Map(genres.map((g) => [g.toLowerCase(), g])).values()];
  if (count(fields.volumes)) out.volumes = count(fields.volumes).slice(0, 5);
  if (count(fields.chapters)) out.chapters = count(fields.chapters).slice(0, 5);
  const plan = planTexts(fields.volumePlan);
  if (Object.keys(plan).length) out.volumePlan = plan;
  return out;
}

export interface Merged {
  values: FormValues;
  /** The fields the link filled or replaced, in the form's order (the plan not among them). */
  filled: FieldKey[];
  /** How many empty volumes the link's plan filled. */
  volumes: number;
}

const isEmptyField = (v: FormValues, k: FieldKey) => !filledField(v, k);

/** The link's fields into the form: its plan fills only empty volumes; a new series takes the rest only
 *  where empty; a fix takes the status, and the counts when not lower than the form's, and fills the rest. */
export function mergeLookup(v: FormValues, got: Partial<FormValues>, kind: Kind): Merged {
  const out: FormValues = { ...v, volumePlan: { ...v.volumePlan } };
  const filled: FieldKey[] = [];
  let volumes = 0;
  for (const [n, text] of Object.entries(got.volumePlan ?? {}))
    if (!filledChapters(out.volumePlan[n] ?? "")) {
      out.volumePlan[n] = text;
      volumes++;
    }
  for (const k of FIELD_ORDER) {
    if (k === "volumePlan" || got[k] === undefined) continue;
    const value = got[k]!;
    let take = isEmptyField(out, k);
    if (kind === "edit" && k === "status") take = true;
    if (kind === "edit" && (k === "volumes" || k === "chapters"))
      take = isEmptyField(out, k) || Number(value) >= Number(out[k]);
    if (!take || same(k, out, { ...out, [k]: value })) continue;
    (out as unknown as Record<string, unknown>)[k] = value;
    filled.push(k);
  }
  return { values: out, filled, volumes };
}

/** What a fix's lookup reports. */
export function mergeText(m: Merged, source: string): string {
  const parts = m.filled.map((k) => fieldLabel(k).toLowerCase());
  if (m.volumes > 0) parts.push(`chapters of ${m.volumes} ${m.volumes === 1 ? "volume" : "volumes"}`);
  if (parts.length === 0) return `${source} has nothing new for this series.`;
  return `Filled ${listWords(parts)} from ${source}. The changes are marked below.`;
}

const listWords = (w: string[]) => (w.length <= 1 ? w.join("") : `${w.slice(0, -1).join(", ")} and ${w[w.length - 1]}`);

// ---- the plan's rows and checks

/** Rows shown: the larger of the volume count and the highest volume with something written. */
export function rowCount(v: FormValues): number {
  const written = Object.entries(v.volumePlan)
    .filter(([, t]) => t.trim() && !isOpenRange(t))
    .map(([n]) => Number(n));
  return Math.min(MAX_VOLUMES, Math.max(Number(v.volumes) || 0, 0, ...written));
}

/** The most volume rows the editor draws (its count takes 3 digits). */
export const MAX_VOLUMES = 999;

export const vols = (n: number) => (n === 1 ? "volume" : "volumes");

export interface PlanCheck {
  errors: { n: number; text: string }[];
  warnings: string[];
}

const MAX_WARNINGS = 4;

/** The plan's errors (unreadable volumes, a chapter in two volumes) and its warnings. */
export function checkPlan(v: FormValues, reference: { source: string; count: number } | null): PlanCheck {
  const rows = rowCount(v);
  const errors: PlanCheck["errors"] = [];
  const owner = new Map<number, number>();
  const clashes = new Set<string>();
  const empty: number[] = [];
  const whole = new Set<number>();
  let highest = 0;
  for (let n = 1; n <= rows; n++) {
    const text = v.volumePlan[n] ?? "";
    if (!text.trim() || isOpenRange(text)) {
      empty.push(n);
      continue;
    }
    const chapters = parseChapters(text);
    if (!chapters) {
      errors.push({ n, text: `Volume ${n}: write chapters like 1-8, 8.5` });
      continue;
    }
    if (chapters.length === 0) empty.push(n);
    for (const c of chapters.map(Number)) {
      highest = Math.max(highest, c);
      if (Number.isInteger(c)) whole.add(c);
      const had = owner.get(c);
      // One sentence per pair of volumes: the first chapter they share.
      if (had !== undefined && had !== n && !clashes.has(`${had}:${n}`)) {
        clashes.add(`${had}:${n}`);
        errors.push({ n, text: `Chapter ${c} is in both volume ${had} and volume ${n}.` });
      } else if (had === undefined) owner.set(c, n);
    }
  }
  const warnings: string[] = [];
  if (reference && reference.count > 0 && rows > reference.count) {
    const k = rows - reference.count;
    warnings.push(
      `${k} more ${vols(k)} than ${reference.source} lists. Say where ${k === 1 ? "it comes" : "they come"} from in the note for the reviewer.`,
    );
  }
  const said = Number(v.chapters);
  if (said > 0 && highest > said) warnings.push(`The volumes reach chapter ${highest}, but Chapters says ${said}.`);
  const capped: string[] = [];
  const sorted = [...whole].sort((a, b) => a - b);
  for (let i = 1; i < sorted.length; i++) {
    const a = sorted[i - 1] + 1;
    const b = sorted[i] - 1;
    if (a > b) continue;
    capped.push(a === b ? `Chapter ${a} is in no volume.` : `Chapters ${a}-${b} are in no volume.`);
  }
  if (empty.length > 0)
    capped.push(
      empty.length === 1
        ? `Volume ${empty[0]} has no chapters yet.`
        : `Volumes ${numberList(empty)} have no chapters yet.`,
    );
  warnings.push(...capped.slice(0, MAX_WARNINGS));
  if (capped.length > MAX_WARNINGS) warnings.push(`…and ${capped.length - MAX_WARNINGS} more.`);
  return { errors, warnings };
}

// ---- sending

export type ErrorField = "series" | "link" | "volumes" | "volumePlan" | "title" | "changes";

export interface FormError {
  field: ErrorField;
  text: string;
}

/** The checks before sending, in their order. */
export function submitErrors(f: ContribForm, base: FormValues | null): FormError[] {
  const out: FormError[] = [];
  const plan = checkPlan(f.values, null);
  if (plan.errors.length) out.push({ field: "volumePlan", text: plan.errors[0].text });
  if (f.kind === "new") {
    const v = f.values;
    if (!f.link.trim()) out.push({ field: "link", text: "Add a link so the team can check the series." });
    const total = Number(v.volumes) || 0;
    if (total <= 0) out.push({ field: "volumes", text: "How many volumes does it have?" });
    else if (!plan.errors.length) {
      const missing: number[] = [];
      for (let n = 1; n <= total; n++) if (!filledChapters(v.volumePlan[n] ?? "")) missing.push(n);
      if (missing.length)
        out.push({
          field: "volumePlan",
          text: `Fill in the chapters of ${vols(missing.length)} ${numberList(missing)}.`,
        });
    }
    if (!v.title.trim()) out.push({ field: "title", text: "Add the series title." });
  } else if (!f.seriesId || !base) out.push({ field: "series", text: "Pick the series to fix." });
  else if (changedFields(f.values, base).length === 0)
    out.push({ field: "changes", text: "Change at least one field." });
  return out;
}

/** Which error the form scrolls to and focuses. */
export const FOCUS_ORDER: ErrorField[] = ["series", "link", "volumes", "volumePlan", "title"];

const planRow = (n: number, text: string): { n: number; chapters: Chapter[] } => ({
  n,
  chapters: filledChapters(text) ?? [],
});

function fieldPayload(v: FormValues, k: FieldKey, only?: number[]): unknown {
  switch (k) {
    case "altTitles":
      return strings(v.altTitles.split("\n"));
    case "genres":
      return strings(v.genres);
    case "volumes":
    case "chapters":
      return Number(v[k]) || null;
    case "volumePlan":
      return (only ?? Object.keys(v.volumePlan).map(Number))
        .sort((a, b) => a - b)
        .map((n) => planRow(n, v.volumePlan[n] ?? ""))
        .filter((r) => only || r.chapters.length > 0);
    default:
      return String(v[k]).trim();
  }
}

const isEmptyPayload = (x: unknown) => x === null || x === "" || (Array.isArray(x) && x.length === 0);

/** The fields sent: every non-empty one for a new series; for a fix only the changed ones, and of the plan only
 *  the volumes whose chapters changed. */
export function payloadFields(f: ContribForm, base: FormValues | null): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (f.kind === "new" || !base) {
    for (const k of FIELD_ORDER) {
      const x = fieldPayload(f.values, k);
      if (!isEmptyPayload(x)) out[k] = x;
    }
    return out;
  }
  for (const k of changedFields(f.values, base)) {
    const x = fieldPayload(
      f.values,
      k,
      k === "volumePlan" ? changedVolumes(f.values.volumePlan, base.volumePlan) : undefined,
    );
    out[k] = isEmptyPayload(x) && k !== "volumePlan" ? null : x;
  }
  return out;
}
