// What the Contribute form reads besides chapters: the source links it accepts, a pasted list of volumes, and
// lists of volume numbers in its messages.

const LINKS = [
  /^https:\/\/(www\.)?anilist\.co\/manga\/\d+/i,
  /^https:\/\/(www\.)?mangadex\.org\/title\/[0-9a-f-]{36}/i,
];

/** An https link to an AniList manga page or a MangaDex title page. */
export const isSourceLink = (text: string): boolean => LINKS.some((re) => re.test(text.trim()));

export const KIND_POINTS = { new: 10, edit: 3 } as const;

// "3:", "3=", "Vol. 3:", "Volume 3 =", "vol 3 " — the volume a pasted line names.
const NAMED = /^\s*(?:vol(?:ume)?\.?\s*)?(\d{1,4})\s*[:=]\s*|^\s*vol(?:ume)?\.?\s*(\d{1,4})\s+/i;

/** Each non-blank line of a pasted list as the chapters of a volume: the one it names, else the next one. */
export function pastedVolumes(text: string, first = 1): Map<number, string> {
  const out = new Map<number, string>();
  let next = first;
  for (const line of text.split(/\r?\n/)) {
    if (!line.trim()) continue;
    const m = NAMED.exec(line);
    const n = m ? Number(m[1] ?? m[2]) : next;
    out.set(n, (m ? line.slice(m[0].length) : line).trim());
    next = n + 1;
  }
  return out;
}

/** "1, 2 and 3"; more than six read as the first six "and <n> more". */
export function numberList(nums: readonly number[]): string {
  if (nums.length <= 1) return nums.join("");
  if (nums.length > 6) return `${nums.slice(0, 6).join(", ")} and ${nums.length - 6} more`;
  return `${nums.slice(0, -1).join(", ")} and ${nums[nums.length - 1]}`;
}
