// Text typed into the request and contribution forms, cleaned as it is typed.

const ZERO_WIDTH = new Set([0x200b, 0x200c, 0x200d, 0x2060, 0xfeff]);

/** Zero-width characters and the control characters other than tab and the line breaks, handled on their own. */
const dropped = (c: number) =>
  ZERO_WIDTH.has(c) || (c < 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d) || (c >= 0x7f && c <= 0x9f);

/** Zero-width and control characters gone, tabs as spaces, line breaks kept only in multi-line fields;
 *  then cut to `max` characters. */
export function cleanInput(text: string, max: number, multiline = false): string {
  let s = Array.from(text)
    .filter((ch) => !dropped(ch.codePointAt(0)!))
    .join("")
    .replace(/\t/g, " ");
  s = multiline ? s.replace(/\r\n?/g, "\n") : s.replace(/\r\n|[\r\n]/g, " ");
  return Array.from(s).slice(0, max).join("");
}

export const LIMITS = {
  requestTitle: 120,
  requestBody: 1000,
  title: 500,
  author: 500,
  coverImage: 500,
  altTitles: 2000,
  description: 3000,
  link: 500,
  note: 500,
  genre: 40,
  volumeChapters: 200,
  pastedList: 20000,
  reason: 300,
} as const;
