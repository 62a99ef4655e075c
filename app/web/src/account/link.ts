// The desktop link: a short code the user approves on the product site while signed in there, after which
// the desktop's polls receive its bearer token.
import { isRecord } from "../store/storage";
import { SITE_ORIGIN } from "../transport/site";
import { detailOf, serviceFetch, serviceUrl } from "./client";
import { accountUserOf, type AccountUser } from "./auth";

export interface DesktopLink {
  code: string;
  secret: string;
}

export type PollAnswer =
  { status: "approved"; token: string; user: AccountUser } | { status: string; [field: string]: unknown };

const post = (path: string, body?: unknown) =>
  serviceFetch(serviceUrl(path), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });

export async function startDesktopLink(): Promise<DesktopLink> {
  const res = await post("/api/desktop/start");
  if (!res.ok) throw new Error(`Could not create desktop link code (${res.status})`);
  const body: unknown = await res.json();
  const code = isRecord(body) && typeof body.code === "string" ? body.code : "";
  const secret = isRecord(body) && typeof body.secret === "string" ? body.secret : "";
  return { code, secret };
}

/** One poll. An "approved" answer comes back only with a token and a user; storing them is the caller's. */
export async function pollDesktopLink(link: DesktopLink): Promise<PollAnswer> {
  if (!link.code || !link.secret) throw new Error("Missing desktop link code.");
  const res = await post("/api/desktop/poll", { code: link.code, secret: link.secret });
  if (!res.ok) throw new Error((await detailOf(res)) ?? `Desktop link failed (${res.status})`);
  const body: unknown = await res.json();
  if (!isRecord(body) || typeof body.status !== "string") return { status: "" };
  if (body.status !== "approved") return body as PollAnswer;
  const user = accountUserOf(body.user);
  const token = typeof body.token === "string" ? body.token : "";
  // Approved without what approval brings is no approval: polling goes on.
  if (!user || !token) return { status: "" };
  return { status: "approved", token, user };
}

/** The product site's approval page: with the code, or at its sign-up form without one. */
export function approvalPageUrl(code: string | null): string {
  const page = `${SITE_ORIGIN}/desktop-login.html`;
  return code === null ? `${page}?signup=1` : `${page}?code=${encodeURIComponent(code)}`;
}
