// The account token other features authenticate with: the desktop's own sign-in record, else none.
import { readJson } from "../store/storage";
import { DESKTOP_AUTH_KEY } from "../store/keys";

/** The current account token, empty when signed out. Asynchronous because a hosted sign-in session, when
 *  there is one, hands its token out asynchronously. */
export async function accountToken(): Promise<string> {
  const record = readJson(DESKTOP_AUTH_KEY);
  if (!record || typeof record !== "object" || Array.isArray(record)) return "";
  const token = (record as { token?: unknown }).token;
  return typeof token === "string" ? token : "";
}
