// What is new since the user's last version: feature markers, plugin changelogs, the New pill, the welcome
// tour, and how Settings and the root use them.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { NewPill } from "../src/views/shared/NewPill";
import {
  anyPluginNews,
  currentVersion,
  markPluginSeen,
  PLUGINS_SEEN_KEY,
  remoteReleases,
  unseenReleases,
} from "../src/notify/changelogs";
import { compareVersions } from "../src/updates/version";
import { isNew, markSeen, markViewSeen, MARKERS, newViews, SEEN_KEY } from "../src/notify/markers";
import { WelcomeTour } from "../src/views/notify/WelcomeTour";
import { tourPlace } from "../src/notify/tour";
import { Features } from "./fakes/features";
import { fakeAccount } from "./fakeAccount";
import SettingsView from "../src/views/settings/SettingsView";
import { bridge } from "./fakeBridge";

beforeEach(() => bridge.reset());

const updatedInstall = () => localStorage.setItem("pagelin.onboarding.done", "1");
const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null");

describe("feature markers", () => {
  it("show nothing to a first-time user and store every marker as seen", () => {
    expect(newViews()).toEqual(new Set());
    expect(isNew("theme-builder")).toBe(false);
    expect(stored(SEEN_KEY).sort()).toEqual(Object.keys(MARKERS).sort());
  });

  it("show everything to an updated install until its view is shown", () => {
    updatedInstall();
    expect(newViews()).toEqual(new Set(["share", "plugins", "settings", "requests", "social"]));
    markViewSeen("settings");
    expect(["theme-builder", "theme-font", "theme-background", "cover-colours"].map(isNew)).toEqual([
      false,
      false,
      false,
      false,
    ]);
    expect(newViews().has("settings")).toBe(false);
    expect(isNew("share")).toBe(true);
    markSeen(["share", "no-such-marker"]);
    expect(isNew("share")).toBe(false);
    expect(stored(SEEN_KEY)).not.toContain("no-such-marker");
  });

  it.each([
    ["not JSON", "[oops"],
    ["an object", '{"share":true}'],
    ["a string", '"share"'],
  ])("take a seen list that is %s as a first start", (_, text) => {
    updatedInstall();
    localStorage.setItem(SEEN_KEY, text);
    expect(isNew("share")).toBe(true);
    expect(stored(SEEN_KEY)).toEqual([]);
  });

  it("read the ids of a list that mixes in other things", () => {
    localStorage.setItem(SEEN_KEY, JSON.stringify([1, null, "share", { id: "social" }]));
    expect(isNew("share")).toBe(false);
    expect(isNew("social")).toBe(true);
    expect(isNew("no-such-marker")).toBe(false);
  });
});

describe("plugin changelogs", () => {
  it.each([
    ["1.10.0", "1.9.0", 1],
    ["1.9.0", "1.10.0", -1],
    ["1.2", "1.2.0", 0],
    ["2", "1.99.99", 1],
    ["1.x.3", "1.0.2", 1],
    ["1.0.0-beta", "1.0.0", 0],
  ])("%s against %s", (a, b, sign) => expect(Math.sign(compareVersions(a, b))).toBe(sign));

  it("show a new user no news and store every plugin's current version", () => {
    expect(anyPluginNews()).toBe(false);
    expect(stored(PLUGINS_SEEN_KEY)).toEqual({
      tracking: "0.1.0",
      music: "0.1.0",
      narrator: "1.1.0",
      translate: "1.2.0",
      learn: "0.1.0",
      readtogether: "0.2.0",
    });
  });

  it("show an updated install the narrator and translate releases after 1.1.0, until marked seen", () => {
    updatedInstall();
    expect(unseenReleases("translate").map((r) => r.version)).toEqual(["1.2.0"]);
    expect(unseenReleases("narrator")).toEqual([]);
    expect(unseenReleases("readtogether")).toEqual([]);
    expect(anyPluginNews()).toBe(true);
    markPluginSeen("translate");
    expect(unseenReleases("translate")).toEqual([]);
    expect(anyPluginNews()).toBe(false);
  });

  it("never count a stored 1.10.0 as older than a release 1.9.0", () => {
    localStorage.setItem(PLUGINS_SEEN_KEY, JSON.stringify({ translate: "1.10.0", narrator: "1.0.0" }));
    expect(unseenReleases("translate")).toEqual([]);
    expect(unseenReleases("narrator").map((r) => r.version)).toEqual(["1.1.0"]);
  });

  it("take the feed's releases newer than the built-in ones, and ignore what is not a release", () => {
    anyPluginNews();
    const listed = [
      { version: "0.2.0", new: ["Sync with Kitsu"] },
      { version: "0.1.0", new: [] },
      { version: 3 },
      "0.9.0",
    ];
    expect(remoteReleases("tracking", listed).map((r) => r.version)).toEqual(["0.2.0"]);
    expect(remoteReleases("tracking", { version: "9.0.0" })).toEqual([]);
    expect(anyPluginNews({ tracking: listed })).toBe(true);
    expect(currentVersion("tracking")).toBe("0.1.0");
  });
});

describe("the New pill", () => {
  it.each([
    ["show false hides a new marker", { id: "share", show: false }, true, false],
    ["show true draws without a marker", { show: true }, false, true],
    ["a new marker draws", { id: "share" }, true, true],
    ["a seen marker does not", { id: "share" }, false, false],
    ["an unknown marker does not", { id: "no-such" }, true, false],
  ])("%s", (_, props, updated, drawn) => {
    if (updated) updatedInstall();
    render(<NewPill {...props} />);
    expect(screen.queryByText("New") !== null).toBe(drawn);
  });

  it("keeps the answer it was drawn with, and asks again when drawn anew", () => {
    updatedInstall();
    const { rerender, unmount } = render(<NewPill id="share" />);
    act(() => markViewSeen("share"));
    rerender(<NewPill id="share" />);
    expect(screen.getByText("New")).toBeTruthy();
    unmount();
    render(<NewPill id="share" />);
    expect(screen.queryByText("New")).toBeNull();
  });

  it("follows every change of show", () => {
    const { rerender } = render(<NewPill show />);
    rerender(<NewPill show={false} />);
    expect(screen.queryByText("New")).toBeNull();
    rerender(<NewPill show />);
    expect(screen.getByText("New")).toBeTruthy();
  });
});

describe("the welcome tour", () => {
  const offered = (v: string) => v === "library" || v === "settings";
  function renderTour(over: Partial<Parameters<typeof WelcomeTour>[0]> = {}) {
    const props = {
      paused: false,
      hasFolder: false,
      offered,
      openView: vi.fn(),
      chooseFolder: vi.fn(async () => true),
      onError: vi.fn(),
      ...over,
    };
    const r = render(<WelcomeTour {...props} />);
    return { ...r, props, again: (o: Partial<typeof props>) => r.rerender(<WelcomeTour {...props} {...o} />) };
  }
  const header = () => document.querySelector(".pln-tour-head > span")?.textContent;

  it("starts at the folder step on a fresh install, without Next until a folder exists", () => {
    const { props, again } = renderTour();
    expect(header()).toBe("WELCOME TO PAGELIN DESKTOP · 1/2");
    expect(screen.getByRole("heading", { name: "Choose your manga folder" })).toBeTruthy();
    expect(screen.getByText(/^Choose a folder to continue the tour/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Choose folder" }));
    expect(props.chooseFolder).toHaveBeenCalledTimes(1);
    again({ hasFolder: true });
    expect(props.openView).toHaveBeenCalledWith("library");
    expect(header()).toBe("WELCOME TO PAGELIN DESKTOP · 2/2");
    expect(screen.queryByRole("button", { name: "Skip tour" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Finish" }));
    expect(localStorage.getItem("pagelin.onboarding.done")).toBe("1");
    expect(document.querySelector(".pln-tour")).toBeNull();
  });

  it("leaves out the steps whose view this build does not offer, and walks the rest in order", () => {
    const openView = vi.fn();
    renderTour({
      hasFolder: true,
      offered: (v) => ["library", "discover", "plugins"].includes(v),
      signIn: vi.fn(),
      openView,
    });
    const titles: (string | null)[] = [];
    for (let i = 0; i < 4; i++) {
      titles.push(screen.getByRole("heading").textContent);
      fireEvent.click(screen.getByRole("button", { name: i === 3 ? "Finish" : "Next" }));
    }
    expect(titles).toEqual([
      "Your library & reader",
      "Discover & download",
      "Plugins & requests",
      "Link your account (optional)",
    ]);
    expect(openView.mock.calls.map((c) => c[0])).toEqual(["library", "discover", "plugins", "library"]);
  });

  it("Sign in on the last step finishes the tour and opens sign-in", () => {
    const signIn = vi.fn();
    renderTour({ hasFolder: true, signIn });
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(header()).toBe("WELCOME TO PAGELIN DESKTOP · 3/3");
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(signIn).toHaveBeenCalled();
    expect(localStorage.getItem("pagelin.onboarding.done")).toBe("1");
  });

  it("Skip tour ends it for good", () => {
    const { unmount } = renderTour();
    const skip = screen.getByRole("button", { name: "Skip tour" });
    expect(skip.title).toBe("Close the tour and explore on your own");
    fireEvent.click(skip);
    expect(document.querySelector(".pln-tour")).toBeNull();
    unmount();
    renderTour();
    expect(document.querySelector(".pln-tour")).toBeNull();
  });

  const box = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });
  it.each<[string, ReturnType<typeof box>[], ReturnType<typeof tourPlace>]>([
    ["nothing to avoid", [], null],
    ["a control clear of the corner", [box(600, 820, 800, 850)], null],
    // Lifted on its own side rather than jumping across the page.
    ["the run button under the corner", [box(700, 820, 950, 850)], { left: null, bottom: 84 }],
    ["a hidden control (no size)", [box(900, 820, 900, 820)], null],
    ["controls under both corners", [box(700, 820, 950, 850), box(100, 700, 300, 860)], { left: null, bottom: 84 }],
    ["a column of controls up the right side", [box(900, 40, 1320, 850)], { left: 224, bottom: 24 }],
    ["controls everywhere", [box(900, 40, 1320, 850), box(100, 700, 300, 860)], null],
  ])("places the card with %s", (_, avoid, place) =>
    expect(tourPlace({ width: 400, height: 180 }, { width: 1340, height: 880 }, 200, avoid)).toEqual(place),
  );

  it("moves above a control it would cover once it turns up, and back down when it goes", async () => {
    renderTour({ hasFolder: true });
    const card = document.querySelector<HTMLElement>(".pln-tour")!;
    expect(card.style.left).toBe("");
    Object.defineProperty(card, "offsetWidth", { configurable: true, value: 400 });
    Object.defineProperty(card, "offsetHeight", { configurable: true, value: 180 });
    const run = document.createElement("button");
    run.setAttribute("data-tour-avoid", "");
    run.getBoundingClientRect = () => ({
      ...box(window.innerWidth - 200, window.innerHeight - 60, window.innerWidth - 20, window.innerHeight - 30),
      x: 0,
      y: 0,
      width: 180,
      height: 30,
      toJSON: () => ({}),
    });
    document.body.append(run);
    await vi.waitFor(() => expect(card.style.bottom).toBe("84px"));
    expect(card.style.left).toBe("");
    run.remove();
    await vi.waitFor(() => expect(card.style.bottom).toBe(""));
  });

  it("waits while paused (the reader is on screen) and neither draws nor moves on", () => {
    const { props, again } = renderTour({ paused: true, hasFolder: true });
    expect(document.querySelector(".pln-tour")).toBeNull();
    expect(props.openView).not.toHaveBeenCalled();
    again({ paused: false, hasFolder: true });
    expect(header()).toBe("WELCOME TO PAGELIN DESKTOP · 2/2");
  });

  it("reports a failing folder choice", async () => {
    const { props } = renderTour({
      chooseFolder: vi.fn(async () => Promise.reject("The folder dialog is unavailable.")),
    });
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Choose folder" })));
    expect(props.onError).toHaveBeenCalledWith("The folder dialog is unavailable.");
  });
});

describe("New pills in Settings", () => {
  const settingsWith = (fresh: string[]) => {
    const given = {
      frame: { version: "1.0.0" },
      account: fakeAccount(),
      nav: { settingsSection: { id: "appearance" }, newOnOpen: new Map([["settings", new Set(fresh)]]) },
      library: {
        libraryView: { viewMode: "grid", setViewMode: vi.fn(), sort: "title", setSort: vi.fn() },
        library: { folders: { roots: [], scanning: false } },
      },
    };
    return render(
      <Features given={given}>
        <SettingsView />
      </Features>,
    );
  };
  const groupButton = (name: string) =>
    screen
      .getAllByRole("button")
      .find((b) => b.classList.contains("pln-settings-group") && b.textContent?.startsWith(name))!;

  it("mark the Appearance group while another group is current, then Custom and the Theme sub-link", () => {
    settingsWith(["theme-builder"]);
    expect(groupButton("Appearance").textContent).toBe("Appearance");
    expect(screen.getByRole("radio", { name: /Custom/ }).textContent).toContain("New");
    expect(screen.getByRole("button", { name: /^Theme/ }).querySelector(".pln-marker-dot")).not.toBeNull();
    expect(screen.getByRole("button", { name: /^Font/ }).querySelector(".pln-marker-dot")).toBeNull();
    fireEvent.click(groupButton("Reading"));
    expect(groupButton("Appearance").textContent).toBe("AppearanceNew");
  });

  it.each([
    [["theme-font"], "Font"],
    [["theme-background"], "Background picture"],
  ])("put the pill on the title the marker %j names", (fresh, title) => {
    settingsWith(fresh);
    expect(screen.getByRole("heading", { name: `${title} New` })).toBeTruthy();
  });

  it("show none when nothing was new at opening", () => {
    settingsWith([]);
    expect(screen.queryByText("New")).toBeNull();
  });
});

describe("in the root", () => {
  const tour = () => document.querySelector(".pln-tour");

  it("shows the Settings pills on the visit that marks them seen and not on the next, and the rail's dot until then", async () => {
    updatedInstall();
    localStorage.setItem("pagelin.rail.layout", JSON.stringify({ top: ["library"], bottom: ["settings"], hidden: [] }));
    const { Root } = await import("../src/shell/Root");
    render(<Root />);
    expect(tour()).toBeNull();
    const settings = screen.getByRole("button", { name: "Settings New" });
    expect(settings.querySelector(".pln-rail-new")).not.toBeNull();
    fireEvent.click(settings);
    fireEvent.click(await screen.findByRole("button", { name: /^Appearance/ }, { timeout: 15_000 }));
    expect((await screen.findByRole("radio", { name: /Custom/ }, { timeout: 15_000 })).textContent).toContain("New");
    expect(settings.querySelector(".pln-rail-new")).toBeNull();
    expect(isNew("theme-builder")).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Library" }));
    fireEvent.click(settings);
    fireEvent.click(await screen.findByRole("button", { name: /^Appearance/ }, { timeout: 15_000 }));
    expect((await screen.findByRole("radio", { name: /Custom/ }, { timeout: 15_000 })).textContent).toBe("Custom");
  });

  it("keeps the tour away while a file handed over at start is opening", async () => {
    const target = (await import("./fakeBridge")).deferred<unknown>();
    bridge.reply("take_open_files", ["/books/Berserk/Vol 1.cbz"]).on("open_file_target", () => target.promise);
    const { Root } = await import("../src/shell/Root");
    render(<Root />);
    await screen.findByText("Vol 1", {}, { timeout: 15_000 });
    expect(tour()).toBeNull();
    await act(async () => target.reject("Pagelin can't read this file."));
    await vi.waitFor(() => expect(tour()).not.toBeNull(), { timeout: 15_000 });
    expect(screen.getByRole("heading", { name: "Choose your manga folder" })).toBeTruthy();
  });
});
