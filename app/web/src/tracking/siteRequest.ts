// The request rules every site adapter shares: paced, with the site's sentences for an unreachable site, a
// busy one (which also pauses the pacer), a rejected sign-in, and any other failure.
import { shellFetch } from "../transport/shellFetch";
import { isRecord } from "../store/storage";
import type { Pacer } from "./pacer";
import { TrackerError, type SiteDate, type TrackerEntry, type TrackerMedia } from "./types";

export interface SiteRules {
  name: string;
  pacer: Pacer;
  /** The headers that carry the site's token or key: they go to the site's own origin only. */
  secretHeaders: string[];
  /** Seconds to pause after a 429: Retry-After where the site sends it (`retryAfter`), else 60. */
  retryAfter?: boolean;
  /** The site's own message in a failed answer's body. */
  messageOf: (body: Record<string, unknown>) => unknown;
  /** Statuses that mean "not signed in" (401, and 403 on some sites). */
  unauthorized?: number[];
  /** Called with it before failing with "Not signed in" when the request carried the stored credential. */
  onRejectedStored?: (token: string) => void;
  /** A body that fails although its status is a success (GraphQL's `errors`). */
  failsWith?: (body: Record<string, unknown>) => boolean;
  /** A failed body that means "not signed in" whatever its status. */
  deniedBy?: (body: Record<string, unknown>) => boolean;
}

export interface SiteCall {
  url: string;
  method?: string;
  headers?: Record<string, string>;
  body?: unknown;
  /** A form-encoded body, in place of JSON. */
  form?: Record<string, string>;
  /** The stored credential the request carried (not one being tried). */
  stored?: string;
  /** Sent outside the pacer. */
  unpaced?: boolean;
}

/** The answer's JSON body: null for 404, {} for 204 or a body that is not JSON, `{list}` for a JSON array. */
export async function siteRequest(rules: SiteRules, call: SiteCall): Promise<Record<string, unknown> | null> {
  const send = async () => {
    let res: Response;
    try {
      res = await shellFetch(
        call.url,
        {
          method: call.method ?? "GET",
          headers: {
            accept: "application/json",
            ...(call.body !== undefined ? { "content-type": "application/json" } : {}),
            ...(call.form ? { "content-type": "application/x-www-form-urlencoded" } : {}),
            ...call.headers,
          },
          body: call.form
            ? new URLSearchParams(call.form).toString()
            : call.body === undefined
              ? undefined
              : JSON.stringify(call.body),
        },
        { secretHeaders: rules.secretHeaders },
      );
    } catch {
      throw new TrackerError(`Can't reach ${rules.name}. Check your connection.`);
    }
    if (res.status === 429) {
      const after = Number(res.headers.get("retry-after"));
      rules.pacer.pause(rules.retryAfter && Number.isFinite(after) && after > 0 ? after : 60);
      throw new TrackerError(`${rules.name} is busy. Pagelin will try again in a minute.`, 429);
    }
    if ((rules.unauthorized ?? [401]).includes(res.status)) {
      if (call.stored) rules.onRejectedStored?.(call.stored);
      throw new TrackerError(`Not signed in to ${rules.name}.`, 401);
    }
    if (res.status === 404) return null;
    if (res.status === 204) return {};
    const text = await res.text().catch(() => "");
    let body: Record<string, unknown> = {};
    try {
      const parsed: unknown = JSON.parse(text);
      if (isRecord(parsed)) body = parsed;
      else if (Array.isArray(parsed)) body = { list: parsed };
    } catch {
      /* not JSON: an empty answer */
    }
    if ((!res.ok || rules.failsWith?.(body)) && rules.deniedBy?.(body)) {
      if (call.stored) rules.onRejectedStored?.(call.stored);
      throw new TrackerError(`Not signed in to ${rules.name}.`, 401);
    }
    if (!res.ok || rules.failsWith?.(body)) {
      const m = rules.messageOf(body);
      throw new TrackerError(
        typeof m === "string" && m ? m : `${rules.name} answered ${res.status}.`,
        res.ok ? 0 : res.status,
      );
    }
    return body;
  };
  return call.unpaced ? send() : rules.pacer.run(send);
}

/** "YYYY", "YYYY-MM" or "YYYY-MM-DD…" as a date with missing parts null; anything else null. */
export function siteDate(v: unknown): SiteDate | null {
  const m = typeof v === "string" ? /^(\d{4})(?:-(\d{2}))?(?:-(\d{2}))?/.exec(v) : null;
  if (!m) return null;
  return { year: Number(m[1]), month: m[2] ? Number(m[2]) : null, day: m[3] ? Number(m[3]) : null };
}

/** A date as "YYYY-MM-DD", a missing month or day as 01; no date as "". */
export function dateText(d: SiteDate | null | undefined): string {
  if (!d?.year) return "";
  const two = (n: number | null) => String(n ?? 1).padStart(2, "0");
  return `${String(d.year).padStart(4, "0")}-${two(d.month)}-${two(d.day)}`;
}

/** A positive whole number, else 0. */
export const whole = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

/** `getEntries` for the sites asked one id at a time: a 429 or 401 ends it, other failures skip the id. */
export async function entriesOneByOne(
  ids: (string | number)[],
  getEntry: (id: string | number) => Promise<{ media: TrackerMedia; entry: TrackerEntry | null }>,
): Promise<Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>> {
  const out = new Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>();
  for (const id of ids) {
    try {
      out.set(String(id), await getEntry(id));
    } catch (e) {
      if (e instanceof TrackerError && (e.status === 429 || e.status === 401)) throw e;
    }
  }
  return out;
}
