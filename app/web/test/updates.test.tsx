// App updates: version order, release notes, download progress, the dialog driven by a scripted updater,
// the start-up offer with its banner entry, and Settings' "Check for updates".
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Root } from "../src/shell/Root";
import { Features } from "./fakes/features";
import type { DownloadEvent } from "../src/transport/modules/updater";
import { downloadAndInstall } from "../src/transport/modules/updater";
import { compareVersions, isNewerVersion } from "../src/updates/version";
import { parseReleaseNotes } from "../src/updates/releaseNotes";
import {
  applyDownloadEvent,
  NO_PROGRESS,
  progressLine,
  progressPercent,
  type DownloadProgress,
} from "../src/updates/progress";
import { UpdateDialog } from "../src/views/updates/UpdateDialog";
import type { InstallResult, UpdateInfo } from "../src/updates/updates";
import { bannerEntries, snooze, visibleEntries, type BannerEntry } from "../src/updates/bannerEntries";
import { communityLinks } from "../src/updates/community";
import SettingsView from "../src/views/settings/SettingsView";
import { bridge, deferred } from "./fakeBridge";
import "./preloadViews";
import { ONBOARDING_KEY } from "../src/notify/markers";

beforeEach(() => {
  bridge.reset();
  sessionStorage.clear();
  // A returning user: the welcome tour would otherwise open a second dialog over the root.
  localStorage.setItem(ONBOARDING_KEY, "1");
});

const UPDATE: UpdateInfo = {
  rid: 7,
  version: "0.12.0",
  currentVersion: "0.11.0",
  body: "- Reader: pages turn faster\n\n* Library: rescans skip unchanged folders\n• Smaller download",
};

describe("version order", () => {
  it.each([
    ["1.10.0", "1.9.0", 1],
    ["1.9.0", "1.10.0", -1],
    ["0.11.0", "0.11.0", 0],
    ["v0.11.0", "0.11.0", 0],
    ["0.11", "0.11.0", 0],
    ["0.11.0-beta", "0.11.0", 0],
    ["2.0.0", "1.99.99", 1],
  ])("%s against %s gives %i", (a, b, order) => expect(compareVersions(a, b)).toBe(order));

  it("an older or equal version is not an update", () => {
    expect(isNewerVersion("1.10.0", "1.9.0")).toBe(true);
    expect(isNewerVersion("0.11.0", "0.11.0")).toBe(false);
    expect(isNewerVersion("0.10.9", "0.11.0")).toBe(false);
  });
});

describe("release notes", () => {
  it("split into trimmed lines without bullets, with a short lead before ': ' set apart", () => {
    const long = "x".repeat(61);
    expect(
      parseReleaseNotes(
        `  - Reader: pages turn faster\n\n* Fix\n• A: b\n${long}: too long\nTime: 10:30 works\nNo:space\n  \n- R: one letter lead`,
      ),
    ).toEqual([
      { lead: "Reader", text: "pages turn faster" },
      { text: "Fix" },
      { text: "A: b" },
      { text: `${long}: too long` },
      { lead: "Time", text: "10:30 works" },
      { text: "No:space" },
      { text: "R: one letter lead" },
    ]);
    expect(parseReleaseNotes(undefined)).toEqual([]);
  });
});

describe("download progress", () => {
  const run = (events: DownloadEvent[]) => events.reduce<DownloadProgress>(applyDownloadEvent, NO_PROGRESS);
  it.each<[string, DownloadEvent[], number | null, string]>([
    ["nothing yet", [], null, "Connecting…"],
    ["started with a length", [{ event: "Started", data: { contentLength: 4 * 1048576 } }], 0, "Connecting…"],
    [
      "half way",
      [
        { event: "Started", data: { contentLength: 4 * 1048576 } },
        { event: "Progress", data: { chunkLength: 2 * 1048576 } },
      ],
      50,
      "2.0 MB of 4.0 MB",
    ],
    [
      "no length: the size alone",
      [
        { event: "Started", data: { contentLength: null } },
        { event: "Progress", data: { chunkLength: 1572864 } },
      ],
      null,
      "1.5 MB",
    ],
    [
      "finished",
      [
        { event: "Started", data: { contentLength: 3000 } },
        { event: "Progress", data: { chunkLength: 1000 } },
        { event: "Finished" },
      ],
      100,
      "Installing…",
    ],
  ])("%s", (_, events, percent, line) => {
    const p = run(events);
    expect(progressPercent(p)).toBe(percent);
    expect(progressLine(p)).toBe(line);
  });
  it("says it closes to install on Windows", () =>
    expect(progressLine(run([{ event: "Finished" }]), true)).toBe("Closing to install…"));
});

/** A scripted updater: the test sends progress and settles the install and the restart. */
function scripted() {
  const installs: { onProgress: (e: DownloadEvent) => void; done: ReturnType<typeof deferred<InstallResult>> }[] = [];
  const restarts: ReturnType<typeof deferred<void>>[] = [];
  return {
    installs,
    restarts,
    install: (_u: UpdateInfo, onProgress: (e: DownloadEvent) => void) => {
      const done = deferred<InstallResult>();
      installs.push({ onProgress, done });
      return done.promise;
    },
    restart: () => {
      const d = deferred<void>();
      restarts.push(d);
      return d.promise;
    },
  };
}

const dialog = () => screen.getByRole("dialog");

describe("the update dialog", () => {
  function open(u: UpdateInfo = UPDATE, current = "0.11.0") {
    const s = scripted();
    const onClose = vi.fn();
    render(
      <UpdateDialog
        update={u}
        currentVersion={current}
        onClose={onClose}
        install={s.install}
        restart={s.restart}
        windows={false}
      />,
    );
    return { s, onClose };
  }

  it("offers the release with its notes, the lead of '- Reader: …' in bold", () => {
    const { onClose } = open();
    expect(dialog().textContent).toContain("Update available");
    expect(screen.getByRole("heading").textContent).toBe("Pagelin 0.12.0 is here");
    expect(dialog().textContent).toContain("v0.11.0→v0.12.0");
    expect(dialog().textContent).toContain("What's new · 3 changes");
    const items = within(dialog()).getAllByRole("listitem");
    expect(items.map((li) => li.querySelector("strong")?.textContent ?? null)).toEqual(["Reader:", "Library:", null]);
    expect(items[0].textContent).toBe("Reader: pages turn faster");
    fireEvent.keyDown(dialog(), { key: "Escape" });
    expect(onClose).toHaveBeenCalledWith("later");
  });

  it("shows no version pair when the installed version is the same, and one change in the singular", () => {
    open({ ...UPDATE, body: "Only fix" }, "0.12.0");
    expect(dialog().textContent).not.toContain("v0.12.0");
    expect(dialog().textContent).toContain("What's new · 1 change");
  });

  it("cannot be closed while downloading; no length gives an indeterminate bar and the size alone", async () => {
    const { s, onClose } = open();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    expect(screen.getByRole("heading").textContent).toBe("Installing Pagelin 0.12.0");
    expect(dialog().textContent).toContain("Keep Pagelin open until it's done.");
    expect(dialog().textContent).toContain("Connecting…");
    expect(within(dialog()).queryAllByRole("button")).toEqual([]);
    fireEvent.keyDown(dialog(), { key: "Escape" });
    fireEvent.mouseDown(dialog().parentElement!);
    expect(onClose).not.toHaveBeenCalled();

    act(() => {
      s.installs[0].onProgress({ event: "Started", data: { contentLength: null } });
      s.installs[0].onProgress({ event: "Progress", data: { chunkLength: 1572864 } });
    });
    const bar = screen.getByRole("progressbar");
    expect(bar.getAttribute("aria-valuenow")).toBeNull();
    expect(bar.className).toContain("pln-update-bar-indeterminate");
    expect(dialog().textContent).toContain("1.5 MB");
    expect(dialog().textContent).not.toContain(" of ");

    await act(async () => s.installs[0].done.resolve({ status: "installed" }));
    expect(screen.getByRole("heading").textContent).toBe("Pagelin 0.12.0 is installed");
    fireEvent.keyDown(dialog(), { key: "Escape" });
    expect(onClose).toHaveBeenCalledWith("installed");
  });

  it("a determinate bar follows the length", () => {
    const { s } = open();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    act(() => {
      s.installs[0].onProgress({ event: "Started", data: { contentLength: 2 * 1048576 } });
      s.installs[0].onProgress({ event: "Progress", data: { chunkLength: 524288 } });
    });
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("25");
    expect(dialog().textContent).toContain("512 KB of 2.0 MB");
  });

  it("a failed install shows its sentence, 'Try again' downloads again, and closing reports failed", async () => {
    const { s, onClose } = open();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await act(async () =>
      s.installs[0].done.resolve({
        status: "error",
        message: "The update's signature does not match — it was not installed.",
      }),
    );
    expect(dialog().textContent).toContain("Update failed");
    expect(screen.getByRole("heading").textContent).toBe("The update didn't finish");
    expect(screen.getByRole("alert").textContent).toBe("The update's signature does not match — it was not installed.");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(s.installs).toHaveLength(2);
    await act(async () => s.installs[1].done.resolve({ status: "error", message: "" }));
    expect(screen.getByRole("alert").textContent).toBe("Something went wrong.");
    fireEvent.mouseDown(dialog().parentElement!);
    expect(onClose).toHaveBeenCalledWith("failed");
  });

  it("restarting locks the dialog; a failed restart returns to the error stage", async () => {
    const { s, onClose } = open();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await act(async () => s.installs[0].done.resolve({ status: "installed" }));
    fireEvent.click(screen.getByRole("button", { name: "Restart now" }));
    expect(screen.getByRole("button", { name: "Restarting…" }).hasAttribute("disabled")).toBe(true);
    fireEvent.keyDown(dialog(), { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => s.restarts[0].reject("Restart refused"));
    expect(screen.getByRole("alert").textContent).toBe("Restart refused");
  });
});

describe("the plugin binding", () => {
  it("hands over only its own update's progress and stops listening afterwards", async () => {
    bridge.on("plugin:updater|download_and_install", ({ rid }) => {
      bridge.emit("updater:progress", { rid: 99, event: "Progress", data: { chunkLength: 5 } });
      bridge.emit("updater:progress", { rid, event: "Started", data: { contentLength: null } });
      bridge.emit("updater:progress", { rid, event: "Finished" });
      return null;
    });
    const seen: string[] = [];
    await downloadAndInstall(3, (e) => seen.push(e.event));
    expect(seen).toEqual(["Started", "Finished"]);
    expect(bridge.listenerCount("updater:progress")).toBe(0);
    bridge.fail("plugin:updater|download_and_install", "No update is ready to install.");
    await expect(downloadAndInstall(3, () => {})).rejects.toBe("No update is ready to install.");
    expect(bridge.listenerCount("updater:progress")).toBe(0);
  });
});

describe("the banner strip's entries", () => {
  const promo: BannerEntry = { id: "subreddit", lead: "Join our subreddit", action: { label: "Join", run: () => {} } };
  it("shows the update everywhere, promotions only where allowed, and nothing snoozed", () => {
    const [update] = bannerEntries(UPDATE, () => {});
    expect(update.lead).toBe("Update ready — Pagelin 0.12.0");
    expect(update.action?.label).toBe("Install");
    const ids = (promotions: boolean) => visibleEntries([update, promo], promotions).map((e) => e.id);
    expect(ids(true)).toEqual(["update", "subreddit"]);
    expect(ids(false)).toEqual(["update"]);
    snooze("subreddit");
    expect(sessionStorage.getItem("pagelin.banner.subreddit.snooze")).not.toBeNull();
    expect(ids(true)).toEqual(["update"]);
    expect(visibleEntries([promo], true, Date.now() + 86_400_001).map((e) => e.id)).toEqual(["subreddit"]);
  });
  it("has no community entries when the build sets no addresses", () =>
    expect(bannerEntries(null, () => {})).toEqual([]));
});

describe("at start-up", () => {
  it("an update found opens the dialog; 'Later' leaves the banner entry, which opens it again", async () => {
    bridge.reply("plugin:updater|check", UPDATE);
    render(<Root />);
    expect((await screen.findByRole("dialog")).textContent).toContain("Pagelin 0.12.0 is here");
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(
      await screen.findByText("Pagelin 0.12.0 is ready — install it anytime from the banner or Settings."),
    ).toBeTruthy();
    const strip = screen.getByRole("region", { name: "Announcements" });
    expect(strip.textContent).toContain("Update ready — Pagelin 0.12.0");
    fireEvent.click(within(strip).getByRole("button", { name: "Install" }));
    expect((await screen.findByRole("dialog")).textContent).toContain("Update available");
  });

  it("a failed check does nothing", async () => {
    bridge.fail("plugin:updater|check", "Could not reach the update server");
    render(<Root />);
    await vi.waitFor(() => expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("region", { name: "Announcements" })).toBeNull();
  });
});

describe("Settings › App updates", () => {
  function renderSettings(offer = vi.fn(async () => "offered")) {
    const setPending = vi.fn();
    const given = {
      frame: { version: "0.11.0" },
      nav: { settingsSection: { id: "updates" } },
      library: {
        libraryView: { viewMode: "grid", setViewMode: vi.fn(), sort: "title", setSort: vi.fn() },
        library: { folders: { roots: [], scanning: false } },
      },
      updates: { pending: null, offer, setPending },
    };
    render(
      <Features given={given}>
        <SettingsView />
      </Features>,
    );
    return { offer, setPending };
  }

  it("shows the version, and no changelog row in a build whose product site is the placeholder", () => {
    renderSettings();
    const section = document.getElementById("settings-updates")!;
    expect(section.textContent).toContain("Updates are signed before Pagelin installs them.");
    expect(section.textContent).toContain("v0.11.0");
    expect(section.textContent).not.toContain("invalid");
    expect(section.textContent).not.toContain("Changelog");
  });

  it.each([
    ["up to date", () => bridge.reply("plugin:updater|check", null), "Pagelin is up to date."],
    [
      "a failed check",
      () => bridge.fail("plugin:updater|check", "This build of Pagelin has no update address."),
      "Could not check for updates: This build of Pagelin has no update address.",
    ],
  ])("%s", async (_, script, sentence) => {
    script();
    renderSettings();
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    expect((await screen.findByRole("status")).textContent).toBe(sentence);
  });

  it("an available update goes through the dialog and shows its closing sentence", async () => {
    bridge.reply("plugin:updater|check", UPDATE);
    const { offer, setPending } = renderSettings(
      vi.fn(async () => "Pagelin 0.12.0 is ready — install it anytime from the banner or Settings."),
    );
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    expect((await screen.findByRole("status")).textContent).toBe(
      "Pagelin 0.12.0 is ready — install it anytime from the banner or Settings.",
    );
    expect(offer).toHaveBeenCalledWith(UPDATE);
    expect(setPending).toHaveBeenCalledWith(UPDATE);
  });
});

describe("the rail footer's community links", () => {
  it.each([
    ["an empty address", "", []],
    ["plain http", "http://forum.test/r/pagelin", []],
    ["a script", "javascript:alert(1)", []],
    ["not an address", "forum.test", []],
    ["https, trimmed", " https://forum.test/r/pagelin ", ["forum:https://forum.test/r/pagelin"]],
  ])("%s as the forum", (_, forum, expected) =>
    expect(communityLinks({ forum, chat: "", support: "" }).map((l) => `${l.id}:${l.url}`)).toEqual(expected),
  );

  it("keeps forum, chat server and support page in that order", () =>
    expect(
      communityLinks({ forum: "https://f.test", chat: "https://c.test", support: "https://s.test" }).map(
        (l) => l.label,
      ),
    ).toEqual(["Community forum", "Chat with us on Discord", "Support Pagelin"]));
});
