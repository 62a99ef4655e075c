// The Suwayomi card: its phase and its one note and action, the Manage dialog's actions, the sources list and
// the requests of other views.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  ADVICE_F,
  cardPhase,
  languagesText,
  mergeSources,
  noteAndAction,
  sourceInstallError,
  type CardFacts,
} from "../src/views/plugins/suwayomi/cardModel";
import { SuwayomiCard } from "../src/views/plugins/suwayomi/SuwayomiCard";
import { bridge } from "./fakeBridge";

beforeEach(() => bridge.reset());

const connected = (sources = 2) => ({ connected: true, version: "2.0 (r1500)", sources, message: null });
const down = { connected: false, version: null, sources: 0, message: "Could not reach Suwayomi: refused" };
const installed = (running: boolean) => ({ installed: true, running });
const absent = { installed: false, running: false };

describe("the phase", () => {
  it.each([
    ["connected", connected(), absent, false, "connected"],
    ["running but not answering yet", down, installed(true), false, "starting"],
    ["installed, switched off for being idle", down, installed(false), true, "paused"],
    ["installed and stopped", down, installed(false), false, "stopped"],
    ["the idle flag alone", down, absent, true, "absent"],
    ["nothing known yet", null, null, false, "absent"],
  ] as const)("%s", (_, ping, managed, idle, phase) => {
    expect(cardPhase(ping, managed, idle)).toBe(phase);
  });
});

describe("the note and its action", () => {
  const facts = (f: Partial<CardFacts>): CardFacts => ({
    progress: null,
    ping: null,
    managed: null,
    phase: "absent",
    managedPlatform: true,
    update: null,
    busy: null,
    autoOffMinutes: 30,
    ...f,
  });
  it.each<[string, Partial<CardFacts>, string, string | null]>([
    [
      "a download with its length",
      { progress: { phase: "download", done: 50, total: 200, label: "Downloading Suwayomi…" } },
      "Downloading Suwayomi… 25%",
      null,
    ],
    [
      "a download without a length",
      { progress: { phase: "download", done: 50, total: 0, label: "Downloading Suwayomi…" } },
      "Downloading Suwayomi…",
      null,
    ],
    [
      "a failed install",
      {
        progress: {
          phase: "error",
          done: 0,
          total: 0,
          label: "The Suwayomi download was damaged (checksum mismatch). Try again.",
        },
      },
      "The Suwayomi download was damaged (checksum mismatch). Try again.",
      "Details",
    ],
    [
      "connected without sources",
      { ping: connected(0), phase: "connected" },
      "Almost there — add a source to start downloading.",
      "Add a source",
    ],
    [
      "an update",
      {
        ping: connected(),
        managed: installed(true),
        phase: "connected",
        update: { current: "2.0", latest: "v2.1", update_available: true },
      },
      "Update available · v2.1.",
      "Update",
    ],
    ["connected", { ping: connected(1), phase: "connected" }, "Ready — 1 source available.", "Open"],
    [
      "stopped",
      { managed: installed(false), phase: "stopped" },
      "Installed, but the server isn't running.",
      "Start server",
    ],
    [
      "paused",
      { managed: installed(false), phase: "paused", autoOffMinutes: 90 },
      "Turned off after 1.5 hours without use. It starts on its own when you search or download.",
      "Start now",
    ],
    [
      "paused with the auto-off never",
      { managed: installed(false), phase: "paused", autoOffMinutes: 0 },
      "Turned off after a while without use. It starts on its own when you search or download.",
      "Start now",
    ],
    ["starting", { managed: installed(true), phase: "starting" }, "Starting up…", null],
    ["absent", {}, "Not installed — a one-time ~330 MB download.", "Install"],
    ["absent, installing", { busy: "install" }, "Not installed — a one-time ~330 MB download.", "Installing…"],
    [
      "a platform without the managed server",
      { managedPlatform: false },
      "Run Suwayomi and Pagelin connects automatically.",
      "Get Suwayomi",
    ],
  ])("%s", (_, f, note, action) => {
    const got = noteAndAction(facts(f));
    expect(got.note).toBe(note);
    expect(got.action?.label ?? null).toBe(action);
  });

  it("draws a full dimmed bar without a percentage for a download of unknown length", () => {
    const got = noteAndAction(facts({ progress: { phase: "download", done: 1, total: 0, label: "x" } }));
    expect(got.bar).toEqual({ percent: null });
  });
});

describe("the first source", () => {
  it.each([
    ["Extension not found", ADVICE_F],
    ["no such repo", ADVICE_F],
    ["Unknown package", ADVICE_F],
    ["The server is busy", "The server is busy"],
  ])("%s", (error, shown) => expect(sourceInstallError(error)).toBe(shown));
});

describe("the sources list", () => {
  it("merges by display name, keeps the first icon and every language once, and sorts by the locale", () => {
    const merged = mergeSources([
      { id: "1", name: "Alpha", lang: "en", icon_url: "/a.png" },
      { id: 2, name: " Alpha ", lang: "ja", icon_url: "/b.png" },
      { id: "3", name: "", display_name: "Bravo", lang: "en" },
      { id: 4, lang: "fr" },
      null,
      "junk",
      { name: "Élan", lang: "en" },
      { name: "Alpha", lang: "en" },
    ]);
    expect(merged).toEqual([
      { name: "4", icon: "", langs: ["fr"] },
      { name: "Alpha", icon: "/a.png", langs: ["en", "ja"] },
      { name: "Bravo", icon: "", langs: ["en"] },
      { name: "Élan", icon: "", langs: ["en"] },
    ]);
    expect(languagesText(merged[1].langs)).toBe("en, ja");
    expect(languagesText(["en", "ja", "fr", "de", "es"])).toBe("en, ja, fr +2");
    expect(mergeSources(Array.from({ length: 300 }, (_, i) => ({ id: i, name: `S${i % 150}` })))).toHaveLength(150);
  });
});

describe("the card", () => {
  const script = (ping: unknown, managed: unknown) =>
    bridge
      .reply("suwayomi_ping", ping)
      .reply("suwayomi_managed_status", managed)
      .reply("suwayomi_check_update", { current: null, latest: null, update_available: false });

  it("shows a failed install in red with Details, which opens Manage", async () => {
    script(down, absent).fail(
      "suwayomi_install_and_start",
      "The Suwayomi download was damaged (checksum mismatch). Try again.",
    );
    render(<SuwayomiCard request={null} acknowledge={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Install" }));
    const question = await screen.findByRole("dialog", { name: "Install Suwayomi?" });
    fireEvent.click(within(question).getByRole("button", { name: "Download & install" }));
    const note = await screen.findByText("The Suwayomi download was damaged (checksum mismatch). Try again.");
    expect(note.className).toContain("pln-suwa-bad");
    fireEvent.click(screen.getByRole("button", { name: "Details" }));
    expect(await screen.findByRole("dialog", { name: "Manage Suwayomi" })).toBeTruthy();
  });

  it("stops an install from Manage, and says it was stopped", async () => {
    script(down, absent);
    let stopInstall = () => {};
    bridge
      .on(
        "suwayomi_install_and_start",
        () => new Promise((_, reject) => (stopInstall = () => reject("The Suwayomi install was stopped."))),
      )
      .on("suwayomi_install_stop", () => {
        stopInstall();
        return null;
      });
    render(<SuwayomiCard request={null} acknowledge={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Install" }));
    const question = await screen.findByRole("dialog", { name: "Install Suwayomi?" });
    fireEvent.click(within(question).getByRole("button", { name: "Download & install" }));
    fireEvent.click(await screen.findByRole("button", { name: "Manage" }));
    const dialog = await screen.findByRole("dialog", { name: "Manage Suwayomi" });
    fireEvent.click(await within(dialog).findByRole("button", { name: "Cancel" }));
    expect(await within(dialog).findByText("The Suwayomi install was stopped.")).toBeTruthy();
    expect(bridge.callsOf("suwayomi_install_stop")).toHaveLength(1);
    expect(within(dialog).queryByRole("button", { name: "Cancel" })).toBeNull();
  });

  it("says the latest version after an update whose check names no current one", async () => {
    script(connected(), installed(true));
    let checks = 0;
    bridge.on("suwayomi_check_update", () =>
      checks++ === 0
        ? { current: "2.0", latest: "v2.1", update_available: true }
        : { current: null, latest: "v2.1", update_available: false },
    );
    bridge.reply("suwayomi_update", installed(true)).reply("suwayomi_sources", []);
    render(<SuwayomiCard request={null} acknowledge={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Update" }));
    await vi.waitFor(() => expect(bridge.callsOf("suwayomi_check_update")).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: "Manage" }));
    const dialog = await screen.findByRole("dialog", { name: "Manage Suwayomi" });
    expect(await within(dialog).findByText("Updated to the latest version.")).toBeTruthy();
    expect(bridge.callsOf("suwayomi_update")).toHaveLength(1);
  });

  it("opens Manage for the sources and scrolls nothing while not connected", async () => {
    script(down, absent);
    const acknowledge = vi.fn();
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    render(<SuwayomiCard request={{ focusSources: true }} acknowledge={acknowledge} />);
    expect(await screen.findByRole("dialog", { name: "Manage Suwayomi" })).toBeTruthy();
    expect(acknowledge).toHaveBeenCalledWith("focusSources");
    expect(screen.queryByRole("region", { name: "Your sources" })).toBeNull();
    expect(scroll).not.toHaveBeenCalled();
  });

  it("brings the sources into view once connected, and the install question for a request", async () => {
    script(connected(), installed(true)).reply("suwayomi_sources", [
      { id: "1", name: "Alpha", lang: "en", display_name: "Alpha", icon_url: "", base_url: "" },
      { id: "2", name: "Alpha", lang: "ja", display_name: "Alpha", icon_url: "", base_url: "" },
    ]);
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const acknowledge = vi.fn();
    render(<SuwayomiCard request={{ focusSources: true }} acknowledge={acknowledge} />);
    const list = await screen.findByRole("region", { name: "Your sources" });
    await within(list).findByText("en, ja");
    await vi.waitFor(() => expect(scroll).toHaveBeenCalledTimes(1));
    expect(list.classList.contains("pln-suwa-attention")).toBe(true);
  });

  it("after an uninstall reads absent with its note", async () => {
    script(down, installed(false)).reply("suwayomi_uninstall", absent);
    render(<SuwayomiCard request={null} acknowledge={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Manage" }));
    const dialog = await screen.findByRole("dialog", { name: "Manage Suwayomi" });
    fireEvent.click(await within(dialog).findByRole("button", { name: "Uninstall" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete the server" }));
    expect(await within(dialog).findByText("Managed Suwayomi uninstalled.")).toBeTruthy();
    expect(within(dialog).getAllByText("Not connected").length).toBeGreaterThan(0);
    await act(async () => {});
    expect(screen.getAllByText("Not installed — a one-time ~330 MB download.").length).toBe(1);
  });

  it("asks before installing when another view asks for it, and acknowledges at once", async () => {
    script(down, absent);
    const acknowledge = vi.fn();
    render(<SuwayomiCard request={{ promptInstall: true }} acknowledge={acknowledge} />);
    expect(acknowledge).toHaveBeenCalledWith("promptInstall");
    expect(await screen.findByRole("dialog", { name: "Install Suwayomi?" })).toBeTruthy();
  });
});
