// The web service's request and contribution calls, through the account client. Authenticated contribution
// calls put one sentence on a service that is missing or down; the public calls fail with their status.
import { getPublic, requestJson } from "../account/client";
import { num } from "../store/narrow";
import { isRecord } from "../store/storage";

export const UNAVAILABLE = "Contributions aren't available right now. Try again later.";

export type RequestType = "series" | "feature" | "bug";
export type RequestStatus = "new" | "in_progress" | "completed" | "rejected";

export const REQUEST_TYPES: readonly { id: RequestType; form: string; list: string }[] = [
  { id: "series", form: "New series", list: "Series" },
  { id: "feature", form: "Feature", list: "Feature" },
  { id: "bug", form: "Bug report", list: "Bug" },
];
export const REQUEST_STATUSES: Readonly<Record<RequestStatus, string>> = {
  new: "Pending",
  in_progress: "In progress",
  completed: "Completed",
  rejected: "Declined",
};

export interface ServiceRequest {
  id: string;
  type: RequestType;
  title: string;
  body: string;
  status: RequestStatus;
  /** Epoch milliseconds; 0 when unreadable. */
  created: number;
  private: boolean;
  name?: string;
  mine?: boolean;
}

export type ContributionStatus = "pending" | "approved" | "rejected";

export interface Contribution {
  id: string;
  kind: "new" | "edit";
  status: ContributionStatus;
  points: number;
  created: number;
  seriesId: string;
  seriesTitle: string;
  fields: Record<string, unknown>;
  reason: string;
  by?: string;
  link?: string;
  note?: string;
}

export interface MyContributions {
  items: Contribution[];
  admin: boolean;
  maxPending: number;
  month: { points: number; rank: number | null };
  all: { points: number; rank: number | null };
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const idText = (v: unknown) =>
  typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : "";

/** A service time: epoch seconds below 1e12, else milliseconds, or a date text; 0 when none of them. */
export function serviceTime(v: unknown): number {
  if (typeof v === "number" && Number.isFinite(v) && v > 0) return v < 1e12 ? v * 1000 : v;
  if (typeof v === "string" && v.trim()) {
    const t = Date.parse(v);
    return Number.isFinite(t) ? t : 0;
  }
  return 0;
}

export function requestOf(raw: unknown): ServiceRequest | null {
  if (!isRecord(raw)) return null;
  const id = idText(raw.id);
  const title = text(raw.title).trim();
  if (!id || !title) return null;
  const type = REQUEST_TYPES.some((t) => t.id === raw.type) ? (raw.type as RequestType) : "feature";
  const status = (raw.status as string) in REQUEST_STATUSES ? (raw.status as RequestStatus) : "new";
  const r: ServiceRequest = {
    id,
    type,
    title,
    body: text(raw.body),
    status,
    created: serviceTime(raw.created ?? raw.created_at),
    private: raw.private === true,
  };
  if (text(raw.name)) r.name = text(raw.name);
  if (raw.mine === true) r.mine = true;
  return r;
}

const requestList = (answer: unknown): ServiceRequest[] => {
  const list = isRecord(answer) && Array.isArray(answer.requests) ? answer.requests : [];
  return list.map(requestOf).filter((r): r is ServiceRequest => r !== null);
};

export function contributionOf(raw: unknown): Contribution | null {
  if (!isRecord(raw)) return null;
  const id = idText(raw.id);
  if (!id) return null;
  const status = ["pending", "approved", "rejected"].includes(raw.status as string)
    ? (raw.status as ContributionStatus)
    : "pending";
  const c: Contribution = {
    id,
    kind: raw.kind === "edit" ? "edit" : "new",
    status,
    points: num(raw.points),
    created: serviceTime(raw.created),
    seriesId: idText(raw.series_id),
    seriesTitle: text(raw.series_title),
    fields: isRecord(raw.fields) ? raw.fields : {},
    reason: text(raw.reason),
  };
  for (const k of ["by", "link", "note"] as const) if (text(raw[k])) c[k] = text(raw[k]);
  return c;
}

const contributionList = (answer: unknown): Contribution[] => {
  const list = isRecord(answer) && Array.isArray(answer.items) ? answer.items : [];
  return list.map(contributionOf).filter((c): c is Contribution => c !== null);
};

const standing = (v: unknown) => ({
  points: isRecord(v) ? num(v.points) : 0,
  rank: isRecord(v) && num(v.rank) > 0 ? num(v.rank) : null,
});

/** An authenticated contribution call with the service's absence turned into one sentence. */
async function contrib<T = unknown>(path: string, init: RequestInit = {}): Promise<T> {
  try {
    return await requestJson<T>(path, init);
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    const absent = e instanceof SyntaxError || /^HTTP (404|405|502|503|504)$/.test(message);
    throw new Error(absent ? UNAVAILABLE : message, { cause: e });
  }
}

const post = (body: unknown): RequestInit => ({ method: "POST", body: JSON.stringify(body) });

export const myRequests = async () => requestList(await requestJson("/api/requests/mine"));
export const boardRequests = async () => requestList(await requestJson("/api/requests/all"));

export async function sendRequest(r: { type: RequestType; title: string; body: string; private: boolean }) {
  const body = r.body.trim();
  const answer = await requestJson("/api/requests", post({ ...r, title: r.title.trim(), body: body || null }));
  return requestOf(answer);
}

export const setRequestPrivacy = async (id: string, isPrivate: boolean) =>
  requestOf(await requestJson(`/api/requests/${encodeURIComponent(id)}/privacy`, post({ private: isPrivate })));

export interface Submission {
  kind: "new" | "edit";
  seriesId: string | null;
  seriesTitle: string | null;
  fields: Record<string, unknown>;
  link: string | null;
  note: string | null;
}

export const submitContribution = async (s: Submission) =>
  contributionOf(
    await contrib(
      "/api/contrib/submit",
      post({
        kind: s.kind,
        series_id: s.seriesId || null,
        series_title: s.seriesTitle || null,
        fields: s.fields,
        link: s.link || null,
        note: s.note || null,
      }),
    ),
  );

export async function lookupLink(url: string): Promise<{ source: string; fields: Record<string, unknown> }> {
  const answer = await contrib(`/api/contrib/lookup?url=${encodeURIComponent(url)}`);
  return {
    source: isRecord(answer) ? text(answer.source) : "",
    fields: isRecord(answer) && isRecord(answer.fields) ? answer.fields : {},
  };
}

export async function myContributions(): Promise<MyContributions> {
  const answer = await contrib("/api/contrib/mine");
  const a = isRecord(answer) ? answer : {};
  return {
    items: contributionList(a),
    admin: a.admin === true,
    maxPending: num(a.max_pending) > 0 ? num(a.max_pending) : 10,
    month: standing(a.month),
    all: standing(a.all),
  };
}

export const withdrawContribution = (id: string) =>
  contrib(`/api/contrib/item/${encodeURIComponent(id)}`, { method: "DELETE" });

export const reviewQueue = async () => contributionList(await contrib("/api/contrib/queue"));

export const reviewContribution = (
  id: string,
  review: { action: "approve" | "reject"; reason: string | null; fields?: Record<string, unknown> },
) => contrib(`/api/contrib/item/${encodeURIComponent(id)}/review`, post(review));

export interface LeaderRow {
  name: string;
  imageUrl: string;
  points: number;
  added: number;
  edits: number;
  rank: number;
  hasProfile: boolean;
}

export async function leaderboard(period: "all" | "month", by?: "new" | "edits"): Promise<LeaderRow[]> {
  const res = await getPublic(`/api/contrib/leaderboard?period=${period}${by ? `&by=${by}` : ""}`);
  if (!res.ok) throw new Error(`http ${res.status}`);
  const answer: unknown = await res.json();
  const rows = isRecord(answer) && Array.isArray(answer.rows) ? answer.rows : [];
  return rows.filter(isRecord).map((r) => ({
    name: text(r.name),
    imageUrl: text(r.image_url),
    points: num(r.points),
    added: num(r.new),
    edits: num(r.edits),
    rank: num(r.rank),
    hasProfile: r.has_profile === true,
  }));
}
