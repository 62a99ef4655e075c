// The host's pages over a data channel: headers and chunks, pages the viewer must drop, and the host's
// buffer that keeps only the newest page for a viewer that reads slowly.
import { describe, expect, it } from "vitest";
import {
  CHUNK_BYTES,
  fitSide,
  MAX_PART_BYTES,
  PageCollector,
  pageMessages,
  PageSender,
  readHeader,
  SEND_HIGH_BYTES,
  type SendChannel,
} from "../src/together/pageFrames";

const MiB = 1024 * 1024;
const bytes = (n: number, fill: number) => new Uint8Array(n).fill(fill);
const page = { id: "abcdefgh", key: "v1#4", label: "v1", page: 4 };
const header = (parts: unknown[]) => JSON.stringify({ t: "page", id: "x", parts, key: "k", label: "v1", page: 2 });

/** Feeds messages to a collector as the channel would deliver them; answers what the last one gave. */
function deliver(c: PageCollector, messages: readonly (string | Uint8Array)[]) {
  let last = null;
  for (const m of messages) last = typeof m === "string" ? c.text(m) : c.bytes(m);
  return last;
}

describe("a page on the wire", () => {
  it("is a header naming each image's size, then the bytes in 16 KiB chunks, read back whole", () => {
    const a = bytes(CHUNK_BYTES * 2 + 5, 1);
    const b = bytes(10, 2);
    const msgs = pageMessages(page, [
      { bytes: a, w: 1400, h: 2000 },
      { bytes: b, w: 3, h: 4 },
    ]);
    expect(JSON.parse(msgs[0] as string)).toEqual({
      t: "page",
      ...page,
      parts: [
        { size: a.byteLength, w: 1400, h: 2000 },
        { size: 10, w: 3, h: 4 },
      ],
    });
    expect(msgs.slice(1).map((m) => (m as Uint8Array).byteLength)).toEqual([CHUNK_BYTES, CHUNK_BYTES, 5, 10]);
    const got = deliver(new PageCollector(), msgs);
    expect(got?.kind).toBe("page");
    if (got?.kind !== "page") return;
    expect(got.page.header.key).toBe("v1#4");
    expect(got.page.images).toEqual([a, b]);
  });

  it("reads a 'none' header as no page", () => {
    expect(new PageCollector().text('{"t":"none"}')).toEqual({ kind: "none" });
  });

  it.each([
    ["a part of 7 MiB", header([{ size: 7 * MiB, w: 1, h: 1 }])],
    ["a part of 6 MiB and a byte", header([{ size: MAX_PART_BYTES + 1, w: 1, h: 1 }])],
    ["a negative size", header([{ size: -5, w: 1, h: 1 }])],
    ["an empty part", header([{ size: 0, w: 1, h: 1 }])],
    ["a fractional size", header([{ size: 10.5, w: 1, h: 1 }])],
    ["three parts", header([1, 2, 3].map((size) => ({ size, w: 1, h: 1 })))],
    ["no parts", header([])],
    ["text that is not JSON", "{page"],
    ["an unknown kind", JSON.stringify({ t: "video", parts: [{ size: 4 }] })],
  ])("ignores a header with %s, and the bytes after it", (_, text) => {
    const c = new PageCollector();
    expect(readHeader(text)).toBeNull();
    expect(deliver(c, [text, bytes(4, 9), bytes(4, 9)])).toBeNull();
  });

  it("accepts a part of exactly 6 MiB", () => {
    expect(readHeader(header([{ size: MAX_PART_BYTES, w: 1, h: 1 }]))).not.toBeNull();
  });

  it("drops a page whose bytes run past its total, and reads the next page whole", () => {
    const c = new PageCollector();
    expect(deliver(c, [header([{ size: 8, w: 1, h: 1 }]), bytes(5, 1), bytes(5, 1)])).toBeNull();
    // The rest of the oversized page arrives without a header: ignored.
    expect(c.bytes(bytes(3, 1))).toBeNull();
    expect(deliver(c, [header([{ size: 3, w: 1, h: 1 }]), bytes(3, 7)])?.kind).toBe("page");
  });

  it("ignores bytes that come without a header", () => {
    expect(new PageCollector().bytes(bytes(16, 0))).toBeNull();
  });

  it("gives up a half-collected page when a new header arrives", () => {
    const c = new PageCollector();
    deliver(c, [header([{ size: 6, w: 1, h: 1 }]), bytes(3, 1)]);
    const got = deliver(c, [header([{ size: 4, w: 1, h: 1 }]), bytes(4, 2)]);
    expect(got?.kind === "page" && got.page.images[0].byteLength).toBe(4);
  });
});

it.each([
  [
    [4000, 3000],
    [2000, 1500],
  ],
  [
    [1000, 6000],
    [333, 2000],
  ],
  [
    [2000, 1200],
    [2000, 1200],
  ],
  [
    [640, 480],
    [640, 480],
  ],
])("scales %j so its longer side is at most 2000 px: %j", ([w, h], want) => {
  expect(fitSide(w, h)).toEqual({ w: want[0], h: want[1] });
});

class FakeChannel implements SendChannel {
  bufferedAmount = 0;
  readyState = "open";
  sent: (string | Uint8Array)[] = [];
  send(m: string | Uint8Array) {
    this.sent.push(m);
    this.bufferedAmount += typeof m === "string" ? m.length : m.byteLength;
  }
}

describe("the host's buffer for a slow viewer", () => {
  const messages = (label: string) =>
    pageMessages({ ...page, label }, [{ bytes: bytes(CHUNK_BYTES * 8, 3), w: 1, h: 1 }]);
  const labels = (sent: (string | Uint8Array)[]) =>
    sent.filter((m): m is string => typeof m === "string").map((m) => JSON.parse(m).label);

  it("keeps only the newest page while more than 2 MiB waits unsent, and sends it when drained", () => {
    const ch = new FakeChannel();
    const s = new PageSender(ch);
    s.send(messages("first"));
    ch.bufferedAmount = SEND_HIGH_BYTES + 1;
    for (const l of ["second", "third", "fourth"]) s.send(messages(l));
    expect(labels(ch.sent)).toEqual(["first"]);
    ch.bufferedAmount = 0;
    s.drained();
    expect(labels(ch.sent)).toEqual(["first", "fourth"]);
    s.drained();
    expect(labels(ch.sent)).toEqual(["first", "fourth"]);
  });

  it("holds a viewer that never reads to the buffer plus one waiting page", () => {
    const ch = new FakeChannel();
    const s = new PageSender(ch);
    for (let i = 0; i < 200; i++) s.send(messages(`p${i}`));
    expect(ch.bufferedAmount).toBeLessThanOrEqual(SEND_HIGH_BYTES + 2 * CHUNK_BYTES * 8 + 1024);
    expect(s.hasWaiting).toBe(true);
  });

  it("sends nothing on a channel that is not open", () => {
    const ch = new FakeChannel();
    ch.readyState = "closing";
    new PageSender(ch).send(messages("x"));
    expect(ch.sent).toEqual([]);
  });
});
