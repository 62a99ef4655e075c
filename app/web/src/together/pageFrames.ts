// How the host's pages travel over a data channel: a JSON header naming the page and the byte size of each
// image, then the images' bytes in 16 KiB chunks. The viewer collects a page against its header and drops
// what does not add up; the host keeps at most one page waiting when a viewer reads slowly.

export const CHUNK_BYTES = 16 * 1024;
export const MAX_PART_BYTES = 6 * 1024 * 1024;
/** Past this much unsent on a channel the newest page waits instead of piling up. */
export const SEND_HIGH_BYTES = 2 * 1024 * 1024;
/** The channel tells us it drained below this. */
export const SEND_LOW_BYTES = 256 * 1024;
export const MAX_SIDE_PX = 2000;

export interface PartInfo {
  size: number;
  w: number;
  h: number;
}

export interface PageHeader {
  t: "page";
  id: string;
  parts: PartInfo[];
  key: string;
  label: string;
  page: number;
}

export type StreamHeader = PageHeader | { t: "none" };

export interface EncodedImage {
  bytes: Uint8Array;
  w: number;
  h: number;
}

/** The messages that carry one page: its header, then every image's bytes cut into chunks. */
export function pageMessages(
  page: { id: string; key: string; label: string; page: number },
  images: readonly EncodedImage[],
): (string | Uint8Array)[] {
  const header: PageHeader = {
    t: "page",
    id: page.id,
    parts: images.map((i) => ({ size: i.bytes.byteLength, w: i.w, h: i.h })),
    key: page.key,
    label: page.label,
    page: page.page,
  };
  const out: (string | Uint8Array)[] = [JSON.stringify(header)];
  for (const i of images)
    for (let at = 0; at < i.bytes.byteLength; at += CHUNK_BYTES) out.push(i.bytes.subarray(at, at + CHUNK_BYTES));
  return out;
}

export const NONE_MESSAGE = JSON.stringify({ t: "none" });

/** Width and height scaled so the longer side is at most `max` pixels; never enlarged. */
export function fitSide(w: number, h: number, max = MAX_SIDE_PX): { w: number; h: number } {
  const long = Math.max(w, h);
  if (long <= max || long <= 0) return { w, h };
  const f = max / long;
  return { w: Math.max(1, Math.round(w * f)), h: Math.max(1, Math.round(h * f)) };
}

const wholeSize = (v: unknown): v is number =>
  typeof v === "number" && Number.isInteger(v) && v >= 1 && v <= MAX_PART_BYTES;

/** A header from the host, or null when it is not one: a page needs one or two parts, each of 1 byte to
 *  6 MiB. */
export function readHeader(text: string): StreamHeader | null {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  if (r.t === "none") return { t: "none" };
  if (r.t !== "page" || !Array.isArray(r.parts) || r.parts.length < 1 || r.parts.length > 2) return null;
  const parts: PartInfo[] = [];
  for (const p of r.parts as unknown[]) {
    const q = (p ?? {}) as Record<string, unknown>;
    if (!wholeSize(q.size)) return null;
    parts.push({ size: q.size, w: Number(q.w) || 0, h: Number(q.h) || 0 });
  }
  return {
    t: "page",
    id: typeof r.id === "string" ? r.id : "",
    parts,
    key: typeof r.key === "string" ? r.key : "",
    label: typeof r.label === "string" ? r.label : "",
    page: typeof r.page === "number" && Number.isInteger(r.page) && r.page >= 0 ? r.page : 0,
  };
}

export interface StreamedPage {
  header: PageHeader;
  /** One JPEG's bytes per part, in the header's order. */
  images: Uint8Array<ArrayBuffer>[];
}

export type Collected = { kind: "none" } | { kind: "page"; page: StreamedPage } | null;

/** The viewer's side: turns the channel's messages back into pages. */
export class PageCollector {
  private header: PageHeader | null = null;
  private chunks: Uint8Array[] = [];
  private got = 0;
  private total = 0;

  /** A text message: a header. "none" clears the page; a page header starts collecting its bytes; anything
   *  else is ignored and drops what was being collected. */
  text(message: string): Collected {
    const h = readHeader(message);
    this.reset();
    if (!h) return null;
    if (h.t === "none") return { kind: "none" };
    this.header = h;
    this.total = h.parts.reduce((n, p) => n + p.size, 0);
    return null;
  }

  /** A binary message: the next bytes of the page. Without a header it is ignored; a page whose bytes run
   *  past its total is dropped. */
  bytes(data: ArrayBuffer | Uint8Array): Collected {
    if (!this.header) return null;
    const chunk = data instanceof Uint8Array ? data : new Uint8Array(data);
    if (this.got + chunk.byteLength > this.total) {
      this.reset();
      return null;
    }
    this.chunks.push(chunk);
    this.got += chunk.byteLength;
    if (this.got < this.total) return null;
    const page = this.finish(this.header);
    this.reset();
    return { kind: "page", page };
  }

  private finish(header: PageHeader): StreamedPage {
    const all = new Uint8Array(this.total);
    let at = 0;
    for (const c of this.chunks) {
      all.set(c, at);
      at += c.byteLength;
    }
    let from = 0;
    const images = header.parts.map((p) => {
      const part = all.subarray(from, from + p.size);
      from += p.size;
      return part;
    });
    return { header, images };
  }

  private reset() {
    this.header = null;
    this.chunks = [];
    this.got = 0;
    this.total = 0;
  }
}

export interface SendChannel {
  readonly bufferedAmount: number;
  readonly readyState: string;
  send(data: string | Uint8Array): void;
}

/** The host's side of one viewer: sends pages whole, or keeps the newest one waiting while the channel
 *  holds more than 2 MiB unsent, so a viewer that reads slowly costs at most one page of memory. */
export class PageSender {
  private waiting: readonly (string | Uint8Array)[] | null = null;

  constructor(private channel: SendChannel) {}

  send(messages: readonly (string | Uint8Array)[]): void {
    if (this.channel.readyState !== "open") return;
    if (this.channel.bufferedAmount > SEND_HIGH_BYTES) {
      this.waiting = messages;
      return;
    }
    this.waiting = null;
    for (const m of messages) this.channel.send(m);
  }

  /** The channel drained: the waiting page goes out. */
  drained(): void {
    const w = this.waiting;
    if (w) this.send(w);
  }

  get hasWaiting(): boolean {
    return this.waiting !== null;
  }
}
