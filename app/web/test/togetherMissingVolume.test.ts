// The host's "Send it" for a room's request, over the desktop shell's Share commands: the file the label
// names, Share started when off, the asking device looked for five times, and what the asking reader reads.
import { beforeEach, describe, expect, it } from "vitest";
import type { SendItem, SharePeer } from "../src/api/share";
import type { LibrarySeries } from "../src/library/types";
import type { RoomDeps } from "../src/share/room";
import { roomDeviceId, sendRoomWant, wantText } from "../src/together/missingVolume";
import type { Want } from "../src/together/records";
import { bridge } from "./fakeBridge";

const item = (kind: string, label: string): SendItem => ({
  series: "Harbor Lights",
  kind,
  name: `${label}.cbz`,
  label,
  size: 10,
  path: `/lib/Harbor Lights/${label}.cbz`,
});
const items = [item("volume", "Vol. 01"), item("volume", "Vol. 03"), item("chapter", "Chapter 012")];
const peer = (id: string) => ({ id, name: id, platform: "linux", addr: "10.0.0.2" }) as SharePeer;
const want = (label: string, series = "Harbor Lights"): Want => ({
  from: "m2",
  id: "w1",
  name: "Ana",
  item: { series, label, chapter: 2 },
  device: "dev-ana",
});

let waits: number[];
let deps: RoomDeps;
/** The peers Share lists on each look, the last one repeated. */
function peersByLook(looks: SharePeer[][]) {
  let n = 0;
  bridge.on("share_peers", () => looks[Math.min(n++, looks.length - 1)]);
  return () => n;
}

beforeEach(() => {
  bridge.reset();
  waits = [];
  bridge.reply("share_series_items", items);
  bridge.reply("share_status", { running: true, id: "dev-host" });
  bridge.reply("share_start", { running: true, id: "dev-host" });
  bridge.reply("share_send", "t1");
  peersByLook([[peer("dev-ana")]]);
  deps = {
    library: [{ id: "1", title: "Harbor Lights", path: "/lib/Harbor Lights" } as LibrarySeries],
    toast: () => 0,
    openShare: () => {},
    wait: async (ms) => void waits.push(ms),
  };
});

const sent = () => bridge.callsOf("share_send").map((c) => c.args);

describe("the host's Send it", () => {
  it.each([
    ["vol 01", "Vol. 01"],
    ["Volume 3", "Vol. 03"],
    ["Ch. 12", "Chapter 012"],
  ])("sends %j as %j to the asking device, without a second question", async (label, picked) => {
    expect(await sendRoomWant(deps, want(label), "Harbor Lights")).toBe("sending");
    expect(sent()).toEqual([{ peerId: "dev-ana", items: [items.find((i) => i.label === picked)] }]);
  });

  it.each<[string, Partial<RoomDeps>, Want, string | null]>([
    ["a series not in the library", { library: [] }, want("Vol. 01"), null],
    ["no item with that label or number", {}, want("Vol. 7"), null],
    ["a chapter number asked as a volume", {}, want("Vol. 12"), null],
    ["another series than the host reads", {}, want("Vol. 01"), "Other Tale"],
    ["no device to send to", {}, { ...want("Vol. 01"), device: "" }, null],
  ])("answers missing for %s", async (_, over, w, reading) => {
    expect(await sendRoomWant({ ...deps, ...over }, w, reading)).toBe("missing");
    expect(sent()).toEqual([]);
  });

  it("finds the asking device on the third look, 1500 ms apart", async () => {
    const looks = peersByLook([[], [peer("someone-else")], [peer("dev-ana")]]);
    expect(await sendRoomWant(deps, want("Vol. 01"), null)).toBe("sending");
    expect(looks()).toBe(3);
    expect(waits).toEqual([1500, 1500]);
  });

  it("gives up as unreachable after five looks", async () => {
    const looks = peersByLook([[]]);
    expect(await sendRoomWant(deps, want("Vol. 01"), null)).toBe("unreachable");
    expect(looks()).toBe(5);
    expect(waits).toEqual([1500, 1500, 1500, 1500]);
    expect(sent()).toEqual([]);
  });

  it("answers unreachable when the send fails", async () => {
    bridge.fail("share_send", "Couldn't reach Ana's computer.");
    expect(await sendRoomWant(deps, want("Vol. 01"), null)).toBe("unreachable");
  });
});

describe("the asking side's device id", () => {
  it("starts Share when it is off", async () => {
    expect(await roomDeviceId()).toBe("dev-host");
    expect(bridge.callsOf("share_start").length).toBe(1);
  });
  it("is none when Share will not start", async () => {
    bridge.fail("share_start", "Pagelin Share couldn't open its port.");
    expect(await roomDeviceId()).toBeNull();
  });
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
