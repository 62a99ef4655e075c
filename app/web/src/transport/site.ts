// The product site this build was given. A build without one carries a placeholder under the reserved
// ".invalid" domain; then no text, link or button names it, as with any address left empty.

/** The host when it names a real site, else null. */
export function configuredHost(host: string): string | null {
  const h = host.trim().toLowerCase();
  return h && h !== "invalid" && !h.endsWith(".invalid") ? host.trim() : null;
}

export const SITE_HOST = configuredHost(__PAGELIN_SITE_HOST__);

/** The site's origin, without a trailing slash: every web-service path is appended to it. */
export const SITE_ORIGIN = __PAGELIN_SITE_ORIGIN__.replace(/\/+$/, "");

/** How the site is named in a sentence: by its host when the build has one. */
export const SITE_NAME = SITE_HOST ? `The Pagelin site (${SITE_HOST})` : "The Pagelin site";

/** Whether a failed request's sentence says the service gave no answer at all (the HTTP plugin's words). */
export const unanswered = (text: string) =>
  /^Couldn't reach \S+\.$|didn't answer in time\.$|was cut short\.$/.test(text.trim());
