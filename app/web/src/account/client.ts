// The web-service client every account feature uses: requests to the product site's origin through the
// shell's HTTP fetch, with the account's bearer token where one is needed.
import { deviceIdCommand } from "../api/account";
import { isRecord } from "../store/storage";
import { moduleState } from "../store/moduleState";
import { shellFetch } from "../transport/shellFetch";
import { SITE_ORIGIN } from "../transport/site";
import { accountToken } from "./token";

export { accountToken };

export const SIGN_IN_FIRST = "Sign in to continue.";

export const serviceUrl = (path: string) => SITE_ORIGIN + path;

/** The raw response of a request to a full URL. */
export const serviceFetch = (url: string, init?: RequestInit) => shellFetch(url, init);

async function tokenOrEmpty(): Promise<string> {
  try {
    return await accountToken();
  } catch {
    return "";
  }
}

/** A GET that carries the token when there is one; the caller reads the status. */
export async function getPublic(path: string): Promise<Response> {
  const token = await tokenOrEmpty();
  const headers: Record<string, string> = { accept: "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  return serviceFetch(serviceUrl(path), { method: "GET", headers });
}

/** The body's `detail` sentence, when it is JSON carrying one. */
export async function detailOf(res: Response): Promise<string | null> {
  try {
    const body: unknown = await res.json();
    return isRecord(body) && typeof body.detail === "string" && body.detail ? body.detail : null;
  } catch {
    return null;
  }
}

/** The authenticated JSON request: fails with "Sign in to continue." without a token (nothing is sent), with
 *  the answer's `detail` or "HTTP <status>" when it is not 2xx; null for 204, else the parsed body. */
export async function requestJson<T = unknown>(path: string, init: RequestInit = {}): Promise<T> {
  const token = await tokenOrEmpty();
  if (!token) throw new Error(SIGN_IN_FIRST);
  const headers = new Headers({ Authorization: `Bearer ${token}`, "Content-Type": "application/json" });
  new Headers(init.headers).forEach((value, name) => headers.set(name, value));
  const res = await serviceFetch(serviceUrl(path), { ...init, headers });
  if (!res.ok) throw new Error((await detailOf(res)) ?? `HTTP ${res.status}`);
  if (res.status === 204) return null as T;
  return (await res.json()) as T;
}

let deviceIdAnswer: Promise<string> | null;
moduleState(() => (deviceIdAnswer = null));

/** The installation's anonymous device id, asked once per page load; "" outside the shell or on any failure. */
export function deviceId(): Promise<string> {
  deviceIdAnswer ??= deviceIdCommand().catch(() => "");
  return deviceIdAnswer;
}
