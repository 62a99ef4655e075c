// Sharing the library: the stored settings and the keyring, starting at launch, the OPDS settings section with
// its QR code, connected devices and remote access, the activity log and the organizable list.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fillBox, type OpdsStatus } from "../src/api/opds";
import { loadActivityLog, logActivity } from "../src/opds/activityLog";
import { clientDetail, clientTitle } from "../src/opds/clients";
import { useOrganizablePush } from "../src/opds/organizable";
import { useSharingRoot } from "../src/opds/useSharingRoot";
import { readOpdsSettings, RELAY_URL, REMOTE_PAIR_URL, startFromSettings } from "../src/opds/settings";
import { SharingSection } from "../src/views/settings/sections/SharingSection";
import { bridge, flush } from "./fakeBridge";

// Remote access goes through the product site: these cases run as a build that was given one.
vi.mock("../src/transport/site", () => ({ SITE_HOST: "www.example.org", configuredHost: (h: string) => h }));

const STOPPED: OpdsStatus = { running: false, port: 0, auth: false, urls: [] };
const NO_TUNNEL = { running: false, connected: false };
const SVG =
  '<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="203" height="203" viewBox="0 0 203 203" shape-rendering="crispEdges"><rect width="203" height="203" fill="#fff"/><path fill="#000" d="M28 28h7v7h-7z"/></svg>\n';
const urlsFor = (port: number) => [`http://192.168.1.20:${port}/opds`, `http://127.0.0.1:${port}/opds`];

/** A back end with a keyring holding `pass`, a stopped server and a stopped tunnel. */
function backEnd({ pass = "", status = STOPPED }: { pass?: string; status?: OpdsStatus } = {}) {
  let kept = pass;
  bridge
    .on("opds_password_get", () => kept)
    .on("opds_password_set", (a) => void (kept = String(a.password)))
    .reply("opds_status", status)
    .on("opds_start", (a) => ({ running: true, port: a.port, auth: true, urls: urlsFor(Number(a.port)) }))
    .reply("opds_stop", STOPPED)
    .reply("opds_clients", [])
    .on("opds_qr", () => SVG)
    .reply("opds_tunnel_stop", NO_TUNNEL)
    .reply("opds_tunnel_status", NO_TUNNEL)
    .on("opds_tunnel_start", () => ({ running: true, connected: false }));
  return { kept: () => kept };
}

/** Signed in: the user stored, the token in the keyring. */
const signIn = (token = "tok+en/1=") => {
  localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: { id: "u1", email: "", name: "Mika" } }));
  bridge.reply("secret_get", token);
};
const enabledSwitch = () => screen.getByRole("switch", { name: "Enable sharing" }) as HTMLInputElement;
const remoteSwitch = () => screen.getByRole("switch", { name: /^Remote access/ }) as HTMLInputElement;
const message = () => screen.queryByRole("status")?.textContent ?? "";

beforeEach(() => {
  bridge.reset();
  localStorage.setItem("pagelin.roots", JSON.stringify(["/lib/A", "/lib/B"]));
});
afterEach(() => vi.useRealTimers());

describe("the stored settings", () => {
  it.each([
    [null, 4568],
    ["0", 4568],
    ["abc", 4568],
    ["70000", 4568],
    ["8080", 8080],
  ])("a stored port %j reads as %i", async (stored, port) => {
    backEnd();
    if (stored !== null) localStorage.setItem("pagelin.opds.port", stored);
    expect((await readOpdsSettings()).port).toBe(port);
  });

  it.each([
    ["the keyring takes it", null, true],
    ["no keyring: the back end keeps it for this run", "No keyring is available to keep the sharing password.", true],
    ["the back end cannot be asked", "Command opds_password_set not found", false],
  ])("a password left in local storage moves to the keyring once (%s)", async (_, failure, removed) => {
    const store = backEnd();
    if (failure) bridge.fail("opds_password_set", failure);
    localStorage.setItem("pagelin.opds.pass", "hunter2");
    await readOpdsSettings();
    await readOpdsSettings();
    expect(bridge.callsOf("opds_password_set").map((c) => c.args)).toEqual(
      removed ? [{ password: "hunter2" }] : [{ password: "hunter2" }, { password: "hunter2" }],
    );
    expect(localStorage.getItem("pagelin.opds.pass")).toBe(removed ? null : "hunter2");
    if (!failure) expect(store.kept()).toBe("hunter2");
  });
});

describe("starting at launch", () => {
  const start = async (flags: Record<string, string>) => {
    for (const [k, v] of Object.entries(flags)) localStorage.setItem(`pagelin.opds.${k}`, v);
    await startFromSettings();
    return bridge.calls.map((c) => c.cmd).filter((c) => c === "opds_start" || c === "opds_tunnel_start");
  };

  it("starts the server on every interface with the folders, then the tunnel with the account's token", async () => {
    backEnd({ pass: "pw" });
    signIn();
    expect(await start({ enabled: "1", remote: "1", port: "5000", user: " me " })).toEqual([
      "opds_start",
      "opds_tunnel_start",
    ]);
    expect(bridge.callsOf("opds_start")[0].args).toEqual({
      roots: ["/lib/A", "/lib/B"],
      port: 5000,
      username: " me ",
      password: "pw",
      bind: "lan",
    });
    expect(bridge.callsOf("opds_tunnel_start")[0].args).toEqual({
      token: "tok+en/1=",
      relayUrl: RELAY_URL,
      localPort: 5000,
      username: " me ",
      password: "pw",
    });
    expect(RELAY_URL).toMatch(/^wss:\/\/[^/]+\/opds-agent$/);
  });

  it.each([
    ["sharing off", { remote: "1" }, () => {}, []],
    ["remote off", { enabled: "1" }, () => {}, ["opds_start"]],
    [
      "the server fails: no tunnel",
      { enabled: "1", remote: "1" },
      () => bridge.fail("opds_start", "In use"),
      ["opds_start"],
    ],
    ["no folder", { enabled: "1", remote: "1" }, () => localStorage.removeItem("pagelin.roots"), []],
    [
      "signed out",
      { enabled: "1", remote: "1" },
      () => localStorage.removeItem("pagelin.desktop.auth"),
      ["opds_start"],
    ],
  ])("%s", async (_, flags, arrange, expected) => {
    backEnd({ pass: "pw" });
    signIn();
    arrange();
    await expect(start(flags)).resolves.toEqual(expected);
  });
});

async function openSection() {
  const view = render(<SharingSection />);
  await act(() => flush());
  return view;
}
async function click(el: HTMLElement) {
  fireEvent.click(el);
  await act(() => flush());
}
const lanPayload = (port: number, u: string, p: string) =>
  JSON.stringify({ v: 1, m: "lan", url: `http://192.168.1.20:${port}/opds`, u, p });

describe("turning sharing on and off", () => {
  it("refuses without a password, says why and starts nothing", async () => {
    backEnd();
    await openSection();
    expect(screen.getByText(/Set a password to turn it on\.$/)).toBeTruthy();
    await click(enabledSwitch());
    expect(message()).toBe("Set a password to share on your network.");
    expect(enabledSwitch().checked).toBe(false);
    expect(localStorage.getItem("pagelin.opds.enabled")).toBe("0");
    expect(bridge.callsOf("opds_start")).toEqual([]);
  });

  it("with a password shares, lists the addresses and draws the LAN QR code to fill its box", async () => {
    backEnd({ pass: "pw" });
    localStorage.setItem("pagelin.opds.user", "me");
    localStorage.setItem("pagelin.opds.port", "5000");
    const { container } = await openSection();
    expect(screen.queryByText(/Set a password to turn it on/)).toBeNull();
    await click(enabledSwitch());
    expect(message()).toBe("Sharing on — port 5000.");
    expect(screen.getByText("Point your reader app at:")).toBeTruthy();
    expect([...container.querySelectorAll(".pln-sharing-url code")].map((c) => c.textContent)).toEqual(urlsFor(5000));
    expect(localStorage.getItem("pagelin.opds.enabled")).toBe("1");
    expect(bridge.callsOf("opds_tunnel_stop")).toHaveLength(1);
    expect(bridge.callsOf("opds_qr").at(-1)!.args).toEqual({ url: lanPayload(5000, "me", "pw") });
    const svg = container.querySelector(".pln-sharing-qr-box svg")!;
    expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual(["100%", "100%"]);
    expect(svg.getAttribute("viewBox")).toBe("0 0 203 203");
    expect(screen.getByText("scan in the Pagelin app")).toBeTruthy();
    expect(screen.queryByText(/macOS/)).toBeNull();
  });

  it("with several networks the code carries the first address, or the one whose QR button was pressed", async () => {
    backEnd({ pass: "pw" });
    const two = (port: number) => [`http://192.168.1.20:${port}/opds`, `http://10.42.0.1:${port}/opds`];
    bridge.on("opds_start", (a) => ({ running: true, port: a.port, auth: true, urls: two(Number(a.port)) }));
    localStorage.setItem("pagelin.opds.user", "me");
    await openSection();
    await click(enabledSwitch());
    const carried = () => JSON.parse(String(bridge.callsOf("opds_qr").at(-1)!.args?.url)).url;
    const pressed = () =>
      screen.getAllByRole("button", { name: "QR" }).map((b) => b.getAttribute("aria-pressed") === "true");
    expect(carried()).toBe(two(4568)[0]);
    expect(pressed()).toEqual([true, false]);
    expect(screen.getByText("192.168.1.20:4568")).toBeTruthy();
    await click(screen.getAllByRole("button", { name: "QR" })[1]);
    expect(carried()).toBe(two(4568)[1]);
    expect(pressed()).toEqual([false, true]);
    expect(screen.getByText("10.42.0.1:4568")).toBeTruthy();
  });

  it("a server that fails to start turns sharing off with the back end's sentence", async () => {
    backEnd({ pass: "pw" });
    bridge.fail("opds_start", "Could not start OPDS server on port 4568: Address already in use");
    const { container } = await openSection();
    await click(enabledSwitch());
    expect(message()).toBe("Could not start OPDS server on port 4568: Address already in use");
    expect(enabledSwitch().checked).toBe(false);
    expect(localStorage.getItem("pagelin.opds.enabled")).toBe("0");
    expect(container.querySelector(".pln-sharing-addresses")).toBeNull();
  });

  it("opens on a running server and turns it off tunnel first", async () => {
    backEnd({ pass: "pw", status: { running: true, port: 4568, auth: true, urls: urlsFor(4568) } });
    localStorage.setItem("pagelin.opds.enabled", "1");
    const { container } = await openSection();
    expect(container.querySelectorAll(".pln-sharing-url")).toHaveLength(2);
    await click(enabledSwitch());
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c === "opds_tunnel_stop" || c === "opds_stop")).toEqual([
      "opds_tunnel_stop",
      "opds_stop",
    ]);
    expect(message()).toBe("Sharing off.");
    expect(container.querySelector(".pln-sharing-addresses")).toBeNull();
  });

  it("clearing the password of a running server stops it instead of leaving it running behind an off switch", async () => {
    const store = backEnd({ pass: "pw", status: { running: true, port: 4568, auth: true, urls: urlsFor(4568) } });
    localStorage.setItem("pagelin.opds.enabled", "1");
    await openSection();
    const field = screen.getByLabelText("Password");
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    await act(() => flush());
    expect(message()).toBe("Set a password to share on your network.");
    expect(bridge.callsOf("opds_stop")).toHaveLength(1);
    expect(bridge.callsOf("opds_start")).toHaveLength(0);
    expect(store.kept()).toBe("");
  });

  it("leaving a changed port restarts a running server on it; a port that is not a number becomes 4568", async () => {
    backEnd({ pass: "pw", status: { running: true, port: 4568, auth: true, urls: urlsFor(4568) } });
    localStorage.setItem("pagelin.opds.enabled", "1");
    await openSection();
    const port = screen.getByLabelText("Port") as HTMLInputElement;
    fireEvent.change(port, { target: { value: "6000" } });
    fireEvent.blur(port);
    await act(() => flush());
    expect(bridge.callsOf("opds_start").map((c) => c.args!.port)).toEqual([6000]);
    expect(message()).toBe("Sharing on — port 6000.");
    fireEvent.change(port, { target: { value: "" } });
    fireEvent.blur(port);
    await act(() => flush());
    expect(port.value).toBe("4568");
    expect(localStorage.getItem("pagelin.opds.port")).toBe("4568");
    expect(bridge.callsOf("opds_start").map((c) => c.args!.port)).toEqual([6000, 4568]);
  });

  it("a password the keyring cannot keep is said so, and still shares for this run", async () => {
    backEnd();
    bridge.fail("opds_password_set", "No keyring is available to keep the sharing password.");
    await openSection();
    const field = screen.getByLabelText("Password");
    fireEvent.change(field, { target: { value: "pw" } });
    fireEvent.blur(field);
    await act(() => flush());
    expect(message()).toBe("No keyring is available to keep the sharing password.");
    await click(enabledSwitch());
    expect(bridge.callsOf("opds_start")[0].args!.password).toBe("pw");
    expect(localStorage.getItem("pagelin.opds.pass")).toBeNull();
  });
});

describe("timings", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] }));
  const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

  it("a message lasts 3.6 s unless replaced; Copied lasts 1.6 s", async () => {
    backEnd({ pass: "pw" });
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<SharingSection />);
    await tick(0);
    fireEvent.click(enabledSwitch());
    await tick(0);
    expect(message()).toBe("Sharing on — port 4568.");
    await tick(3000);
    fireEvent.click(screen.getAllByRole("button", { name: "Copy" })[0]);
    await tick(0);
    expect(writeText).toHaveBeenCalledWith(urlsFor(4568)[0]);
    expect(screen.getAllByRole("button", { name: /^Cop/ }).map((b) => b.textContent)).toEqual(["Copied", "Copy"]);
    await tick(599);
    expect(message()).toBe("Sharing on — port 4568.");
    await tick(1);
    expect(message()).toBe("");
    const labels = () => screen.getAllByRole("button", { name: /^Cop/ }).map((b) => b.textContent);
    await tick(999);
    expect(labels()).toEqual(["Copied", "Copy"]);
    await tick(1);
    expect(labels()).toEqual(["Copy", "Copy"]);
  });

  it("lists the connected devices at once and every 4 s while sharing, and stops with it", async () => {
    backEnd({ pass: "pw", status: { running: true, port: 4568, auth: true, urls: urlsFor(4568) } });
    localStorage.setItem("pagelin.opds.enabled", "1");
    const now = Math.floor(Date.now() / 1000);
    bridge.reply("opds_clients", [
      { ip: "127.0.0.1", name: "Tab", last_seen: now, requests: 3, downloads: 0, last_activity: "" },
      {
        ip: "192.168.1.7",
        name: "",
        last_seen: now - 90,
        requests: 9,
        downloads: 2,
        last_activity: "Downloading V1.cbz",
      },
    ]);
    render(<SharingSection />);
    await tick(0);
    expect(screen.getByText("Connected devices · 2")).toBeTruthy();
    const rows = screen.getAllByRole("listitem").map((li) => li.textContent);
    expect(rows).toEqual(["Tab · RemoteConnected · just now", "192.168.1.7Downloading V1.cbz · 2 downloads · 1m ago"]);
    expect(bridge.callsOf("opds_clients")).toHaveLength(1);
    await tick(4000);
    expect(bridge.callsOf("opds_clients")).toHaveLength(2);
    fireEvent.click(enabledSwitch());
    await tick(0);
    expect(screen.queryByText(/Connected devices/)).toBeNull();
    await tick(8000);
    expect(bridge.callsOf("opds_clients")).toHaveLength(2);
  });

  it("switching remote access on: Remote access on., Connecting…, then Connected ✓ and the remote pairing code", async () => {
    backEnd({ pass: "pw", status: { running: true, port: 4568, auth: true, urls: urlsFor(4568) } });
    localStorage.setItem("pagelin.opds.enabled", "1");
    signIn("a+b/c=");
    const { container } = render(<SharingSection />);
    await tick(0);
    expect(screen.queryByText("Connecting…")).toBeNull();
    fireEvent.click(remoteSwitch());
    await tick(0);
    expect(message()).toBe("Remote access on.");
    expect(localStorage.getItem("pagelin.opds.remote")).toBe("1");
    expect(bridge.callsOf("opds_tunnel_start")[0].args!.token).toBe("a+b/c=");
    expect(screen.getByText("Connecting…")).toBeTruthy();
    bridge.reply("opds_tunnel_status", { running: true, connected: true });
    await tick(3999);
    expect(screen.getByText("Connecting…")).toBeTruthy();
    await tick(1);
    expect(screen.getByText("Connected ✓")).toBeTruthy();
    expect(bridge.callsOf("opds_qr").at(-1)!.args!.url).toBe(lanPayload(4568, "", "pw"));
    fireEvent.click(screen.getByRole("radio", { name: "Remote" }));
    await tick(0);
    expect(bridge.callsOf("opds_qr").at(-1)!.args!.url).toBe(
      JSON.stringify({ v: 1, m: "remote", url: REMOTE_PAIR_URL, t: "a+b/c=" }),
    );
    expect(screen.getByText("scan to pair over the internet")).toBeTruthy();
    expect(container.querySelector(".pln-sharing-qr-box svg")).toBeTruthy();
    fireEvent.click(remoteSwitch());
    await tick(0);
    expect(message()).toBe("Remote access off.");
    expect(screen.queryByText(/Connected ✓|Connecting…/)).toBeNull();
    expect(bridge.callsOf("opds_qr").at(-1)!.args!.url).toBe(lanPayload(4568, "", "pw"));
  });

  it.each([
    ["not signed in", () => {}, "Sign in to enable remote access.", 0],
    [
      "the back end refuses",
      () => {
        signIn("   ");
        bridge.fail("opds_tunnel_start", "missing account token");
      },
      "missing account token",
      1,
    ],
  ])("%s: remote access switches back off with the reason", async (_, arrange, reason, starts) => {
    backEnd({ pass: "pw", status: { running: true, port: 4568, auth: true, urls: urlsFor(4568) } });
    localStorage.setItem("pagelin.opds.enabled", "1");
    arrange();
    render(<SharingSection />);
    await tick(0);
    fireEvent.click(remoteSwitch());
    await tick(0);
    expect(message()).toBe(reason);
    expect(remoteSwitch().checked).toBe(false);
    expect(localStorage.getItem("pagelin.opds.remote")).toBe("0");
    expect(bridge.callsOf("opds_tunnel_start")).toHaveLength(starts);
    await tick(8000);
    expect(screen.queryByText(/Connected ✓|Connecting…/)).toBeNull();
  });
});

describe("pieces of the section", () => {
  it("makes the encoder's picture fill its box and drops the declaration", () => {
    const out = fillBox(SVG);
    const tag = out.slice(0, out.indexOf(">") + 1);
    expect(tag).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" viewBox="0 0 203 203" shape-rendering="crispEdges" width="100%" height="100%" preserveAspectRatio="xMidYMid meet">',
    );
    // The drawing itself is left as it is.
    expect(out.slice(tag.length)).toBe(
      '<rect width="203" height="203" fill="#fff"/><path fill="#000" d="M28 28h7v7h-7z"/></svg>',
    );
  });

  it.each([
    [{ ip: "127.0.0.1", name: "Tab" }, "Tab · Remote"],
    [{ ip: "::1", name: "" }, "Remote device"],
    [{ ip: "192.168.1.7", name: "Kobo" }, "Kobo · 192.168.1.7"],
    [{ ip: "192.168.1.7", name: "" }, "192.168.1.7"],
  ])("%j is shown as %j", (c, title) => expect(clientTitle(c)).toBe(title));

  const NOW = 1_000_000_000_000;
  it.each([
    [0, 0, "", "Connected · just now"],
    [4.9, 1, "Browsing the library", "Browsing the library · 1 download · just now"],
    [5, 2, "", "Connected · 2 downloads · 5s ago"],
    [59, 0, "", "Connected · 59s ago"],
    [60, 0, "", "Connected · 1m ago"],
    [3599, 0, "", "Connected · 59m ago"],
    [7300, 0, "", "Connected · 2h ago"],
    [-30, 0, "", "Connected · just now"],
  ])("seen %ss ago with %i downloads", (ago, downloads, activity, detail) => {
    const c = { ip: "x", name: "", last_seen: NOW / 1000 - ago, requests: 1, downloads, last_activity: activity };
    expect(clientDetail(c, NOW)).toBe(detail);
  });
});

describe("the root", () => {
  function Root({ roots }: { roots: string[] }) {
    useSharingRoot({ roots, series: [] });
    return null;
  }

  it("starts sharing once at launch and again with every change of the library's folders", async () => {
    backEnd({ pass: "pw" });
    bridge.reply("opds_set_activity", null);
    localStorage.setItem("pagelin.opds.enabled", "1");
    const view = render(<Root roots={["/lib/A", "/lib/B"]} />);
    await act(() => flush());
    view.rerender(<Root roots={["/lib/A", "/lib/B"]} />);
    await act(() => flush());
    expect(bridge.callsOf("opds_start")).toHaveLength(1);
    localStorage.setItem("pagelin.roots", JSON.stringify(["/lib/A", "/lib/B", "/lib/C"]));
    view.rerender(<Root roots={["/lib/A", "/lib/B", "/lib/C"]} />);
    await act(() => flush());
    expect(bridge.callsOf("opds_start").map((c) => c.args!.roots)).toEqual([
      ["/lib/A", "/lib/B"],
      ["/lib/A", "/lib/B", "/lib/C"],
    ]);
    expect(bridge.callsOf("opds_set_activity")).toHaveLength(1);
  });
});

describe("the activity log", () => {
  const pushed = () => bridge.callsOf("opds_set_activity").map((c) => c.args!.items as { title: string }[]);

  it("keeps the 50 newest lines, newest first, in storage and on the server after every change", async () => {
    bridge.reply("opds_set_activity", null);
    loadActivityLog();
    logActivity("organize", "", "1 volume organized");
    logActivity("organize", undefined, "1 volume organized");
    await flush();
    expect(pushed()).toEqual([[]]);
    for (let i = 1; i <= 51; i++) logActivity("optimize", `S${i}`, i === 51 ? undefined : "Optimized", 1000 + i);
    await flush();
    const last = pushed().at(-1)!;
    expect(last).toHaveLength(50);
    expect(last[0]).toEqual({ kind: "optimize", title: "S51", detail: "", at: 1051 });
    expect(last.at(-1)!.title).toBe("S2");
    expect(JSON.parse(localStorage.getItem("pagelin.activityLog")!)).toEqual(last);
    expect(pushed()).toHaveLength(52);
  });

  it("pushes the stored log once when the window starts", async () => {
    bridge.reply("opds_set_activity", null);
    const line = { kind: "flow", title: "Nightly", detail: "Flow started", at: 5 };
    localStorage.setItem("pagelin.activityLog", JSON.stringify([line]));
    loadActivityLog();
    await flush();
    expect(pushed()).toEqual([[line]]);
  });
});

describe("the organizable list", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
  type S = { id: string; path?: string; mtime?: number; entries?: number; chapters: number };
  function Probe({ series }: { series: S[] }) {
    useOrganizablePush(series);
    return null;
  }
  const A: S = { id: "a", path: "/lib/A/One", mtime: 1, entries: 3, chapters: 3 };
  const B: S = { id: "b", path: "/lib/A/Two", mtime: 1, entries: 2, chapters: 2 };
  const meta = () => bridge.callsOf("opds_set_library_meta").map((c) => c.args!.organizable);

  it("is worked out 2 s after the last of several changes and pushes the ids of series with loose chapters", async () => {
    bridge.on("loose_chapter_series", () => ["/lib/A/Two", "/elsewhere"]).reply("opds_set_library_meta", null);
    const view = render(<Probe series={[A]} />);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    view.rerender(<Probe series={[A, B]} />);
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(bridge.callsOf("loose_chapter_series")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(bridge.callsOf("loose_chapter_series").map((c) => c.args)).toEqual([{ roots: ["/lib/A", "/lib/B"] }]);
    expect(meta()).toEqual([["b"]]);
    // The same library again is no change.
    view.rerender(<Probe series={[{ ...A }, { ...B }]} />);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(meta()).toHaveLength(1);
  });

  it("drops an answer that arrives after a newer change", async () => {
    let answer!: (v: string[]) => void;
    bridge
      .on("loose_chapter_series", () => new Promise<string[]>((r) => (answer = r)))
      .reply("opds_set_library_meta", null);
    const view = render(<Probe series={[A, B]} />);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    view.rerender(<Probe series={[A, { ...B, mtime: 2 }]} />);
    await act(async () => answer(["/lib/A/One"]));
    expect(meta()).toEqual([]);
  });

  it.each([
    ["no folder", () => localStorage.removeItem("pagelin.roots"), 0],
    ["a failing look-up", () => bridge.fail("loose_chapter_series", "boom"), 1],
  ])("%s pushes an empty list", async (_, arrange, asked) => {
    bridge.on("loose_chapter_series", () => ["/lib/A/One"]).reply("opds_set_library_meta", null);
    arrange();
    render(<Probe series={[A]} />);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(meta()).toEqual([[]]);
    expect(bridge.callsOf("loose_chapter_series")).toHaveLength(asked);
  });
});
