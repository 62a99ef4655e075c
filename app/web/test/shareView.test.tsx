// The Share page as a user meets it: offers with and without a proved certificate, trusting one on Accept,
// names that hold markup, picking series and sending them to a device, the send target from the Series page.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { IncomingOffer, SendItem, SharePeer, ShareTransfer } from "../src/api/share";
import { ToastProvider } from "../src/controls/toasts";
import { Features } from "./fakes/features";
import type { LibrarySeries } from "../src/library/types";
import type { SendTarget } from "../src/share/useShareRoot";
import { bridge, flush } from "./fakeBridge";

let ShareView: typeof import("../src/views/share/ShareView").default;
beforeAll(async () => {
  ShareView = (await import("../src/views/share/ShareView")).default;
}, 60_000);

const FP = "c".repeat(64);
const offer = (id: string, name: string, fp: string | null, items = 1): IncomingOffer => ({
  id,
  from: { id: `dev-${id}`, name, platform: "linux", ...(fp ? { fp } : {}) },
  items: Array.from({ length: items }, (_, n) => ({
    series: "Berserk",
    kind: "volume",
    name: `v${n}.cbz`,
    size: 2048,
  })),
  status: "pending",
  received: [],
  skipped: [],
  bytes: 0,
  total: 2048 * items,
  created: 10,
  folders: [],
});
const peer = (id: string, name: string, pull = false): SharePeer => ({
  id,
  name,
  platform: "linux",
  version: "0.11.0",
  addr: pull ? null : "10.0.0.2:4570",
  secure: true,
  pull,
  last_seen: 1,
});
const series = (title: string): LibrarySeries =>
  ({ id: title, title, path: `/lib/${title}`, chapters: 4, vols: 2, read: 0, status: "" }) as LibrarySeries;
const items = (title: string): SendItem[] => [
  { path: `/lib/${title}/v01.cbz`, series: title, kind: "volume", name: "v01.cbz", label: "Vol. 1", size: 100 },
  { path: `/lib/${title}/v03.cbz`, series: title, kind: "volume", name: "v03.cbz", label: "Vol. 3", size: 300 },
  { path: `/lib/${title}/Ch 9`, series: title, kind: "chapter", name: "Ch 9.cbz", label: "Ch 9", size: 50 },
];

function script(
  o: { offers?: IncomingOffer[]; peers?: SharePeer[]; transfers?: ShareTransfer[]; fingerprint?: string } = {},
) {
  bridge.reset();
  bridge
    .reply("share_status", {
      running: true,
      id: "self",
      name: "Desk",
      platform: "linux",
      discovery: true,
      ...(o.fingerprint ? { fingerprint: o.fingerprint } : {}),
    })
    .reply("share_peers", o.peers ?? [])
    .reply("share_incoming", o.offers ?? [])
    .reply("share_transfers", o.transfers ?? [])
    .on("share_series_items", ({ title }) => items(String(title)))
    .reply("share_send", "t1");
}

const SNAPSHOT = { sizes: {} };

async function page({ library = [] as LibrarySeries[], target = null as SendTarget | null } = {}) {
  const { start } = await import("../src/share/client");
  bridge.reply("share_start", { running: true, id: "self", name: "Desk" });
  await start("Desk");
  const given = {
    library: { library: { source: library }, covers: {} },
    optimize: { subscribe: () => () => {}, get: () => SNAPSHOT },
    share: { running: true, sendTarget: target, openSendTarget: () => {}, consumeSendTarget: () => {} },
    frame: { askConfirm: async () => false },
  };
  render(
    <ToastProvider>
      <Features given={given}>
        <ShareView />
      </Features>
    </ToastProvider>,
  );
  await act(() => flush());
}

beforeEach(() => script());

describe("the Receive tab", () => {
  it("offers to trust only a sender that proved its certificate, and trusts it by that certificate", async () => {
    script({
      offers: [{ ...offer("o1", "Study PC", FP), code: "123 456" }, offer("o2", "Lap", null), offer("o3", "Tab", FP)],
    });
    bridge.on("share_respond", ({ id }) => ({ ...offer(String(id), "Study PC", FP), status: "accepted" }));
    await page();
    const cards = screen.getAllByRole("article");
    expect(cards).toHaveLength(3);
    const [proven, unproven] = cards;
    expect(within(unproven).queryByRole("checkbox")).toBeNull();
    expect(within(unproven).getByText(/Not verified/)).toBeTruthy();
    expect(within(proven).queryByText(/Not verified/)).toBeNull();
    fireEvent.click(within(proven).getByLabelText("Always accept from Study PC (code 123 456)"));
    await act(async () => {
      fireEvent.click(within(proven).getByRole("button", { name: "Accept" }));
      await flush();
    });
    expect(bridge.callsOf("share_respond").map((c) => c.args)).toEqual([{ id: "o1", accept: true }]);
    expect(JSON.parse(localStorage.getItem("pagelin.share.trusted")!)).toEqual({
      "dev-o1": { name: "Study PC", fp: FP },
    });
    expect(screen.getAllByRole("article")).toHaveLength(2);
    expect(screen.getByText("From Study PC")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Stop auto-accepting from Study PC" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: /Receive/ }).textContent).toBe("Receive2");
  });

  it("marks an offer whose id another certificate holds, and offers no trust for it", async () => {
    script({ offers: [{ ...offer("o1", "Study PC", FP), changed: true }] });
    await page();
    const card = screen.getByRole("article");
    expect(within(card).getByText(/Identity changed/)).toBeTruthy();
    expect(within(card).queryByText(/Not verified/)).toBeNull();
    expect(within(card).queryByRole("checkbox")).toBeNull();
  });

  it("shows names as text, however long or whatever they hold", async () => {
    const name = `<img src=x onerror=alert(1)>${"n".repeat(10_000)}`;
    script({ offers: [offer("o1", name, null)], peers: [peer("p1", "<b>Lap</b>")] });
    await page();
    expect(document.querySelector("img[src=x], b")).toBeNull();
    expect(screen.getByRole("article").textContent).toContain(name);
    expect(screen.getByText("<b>Lap</b>")).toBeTruthy();
  });
});

const OWN = "d".repeat(64);
const transfer = (id: string, status: string, over: Partial<ShareTransfer> = {}): ShareTransfer => ({
  id,
  peer: "p1",
  peer_name: "Lap",
  peer_platform: "linux",
  items: items("Berserk").slice(0, 1),
  status,
  bytes: status === "done" ? 100 : 0,
  total: 100,
  current: "",
  done: status === "done" ? 1 : 0,
  count: 1,
  error: "",
  created: 5,
  ...over,
});

describe("trusting and following", () => {
  const openSend = () => fireEvent.click(screen.getByRole("tab", { name: /Send/ }));

  it("shows the pair code the exchange made on the offer and on Always accept, and trusts nobody without one", async () => {
    const code = "042 917";
    script({
      fingerprint: OWN,
      offers: [{ ...offer("o1", "Study PC", FP), code }, offer("o2", "Tab", FP)],
      peers: [{ ...peer("p1", "Study PC"), fp: FP }],
    });
    bridge.on("share_respond", ({ id }) => ({ ...offer(String(id), "Study PC", FP), code, status: "accepted" }));
    await page();
    const [paired, unpaired] = screen.getAllByRole("article");
    expect(within(paired).getByText(code)).toBeTruthy();
    // A sender that made no pair code can be accepted once, not always.
    expect(within(unpaired).queryByRole("checkbox")).toBeNull();
    expect(unpaired.textContent).toContain("No pair code to compare: update Pagelin on Tab to always accept from it.");
    fireEvent.click(within(paired).getByLabelText(`Always accept from Study PC (code ${code})`));
    await act(async () => {
      fireEvent.click(within(paired).getByRole("button", { name: "Accept" }));
      await flush();
    });
    screen.getByRole("button", { name: "Stop auto-accepting from Study PC" });
    // A code belongs to one pairing: none is shown beside a device on the radar.
    expect(document.querySelector(".pln-share-radar .pln-share-code")).toBeNull();
  });

  it("shows the sender the pair code while the offer waits, once the exchange made one", async () => {
    script({
      fingerprint: OWN,
      peers: [{ ...peer("p1", "Lap"), fp: FP }],
      transfers: [transfer("t1", "waiting", { code: "042 917" }), transfer("t2", "waiting", { peer_name: "Tab" })],
    });
    await page();
    openSend();
    await screen.findByText("Lap shows the same code:");
    expect(document.querySelectorAll(".pln-share-progress .pln-share-code")).toHaveLength(1);
    expect(document.querySelector(".pln-share-progress .pln-share-code strong")!.textContent).toBe("042 917");
  });

  it("keeps a finished transfer, Sent or Received with Open, until it is dismissed", async () => {
    const done: IncomingOffer = { ...offer("o9", "Lap", FP), status: "done", received: [0], folders: ["/lib/Berserk"] };
    script({
      offers: [done],
      peers: [peer("p1", "Lap")],
      transfers: [transfer("t1", "done"), transfer("t2", "failed")],
    });
    bridge.reply("open_folder", null);
    await page();
    expect(screen.getByText("From Lap")).toBeTruthy();
    expect(document.querySelector(".pln-share-status")!.textContent).toBe("Received");
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    await act(() => flush());
    expect(bridge.callsOf("open_folder").map((c) => c.args)).toEqual([{ path: "/lib/Berserk" }]);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss From Lap" }));
    expect(screen.queryByText("From Lap")).toBeNull();

    openSend();
    const statuses = () => [...document.querySelectorAll(".pln-share-status")].map((e) => e.textContent);
    expect(statuses()).toEqual(["Sent", "Failed"]);
    fireEvent.click(screen.getAllByRole("button", { name: "Dismiss To Lap" })[0]);
    expect(statuses()).toEqual(["Failed"]);
    // Dismissed stays dismissed when the page is opened again.
    fireEvent.click(screen.getByRole("tab", { name: /Receive/ }));
    expect(screen.queryByText("From Lap")).toBeNull();
  });

  it("tells two devices with one name apart", async () => {
    script({ peers: [peer("p1", "vm"), peer("p2", "vm")], offers: [offer("o1", "vm", null)] });
    await page();
    openSend();
    expect(screen.getByRole("button", { name: "Send to vm" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Send to vm (2)" })).toBeTruthy();
  });
});

describe("the Send tab", () => {
  const openSend = () => fireEvent.click(screen.getByRole("tab", { name: /Send/ }));

  it.each([
    ["a device", peer("p1", "Lap"), "Asked Lap to accept 2 volumes."],
    ["a pull-only phone", peer("p2", "Phone", true), "Ready for Phone. Open Pagelin on it to accept."],
  ])("sends a ticked series' volumes to %s", async (_, to, toast) => {
    script({ peers: [to] });
    await page({ library: [series("Berserk"), series("Monster")] });
    openSend();
    await act(async () => {
      fireEvent.click(screen.getByLabelText("Send Berserk"));
      await flush();
    });
    expect(screen.getByRole("region", { name: "Selection" }).textContent).toContain("2 volumes");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: `Send to ${to.name}` }));
      await flush();
    });
    const sent = bridge.callsOf("share_send")[0].args as { peerId: string; items: SendItem[] };
    expect(sent.peerId).toBe(to.id);
    expect(sent.items.map((i) => i.name)).toEqual(["v01.cbz", "v03.cbz"]);
    expect(await screen.findByText(toast)).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Selection" })).toBeNull();
  });

  it("keeps Share on while a transfer is on its way", async () => {
    const t: ShareTransfer = {
      id: "t1",
      peer: "p1",
      peer_name: "Lap",
      peer_platform: "linux",
      items: items("Berserk").slice(0, 1),
      status: "sending",
      bytes: 50,
      total: 100,
      current: "v01.cbz",
      done: 0,
      count: 1,
      error: "",
      created: 5,
    };
    script({ peers: [peer("p1", "Lap")], transfers: [t] });
    await page();
    openSend();
    const off = screen.getByRole("button", { name: "Turn off Share" }) as HTMLButtonElement;
    expect(off.disabled).toBe(true);
    expect(off.title).toBe("Wait for the transfer to finish, or cancel it first");
    expect(screen.getByText("To Lap")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("50");
    expect(screen.getByRole("button", { name: "Send to Lap (sending now)" })).toBeTruthy();
  });

  it.each<[string, SendTarget, string[]]>([
    ["its numbers", { path: "/lib/Berserk", title: "Berserk", nums: [3], kind: "volume" }, ["v03.cbz"]],
    ["a chapter number", { path: "/lib/Berserk", title: "Berserk", nums: [9], kind: "chapter" }, ["Ch 9.cbz"]],
    ["numbers that match nothing", { path: "/lib/Berserk", title: "Berserk", nums: [7] }, ["v01.cbz", "v03.cbz"]],
    ["the whole series", { path: "/lib/Berserk", title: "Berserk" }, ["v01.cbz", "v03.cbz"]],
  ])("a send target picks %s", async (_, target, names) => {
    await page({ library: [series("Monster"), series("Berserk")], target });
    const { currentPick } = await import("../src/share/selection");
    expect([...currentPick().values()].map((i) => i.name)).toEqual(names);
    expect(screen.getByRole("tab", { name: /Send/ }).getAttribute("aria-selected")).toBe("true");
    // The target's series comes first.
    expect(screen.getAllByRole("checkbox", { name: /^Send / })[0].getAttribute("aria-label")).toBe("Send Berserk");
  });
});
