// Release notes as the update dialog lists them.

export interface NoteLine {
  /** "Reader" of "Reader: pages turn faster", drawn in bold with its colon. */
  lead?: string;
  text: string;
}

/** One line per change: trimmed, without a leading "•", "-" or "*" bullet, empty lines dropped; a lead
 *  of 2 to 60 characters without a colon, then ": " and the rest, is split off. */
export function parseReleaseNotes(body: string | undefined | null): NoteLine[] {
  return (body ?? "")
    .trim()
    .split(/\r?\n/)
    .map((l) =>
      l
        .trim()
        .replace(/^[•\-*]\s*/, "")
        .trim(),
    )
    .filter((l) => l !== "")
    .map((l) => {
      const m = /^([^:]{2,60}): (.*)$/s.exec(l);
      return m ? { lead: m[1], text: m[2] } : { text: l };
    });
}
