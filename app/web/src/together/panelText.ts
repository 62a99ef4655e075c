// The Together panel's wording that depends on the room: time read together, copy states, chat lines.
import type { ChatMessage, Member } from "./records";

/** "less than a minute", "<m> min" or "<h> h <mm> min". */
export function togetherFor(ms: number): string {
  const minutes = Math.floor(Math.max(0, ms) / 60_000);
  if (minutes < 1) return "less than a minute";
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, "0")} min`;
}

export function copyLabel(m: Member): string {
  if (!m.have) return "";
  if (m.have.state === "ready") return "Has it";
  if (m.have.state === "downloading") return `Downloading ${Math.round((m.have.progress ?? 0) * 100)}%`;
  return "Doesn't have it";
}

/** "<name> has it.", "All <n> readers have it." or "<r> of <n> have it · <who doesn't>". */
export function copySummary(members: Member[]): string {
  const known = members.filter((m) => m.have);
  if (known.length === 0) return "";
  const have = known.filter((m) => m.have!.state === "ready");
  if (members.length === 1) return have.length ? `${members[0].name || "Reader"} has it.` : "";
  if (have.length === members.length) return `All ${members.length} readers have it.`;
  const rest = members
    .filter((m) => m.have?.state !== "ready")
    .map((m) => `${m.name || "Reader"}: ${copyLabel(m) || "not yet known"}`);
  return `${have.length} of ${members.length} have it · ${rest.join(", ")}`;
}

/** The chat line as shown: system lines in words. */
export function chatLine(m: ChatMessage): string {
  if (m.system) return `${m.name || "Reader"} ${m.text === "joined" ? "joined the room" : "left the room"}`;
  return m.text;
}

const EMOJI = /^(?:\p{Extended_Pictographic}|\p{Emoji_Component}|\p{Emoji_Modifier}|\u200d|\ufe0f)$/u;

/** Counts the emoji of a message of only emoji and spaces; 0 for anything else. */
export function emojiCount(text: string): number {
  const segments = [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text)].map((s) => s.segment);
  let n = 0;
  for (const g of segments) {
    if (/^\s+$/u.test(g)) continue;
    if (![...g].every((ch) => EMOJI.test(ch)) || !/\p{Extended_Pictographic}/u.test(g)) return 0;
    n++;
  }
  return n;
}

/** A message that floats up from the button: 1 to 16 emoji and nothing else. */
export const floats = (text: string) => {
  const n = emojiCount(text);
  return n >= 1 && n <= 16;
};
