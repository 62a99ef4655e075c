// Whether this build has a product site.
import { callOr } from "../transport/command";

export interface SiteStatus {
  configured: boolean;
}

/** Where the back end can't be asked (a page outside the shell), the site counts as configured. */
export async function siteStatus(): Promise<SiteStatus> {
  const s = await callOr<unknown>("site_status", undefined, null);
  return { configured: !(s && typeof s === "object" && (s as Partial<SiteStatus>).configured === false) };
}
