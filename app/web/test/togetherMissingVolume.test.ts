// Asking the host for a missing volume: the host's "Send it" finding the file and the asking computer, the
// device id that goes with the request, and what the asking reader reads.
import { describe, expect, it } from "vitest";
import type { SendItem, SharePeer } from "../src/api/share";
import { pickItem, sendWant, shareId, wantText, type ShareTools } from "../src/together/missingVolume";
import type { Want } from "../src/together/records";

const item = (kind: string, label: string): SendItem => ({
  series: "Harbor Lights",
  kind,
  name: `${label}.cbz`,
  label,
  size: 10,
  path: `/lib/Harbor Lights/${label}.cbz`,
});
const items = [item("volume", "Vol. 01"), item("volume", "Vol. 03"), item("chapter", "Chapter 012")];
const peer = (id: string): SharePeer => ({
  id,
  name: id,
  platform: "linux",
  version: "1",
  addr: "10.0.0.2",
  secure: true,
  pull: false,
  last_seen: 0,
});
const want = (label: string, series = "Harbor Lights"): Want => ({
  from: "m2",
  id: "w1",
  name: "Ana",
  item: { series, label, chapter: 2 },
  device: "dev-ana",
});

function tools(over: Partial<ShareTools> & { peersByTry?: SharePeer[][] } = {}) {
  const log = { started: 0, waits: [] as number[], tries: 0, sent: [] as [string, SendItem[]][] };
  const byTry = over.peersByTry ?? [[peer("dev-ana")]];
  const t: ShareTools = {
    status: async () => ({ running: true, id: "dev-host" }),
    start: async () => (log.started++, { running: true, id: "dev-host" }),
    peers: async () => byTry[Math.min(log.tries++, byTry.length - 1)],
    seriesItems: async () => items,
    send: async (id, what) => void log.sent.push([id, what]),
    library: () => [{ title: "Harbor Lights", path: "/lib/Harbor Lights" }],
    wait: async (ms) => void log.waits.push(ms),
    ...over,
  };
  return { t, log };
}

describe("the host's Send it", () => {
  it("offers the volume whose label has the same match key to the asking device", async () => {
    const { t, log } = tools();
    expect(await sendWant(t, want("vol 01"), "Harbor Lights")).toBe("sending");
    expect(log.sent).toEqual([["dev-ana", [items[0]]]]);
  });

  it.each([
    ["Volume 3", "Vol. 03"],
    ["Ch. 12", "Chapter 012"],
  ])("picks %j by its number when no label matches: %j", async (label, picked) => {
    const { t, log } = tools();
    expect(await sendWant(t, want(label), null)).toBe("sending");
    expect(log.sent[0][1][0].label).toBe(picked);
  });

  it.each<[string, Partial<ShareTools>, Want, string | null]>([
    ["a series not in the library", { library: () => [] }, want("Vol. 01"), null],
    ["no item with that label or number", {}, want("Vol. 7"), null],
    ["a label without a number", {}, want("Extras"), null],
    ["a chapter number asked as a volume", {}, want("Vol. 12"), null],
    ["another series than the host reads", {}, want("Vol. 01"), "Other Tale"],
    ["items that cannot be listed", { seriesItems: () => Promise.reject(new Error("gone")) }, want("Vol. 01"), null],
  ])("answers missing for %s", async (_, over, w, reading) => {
    const { t, log } = tools(over);
    expect(await sendWant(t, w, reading)).toBe("missing");
    expect(log.sent).toEqual([]);
  });

  it("starts Share when it is off before looking for the peer", async () => {
    const { t, log } = tools({ status: async () => ({ running: false }) });
    expect(await sendWant(t, want("Vol. 01"), null)).toBe("sending");
    expect(log.started).toBe(1);
  });

  it("finds the asking device on the third look, 1500 ms apart", async () => {
    const { t, log } = tools({ peersByTry: [[], [peer("someone-else")], [peer("dev-ana")]] });
    expect(await sendWant(t, want("Vol. 01"), null)).toBe("sending");
    expect(log.tries).toBe(3);
    expect(log.waits).toEqual([1500, 1500]);
  });

  it("gives up as unreachable after five looks", async () => {
    const { t, log } = tools({ peersByTry: [[]] });
    expect(await sendWant(t, want("Vol. 01"), null)).toBe("unreachable");
    expect(log.tries).toBe(5);
    expect(log.waits).toEqual([1500, 1500, 1500, 1500]);
    expect(log.sent).toEqual([]);
  });

  it("answers unreachable when sending fails or Share will not start", async () => {
    const failing = tools({ send: () => Promise.reject(new Error("Couldn't reach Ana.")) });
    expect(await sendWant(failing.t, want("Vol. 01"), null)).toBe("unreachable");
    const off = tools({ status: async () => ({ running: false }), start: () => Promise.reject(new Error("no")) });
    expect(await sendWant(off.t, want("Vol. 01"), null)).toBe("unreachable");
  });
});

it("gives the asking side the device id, starting Share when off, or none", async () => {
  expect(await shareId(tools().t)).toBe("dev-host");
  const off = tools({ status: async () => ({ running: false }) });
  expect(await shareId(off.t)).toBe("dev-host");
  expect(off.log.started).toBe(1);
  expect(
    await shareId(tools({ status: async () => ({ running: false }), start: async () => ({ running: false }) }).t),
  ).toBeNull();
  expect(await shareId(tools({ status: () => Promise.reject(new Error("x")) }).t)).toBeNull();
});

it.each([
  ["asked", "Asked Kai. It comes over Pagelin Share when you're on the same Wi-Fi."],
  ["sending", "Kai is sending it. Accept it when it arrives and you'll jump to their page."],
  ["declined", "Kai can't send it right now."],
  ["unreachable", "Kai's Pagelin couldn't find this computer. Be on the same Wi-Fi, with Pagelin Share on."],
  ["missing", "Kai isn't reading a file they can send."],
  ["noshare", "Pagelin Share couldn't start here. Turn it on in Share."],
])("tells the asking reader %s", (status, text) => {
  expect(wantText(status, "Kai")).toBe(text);
});

it("prefers the same label to a number match", () => {
  const list = [item("volume", "Vol. 3"), item("volume", "Special Vol. 3")];
  expect(pickItem(list, "special vol 3")?.label).toBe("Special Vol. 3");
});
