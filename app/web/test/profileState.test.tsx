// The root's own profile on fake timers against the local stand-in: loading `me` per user, the publish
// triggers with one scheduled publish and one request in flight, settings merged at once, and the body that
// reaches the service.
import { act, renderHook } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { CollectionsData } from "../src/collections/model";
import { PROFILE_GARBLED } from "../src/profiles/service";
import { GIF_TOO_BIG, type PictureCodec } from "../src/profiles/pictures";
import { useProfileRoot, type ProfileRootInput } from "../src/profiles/useProfileRoot";
import { freshModuleState } from "../src/store/moduleState";
import { keepAccountToken } from "../src/account/token";
import { emitWindowEvent } from "../src/transport/windowEvents";
import { bridge } from "./fakeBridge";
import { FakeService, type ServiceUser } from "./fakes/service";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { until } from "./fakes/until";

const USER: ServiceUser = { id: "u1", email: "mika@example.org", name: "Mika" };
const OTHER: ServiceUser = { id: "u2", email: "kai@example.org", name: "Kai" };
const DEVICE = "d".repeat(64);
const NOW = new Date(2026, 5, 15, 12).getTime();
let service: FakeService;
let keyring: ReturnType<typeof fakeKeyring>;

beforeAll(async () => {
  service = await FakeService.start();
});
afterAll(() => service.close());
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(NOW);
  bridge.reset();
  bridge.on("device_id", () => DEVICE);
  freshModuleState();
  service.log.length = 0;
  service.profiles.published.length = 0;
  routeShellFetch(bridge, () => service.url);
  keyring = fakeKeyring(bridge);
  signIn(USER);
  service.profiles.of(USER.id).username = "mika";
});
afterEach(() => vi.useRealTimers());

function signIn(user: ServiceUser) {
  localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user }));
  keyring.held.set("account.token", service.signIn(user));
}

const CATALOGUE = [{ id: 1, title: "Harbor Lights", chaps: 40 }];
const EMPTY: CollectionsData = { status: {}, collections: [], updatedAt: 0 };
const puts = () => service.requests("PUT /api/profile/me");

function mount(over: Partial<ProfileRootInput> = {}) {
  const toast = vi.fn();
  const initialProps: ProfileRootInput = {
    userId: USER.id,
    catalogue: CATALOGUE,
    collections: EMPTY,
    version: "0.11.0",
    toast,
    ...over,
  };
  const hook = renderHook((p: ProfileRootInput) => useProfileRoot(p), { initialProps });
  return { ...hook, toast, props: initialProps };
}

/** `me` has arrived and the effects its arrival starts have run: they schedule the first publish, which a
 *  test's clock must not pass before. The answer's render and those effects may come in separate turns. */
const loaded = (result: { current: { me: unknown } }) =>
  until(() => result.current.me !== null && vi.getTimerCount() > 0, "me and its publish schedule");

/** Moves the fake clock on and lets the requests it started arrive. */
async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

describe("the own profile", () => {
  it("loads per signed-in user and is cleared when the user changes", async () => {
    const { result, rerender, props } = mount();
    await loaded(result);
    expect(result.current.me?.username).toBe("mika");
    // As a new link does: the other account's token replaces the one held.
    await act(() => keepAccountToken(service.signIn(OTHER)));
    service.profiles.of(OTHER.id).username = "kai";
    rerender({ ...props, userId: OTHER.id });
    expect(result.current.me).toBeNull();
    await until(() => result.current.me?.username === "kai", "the other user's profile");
    rerender({ ...props, userId: null });
    expect(result.current.me).toBeNull();
  });

  it("shows the garbled-answer sentence for an HTML answer, and the service's own otherwise", async () => {
    service.script(
      "GET /api/profile/me",
      { raw: "<html>oops</html>" },
      { status: 500, body: { detail: "Try later." } },
    );
    const { result } = mount();
    await until(() => result.current.error !== "", "the error");
    expect(result.current.error).toBe(PROFILE_GARBLED);
    await act(() => result.current.reload());
    expect(result.current.error).toBe("Try later.");
    await act(() => result.current.reload());
    expect(result.current.error).toBe("");
    expect(result.current.me?.username).toBe("mika");
  });
});

describe("publishing", () => {
  it("publishes once, 5000 ms after the load, though the catalogue asked for 3000", async () => {
    const { result } = mount();
    await loaded(result);
    await advance(4999);
    expect(puts()).toHaveLength(0);
    await advance(1);
    await until(() => puts().length === 1, "the publish");
    await advance(60_000);
    expect(puts()).toHaveLength(1);
  });

  it("publishes 45000 ms after reading, with only the latest trigger pending", async () => {
    const { result } = mount();
    await loaded(result);
    await advance(5000);
    await until(() => puts().length === 1, "the first publish");
    act(() => emitWindowEvent("pagelin:reading-logged"));
    await advance(30_000);
    act(() => emitWindowEvent("pagelin:progress-synced"));
    await advance(44_999);
    expect(puts()).toHaveLength(1);
    await advance(1);
    await until(() => puts().length === 2, "the publish after reading");
  });

  it("waits for a catalogue before the reading triggers count", async () => {
    const { result } = mount({ catalogue: [] });
    await loaded(result);
    await advance(5000);
    await until(() => puts().length === 1, "the load's publish");
    act(() => emitWindowEvent("pagelin:reading-logged"));
    await advance(1_800_000);
    expect(puts()).toHaveLength(1);
  });

  it("sends the snapshot, the device, the whole log, the milestones and the version", async () => {
    localStorage.setItem(
      "pagelin.progress",
      JSON.stringify({ "t:harbor": { title: "Harbor Lights", read: 3, updatedAt: NOW - 1000 } }),
    );
    const log = { "2026-06-14": { c: 5, t: ["Harbor Lights"] } };
    localStorage.setItem("pagelin.readingLog", JSON.stringify(log));
    const { result } = mount();
    await loaded(result);
    await advance(5000);
    await until(() => puts().length === 1, "the publish");
    expect(puts()[0].body).toEqual({
      snapshot: {
        reading: [{ id: "1", title: "Harbor Lights", total: 40, read: 3, at: NOW - 1000 }],
        collections: [],
        stats: { completed: 0, reading: 0, chapters: 5, series: 1, genres: [] },
      },
      activity: { device: DEVICE, days: log },
      milestones: { chapters: 5, completed: 0 },
      version: "0.11.0",
    });
  });

  it("merges a settings change at once, publishes it at once, and never runs two publishes together", async () => {
    const { result } = mount();
    await loaded(result);
    const open = service.gate("PUT /api/profile/me");
    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = result.current.updateSettings({ show_stats: false });
    });
    expect(result.current.me?.settings.show_stats).toBe(false);
    await until(() => puts().length === 1, "the first publish");
    act(() => {
      second = result.current.updateSettings({ public: false });
      void result.current.updateSettings({ color: "#ec5b46" });
    });
    await advance(10_000);
    expect(puts()).toHaveLength(1);
    open();
    await act(() => Promise.all([first, second]));
    await until(() => puts().length === 2, "the gathered publish");
    expect(puts().map((r) => (r.body as { settings: unknown }).settings)).toEqual([
      { show_stats: false },
      { public: false, color: "#ec5b46" },
    ]);
    expect(result.current.me?.settings).toMatchObject({ show_stats: false, public: false, color: "#ec5b46" });
  });

  it("rejects a failed settings publish with its sentence and keeps the last data", async () => {
    const { result } = mount();
    await loaded(result);
    service.script("PUT /api/profile/me", { raw: "<html>Proxy error</html>", status: 200 });
    let failure: unknown;
    await act(() => result.current.updateSettings({ show_reading: false }).catch((e: unknown) => void (failure = e)));
    expect((failure as Error).message).toBe(PROFILE_GARBLED);
    expect(result.current.error).toBe(PROFILE_GARBLED);
    expect(result.current.me?.username).toBe("mika");
  });

  it("publishes 1000 ms after a new username", async () => {
    const { result } = mount();
    await loaded(result);
    await act(() => result.current.setUsername("mika_reads"));
    expect(result.current.me?.username).toBe("mika_reads");
    await advance(999);
    expect(puts()).toHaveLength(0);
    await advance(1);
    await until(() => puts().length === 1, "the publish");
    await advance(10_000);
    expect(puts()).toHaveLength(1);
  });
});

describe("pictures", () => {
  /** Decodes every file to 640×480 and draws a tiny JPEG. */
  const codec: PictureCodec = {
    dataUrl: async (f) => `data:${f.type};base64,R0lG`,
    decode: async () => ({ source: {} as CanvasImageSource, width: 640, height: 480 }),
    jpeg: () => "data:image/jpeg;base64,/9j/",
  };
  const file = (type: string, size = 16) => new File([new Uint8Array(size)], "pic", { type });

  it("sends a GIF with its still, answers that it is animated, and toasts it", async () => {
    const { result, toast } = mount({ codec });
    await loaded(result);
    let animated: boolean | undefined;
    await act(async () => void (animated = await result.current.uploadAvatar(file("image/gif"))));
    expect(animated).toBe(true);
    expect(service.requests("POST /api/profile/me/avatar")[0].body).toEqual({
      image: "data:image/gif;base64,R0lG",
      still: "data:image/jpeg;base64,/9j/",
    });
    expect(result.current.me).toMatchObject({ has_photo: true, animated: true });
    expect(toast).toHaveBeenCalledWith("Animated photo is on.", "success");
    await act(() => result.current.removeAvatar());
    expect(result.current.me?.has_photo).toBe(false);
    expect(toast).toHaveBeenLastCalledWith("Photo removed. Your mascot is back.", "success");
  });

  it("refuses a GIF over the limit before sending anything", async () => {
    const { result, toast } = mount({ codec });
    await loaded(result);
    await expect(result.current.uploadAvatar(file("image/gif", 4_000_001))).rejects.toThrow(new Error(GIF_TOO_BIG));
    expect(service.requests("POST /api/profile/me/avatar")).toEqual([]);
    expect(toast).not.toHaveBeenCalled();
  });

  it("publishes 1000 ms after a new banner", async () => {
    const { result, toast } = mount({ codec });
    await loaded(result);
    await act(() => result.current.uploadBanner(file("image/png")));
    expect(service.requests("POST /api/profile/me/banner")[0].body).toEqual({ image: "data:image/jpeg;base64,/9j/" });
    expect(result.current.me?.banner_url).toMatch(/banner/);
    expect(toast).toHaveBeenCalledWith("Banner updated.", "success");
    await advance(1000);
    await until(() => puts().length === 1, "the publish");
  });
});
