// The Settings page: where it opens, which sub-link is current, the Local data actions, the system switches
// and the library rows shared with the library view.
import "fake-indexeddb/auto";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Features, type GivenFeatures } from "./fakes/features";
import { Root } from "../src/shell/Root";
import { kvGet, kvPut } from "../src/store/kv";
import { groupOf, settingsGroups, trackedSection } from "../src/views/settings/groups";
import SettingsView from "../src/views/settings/SettingsView";
import { bridge, flush } from "./fakeBridge";
import { fakeAccount } from "./fakeAccount";

beforeEach(() => {
  bridge.reset();
});

/** Settings' features, opened at `section`, with the library's folders as given. */
function settingsFeatures({ section = null as string | null, folders = {} } = {}): GivenFeatures {
  return {
    frame: { version: "1.2.3" },
    account: fakeAccount(),
    nav: { settingsSection: section === null ? null : { id: section } },
    library: {
      libraryView: { viewMode: "grid", setViewMode: vi.fn(), sort: "title", setSort: vi.fn() },
      library: {
        folders: {
          roots: [] as string[],
          scanning: false,
          chooseFolder: vi.fn(async () => false),
          chooseDownloadFolder: vi.fn(async () => {}),
          ...folders,
        },
      },
    },
  };
}

const renderSettings = (given: GivenFeatures) =>
  render(
    <Features given={given}>
      <SettingsView />
    </Features>,
  );

const currentGroup = () =>
  screen.getAllByRole("button").find((b) => b.getAttribute("aria-current") === "true")?.textContent;
const currentLink = () =>
  screen.getAllByRole("button").find((b) => b.getAttribute("aria-current") === "location")?.textContent;

describe("where Settings opens", () => {
  const groups = settingsGroups(true);
  it.each([
    ["data", "system"],
    ["sidebar", "appearance"],
    ["library", "library"],
    ["shortcuts", "reading"],
    ["translate", "reading"],
    ["account", "account"],
    ["no-such-section", "account"],
    [null, "account"],
  ])("at %j in the group %j", (section, group) => expect(groupOf(groups, section).id).toBe(group));

  it("lists Translate after Reader inside the desktop shell only", () => {
    const reading = (desktop: boolean) => settingsGroups(desktop).find((g) => g.id === "reading")!.sections;
    expect(reading(true).map((s) => s.label)).toEqual(["Reader", "Translate", "Controller", "Shortcuts"]);
    expect(reading(false).map((s) => s.id)).not.toContain("translate");
  });

  it.each([
    [true, ["OPDS", "Pagelin Share", "System", "Discord", "App updates", "Local data"]],
    [false, ["OPDS", "Pagelin Share", "System", "App updates", "Local data"]],
  ])("offers Discord only in a build with its application id (%j)", async (configured, links) => {
    bridge.reply("discord_presence_status", { configured, connected: false });
    renderSettings(settingsFeatures({ section: "system" }));
    await flush();
    const sublinks = document.querySelectorAll(".pln-settings-sublink");
    expect([...sublinks].map((b) => b.textContent)).toEqual(links);
    expect(document.getElementById("settings-discord") !== null).toBe(configured);
  });

  it("selects the section's group and sub-link and scrolls to it", () => {
    const scrollTo = vi.fn();
    HTMLElement.prototype.scrollTo = scrollTo;
    renderSettings(settingsFeatures({ section: "data" }));
    expect(currentGroup()).toBe("Sharing & system");
    expect(currentLink()).toBe("Local data");
    expect(scrollTo).toHaveBeenCalled();
    expect(document.getElementById("settings-data")).not.toBeNull();
    expect(document.getElementById("settings-appearance")).toBeNull();
    expect(screen.getByText("Pagelin desktop · v1.2.3")).toBeTruthy();
  });
});

describe("scroll tracking", () => {
  it.each<[string, { id: string; top: number }[], boolean, string | null]>([
    [
      "nothing above the line yet",
      [
        { id: "system", top: 120 },
        { id: "data", top: 700 },
      ],
      false,
      "system",
    ],
    [
      "the last section at most 60 px down",
      [
        { id: "system", top: -300 },
        { id: "data", top: 60 },
      ],
      false,
      "data",
    ],
    [
      "just past the line",
      [
        { id: "system", top: -300 },
        { id: "data", top: 61 },
      ],
      false,
      "system",
    ],
    [
      "the bottom of the page",
      [
        { id: "system", top: -20 },
        { id: "data", top: 400 },
      ],
      true,
      "data",
    ],
    ["no sections", [], false, null],
  ])("%s", (_, tops, atBottom, id) => expect(trackedSection(tops, atBottom)).toBe(id));

  it("marks Local data current at the bottom of the page even when its top never reaches the line", () => {
    vi.useFakeTimers();
    try {
      renderSettings(settingsFeatures());
      fireEvent.click(screen.getByRole("button", { name: "Sharing & system" }));
      act(() => vi.advanceTimersByTime(400));
      const box = document.querySelector<HTMLElement>(".pln-settings")!;
      Object.defineProperties(box, {
        scrollTop: { value: 500, configurable: true },
        clientHeight: { value: 600, configurable: true },
        scrollHeight: { value: 1103, configurable: true },
      });
      const tops: Record<string, number> = { system: -200, data: 300 };
      for (const el of box.querySelectorAll<HTMLElement>("[data-settings-section]"))
        el.getBoundingClientRect = () => ({ top: tops[el.dataset.settingsSection!] }) as DOMRect;
      box.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
      fireEvent.scroll(box);
      expect(currentLink()).toBe("System");
      Object.defineProperty(box, "scrollTop", { value: 501, configurable: true });
      fireEvent.scroll(box);
      expect(currentLink()).toBe("Local data");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("Local data", () => {
  it.each([
    [[], 0],
    [["pagelin.catalog", "pagelin.library"], 2],
    [["pagelin.catalog.index", "pagelin.catalog", "pagelin.catalog.ts", "pagelin.library", "pagelin.roots"], 4],
  ])("Clear cache with %j stored reports %j cleared items", async (keys, n) => {
    for (const k of keys) localStorage.setItem(k, "x");
    renderSettings(settingsFeatures({ section: "data" }));
    fireEvent.click(screen.getByRole("button", { name: "Clear cache" }));
    expect((await screen.findByRole("status")).textContent).toBe(
      `Cleared ${n} cached items. Refresh the catalog or rescan to rebuild.`,
    );
    expect(localStorage.getItem("pagelin.library")).toBeNull();
  });

  it("Clear library forgets the roots and both copies of the library, and the message goes after 3.2 s", async () => {
    localStorage.setItem("pagelin.roots", '["/m"]');
    localStorage.setItem("pagelin.root", "/m");
    localStorage.setItem("pagelin.library", "[]");
    localStorage.setItem("pagelin.progress", "{}");
    await kvPut("library", [{ id: "a", title: "A" }]);
    renderSettings(settingsFeatures({ section: "data" }));
    fireEvent.click(screen.getByRole("button", { name: "Clear library" }));
    expect((await screen.findByRole("status")).textContent).toBe(
      "Library folder forgotten. Restart, then add a folder again.",
    );
    expect(["pagelin.roots", "pagelin.root", "pagelin.library"].map((k) => localStorage.getItem(k))).toEqual([
      null,
      null,
      null,
    ]);
    expect(localStorage.getItem("pagelin.progress")).toBe("{}");
    expect(await kvGet("library")).toBeNull();
    vi.useFakeTimers();
    try {
      fireEvent.click(screen.getByRole("button", { name: "Reset progress" }));
      expect(screen.getByRole("status").textContent).toBe("Reading progress reset. Restart to see series as unread.");
      expect(localStorage.getItem("pagelin.progress")).toBeNull();
      act(() => vi.advanceTimersByTime(3199));
      expect(screen.queryByRole("status")).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.queryByRole("status")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("System", () => {
  it("switching Launch at login twice quickly makes one change", async () => {
    let enabled = false;
    let release!: () => void;
    bridge
      .reply("plugin:autostart|is_enabled", enabled)
      .on("plugin:autostart|enable", () => new Promise<void>((r) => (release = () => ((enabled = true), r()))))
      .on("plugin:autostart|disable", () => void (enabled = false))
      .on("plugin:autostart|is_enabled", () => enabled);
    renderSettings(settingsFeatures({ section: "system" }));
    await flush(10);
    const sw = screen.getByRole("switch", { name: /Launch Pagelin at login/ });
    fireEvent.click(sw);
    await flush(10);
    fireEvent.click(sw);
    await flush(10);
    act(() => release());
    await flush(10);
    expect(bridge.callsOf("plugin:autostart|enable")).toHaveLength(1);
    expect(bridge.callsOf("plugin:autostart|disable")).toHaveLength(0);
    expect((sw as HTMLInputElement).checked).toBe(true);
  });

  it("lists exactly the shortcuts the root binds in this build", () => {
    renderSettings(settingsFeatures({ section: "shortcuts" }));
    const list = document.querySelector(".pln-shortcuts")!;
    const pairs = [...list.querySelectorAll(".pln-shortcut")].map(
      (el) => `${el.querySelector("kbd")!.textContent}=${el.querySelector("dd")!.textContent}`,
    );
    expect(pairs).toEqual([
      "1=Library",
      "2=Discover",
      "3=Organize",
      "4=Optimize",
      "5=Settings",
      "/=Search library",
      "Ctrl+F=Search library",
      "Ctrl+,=Settings",
    ]);
  });
});

describe("library settings", () => {
  it("a stored list2 view highlights no choice, choosing List stores it, and the folder reads Not set", async () => {
    localStorage.setItem("pagelin.library.view", "list2");
    render(<Root />);
    fireEvent.click(
      within(screen.getByRole("navigation", { name: "Sections" })).getByRole("button", { name: "Settings" }),
    );
    fireEvent.click(await screen.findByRole("button", { name: "Library & downloads" }, { timeout: 15_000 }));
    const view = screen.getByRole("radiogroup", { name: "Default view" });
    const sort = screen.getByRole("radiogroup", { name: "Default sort" });
    const pressed = (g: HTMLElement) =>
      within(g)
        .getAllByRole("radio")
        .filter((b) => b.getAttribute("aria-checked") === "true")
        .map((b) => b.textContent);
    expect(pressed(view)).toEqual([]);
    fireEvent.click(within(view).getByRole("radio", { name: "List" }));
    expect(localStorage.getItem("pagelin.library.view")).toBe("list");
    expect(pressed(view)).toEqual(["List"]);
    fireEvent.click(within(sort).getByRole("radio", { name: "Chapters" }));
    expect(localStorage.getItem("pagelin.library.sort")).toBe("chapters");
    expect(
      within(screen.getByText("Manga folder").closest(".pln-setting-row") as HTMLElement).getByText("Not set"),
    ).toBeTruthy();
  });

  it("shows the first root whole in its title, and Scanning… while a scan runs", () => {
    const long = "/media/" + "deep/".repeat(60) + "Manga";
    renderSettings(
      settingsFeatures({ section: "library", folders: { roots: [long, "/b"], scanning: true, chooseFolder: vi.fn() } }),
    );
    const row = screen.getByText("Manga folder").closest(".pln-setting-row")!;
    expect(row.querySelector(".pln-setting-path")!.getAttribute("title")).toBe(long);
    expect(within(row as HTMLElement).getByRole("button").textContent).toBe("Scanning…");
  });
});
