// The frame: toasts, the start-up calls, and the settings that drive the theme and keep-awake.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { lazy, Suspense } from "react";
import { Root, ViewBoundary } from "../src/shell/Root";
import { ToastProvider, useToasts, type ToastApi } from "../src/controls/toasts";
import { setKeepAwakeReason } from "../src/jobs/keepAwake";
import { bridge, flush } from "./fakeBridge";
import "./preloadViews";
import { METER_MS, SysMeter } from "../src/views/meter/SysMeter";
import { until } from "./fakes/until";

beforeEach(() => {
  bridge.reset();
});

function Grab({ into }: { into: (t: ToastApi) => void }) {
  into(useToasts());
  return null;
}

describe("toasts", () => {
  it("time out, pause while pointed at, and keep running their action's dismissal when it throws", () => {
    vi.useFakeTimers();
    try {
      let t!: ToastApi;
      render(
        <ToastProvider>
          <Grab into={(x) => (t = x)} />
        </ToastProvider>,
      );
      act(() => void t.push("Saved", "success"));
      const toast = screen.getByRole("status");
      expect(toast.textContent).toContain("✓");
      act(() => vi.advanceTimersByTime(2000));
      fireEvent.mouseEnter(toast);
      act(() => vi.advanceTimersByTime(10_000));
      expect(screen.queryByText("Saved")).not.toBeNull();
      fireEvent.mouseLeave(toast);
      act(() => vi.advanceTimersByTime(2199));
      expect(screen.queryByText("Saved")).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.queryByText("Saved")).toBeNull();

      act(
        () =>
          void t.push("Kept", "info", 0, {
            onClick: () => {
              throw new Error("no");
            },
          }),
      );
      act(() => vi.advanceTimersByTime(60_000));
      fireEvent.click(screen.getByRole("button", { name: "View" }));
      expect(screen.queryByText("Kept")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the root", () => {
  it("sends the close-to-tray choice at start and reads the version", async () => {
    localStorage.setItem("pagelin.system.closeToTray", "0");
    bridge.reply("plugin:app|version", "0.12.3").reply("set_close_to_tray", null);
    render(<Root />);
    await vi.waitFor(
      () => expect(bridge.callsOf("set_close_to_tray").map((c) => c.args)).toEqual([{ enabled: false }]),
      { timeout: 15_000 },
    );
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(await screen.findByText("Pagelin desktop · v0.12.3", {}, { timeout: 15_000 })).toBeTruthy();
  });

  it("keeps the version default when the shell refuses it", async () => {
    bridge.fail("plugin:app|version", "Command plugin:app|version not allowed by ACL");
    render(<Root />);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(await screen.findByText("Pagelin desktop · v0.11.0", {}, { timeout: 15_000 })).toBeTruthy();
  });

  it("switches the theme from Settings and stores it", async () => {
    render(<Root />);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    fireEvent.click(await screen.findByRole("button", { name: "Appearance" }, { timeout: 15_000 }));
    fireEvent.click(await screen.findByRole("radio", { name: /Pink/ }, { timeout: 15_000 }));
    expect(document.documentElement.dataset.theme).toBe("pink");
    expect(localStorage.getItem("pagelin.theme")).toBe("pink");
    fireEvent.click(screen.getByRole("radio", { name: /Custom/ }));
    expect(document.documentElement.dataset.theme).toBe("custom");
    expect(document.getElementById("pagelin-custom-theme")!.textContent).toContain(':root[data-theme="custom"]');
  });

  it("says when it keeps the computer awake, and turning the setting off releases it", async () => {
    bridge.reply("set_keep_awake", null);
    render(<Root />);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    fireEvent.click(await screen.findByRole("button", { name: "Sharing & system" }, { timeout: 15_000 }));
    act(() => setKeepAwakeReason("downloads", true));
    expect(screen.getByText(/Keeping it awake now\.$/)).toBeTruthy();
    const toggle = screen.getByRole("switch", { name: /Don't let the computer sleep/ });
    await act(async () => fireEvent.click(toggle));
    await flush();
    expect(bridge.callsOf("set_keep_awake").map((c) => c.args?.on)).toEqual([true, false]);
    expect(screen.queryByText(/Keeping it awake now\./)).toBeNull();
  });
});

describe("the title bar's meter", () => {
  // The meter's period is a chain of timeouts, so its tests run the clock by hand.
  const advance = async (ms: number) => void (await act(async () => void (await vi.advanceTimersByTimeAsync(ms))));

  it("shows the program's use and names the machine's cores", async () => {
    bridge.reply("sys_stats", {
      app_memory: 209715200,
      app_cpu: 1.52,
      app_processes: 3,
      sys_memory_used: 3758096384,
      sys_memory_total: 16106127360,
      sys_cpu: 12.4,
      cpu_count: 8,
      processes: [],
    });
    render(<Root />);
    const meter = await screen.findByRole("button", { name: /cores/ }, { timeout: 15_000 });
    expect(meter.getAttribute("aria-label")).toBe(
      "Pagelin: 1.5% CPU · 200 MB RAM (3 processes). System: 12% CPU (8 cores) · 3.5 GB of 15 GB RAM in use",
    );
    expect(meter.textContent).toBe("CPU1.5%RAM200 MB");
  });

  it("asks every 5 s and leaves the drawn meter alone while its figures stay the same", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
    try {
      let sample = 0;
      // Only the tooltip's figures (the system's use) move from one sample to the next.
      bridge.on("sys_stats", () => ({
        app_memory: 209715200,
        app_cpu: 1.52,
        app_processes: 1,
        sys_memory_used: 3758096384 + ++sample * 4096,
        sys_memory_total: 16106127360,
        sys_cpu: 10 + sample,
        cpu_count: 8,
        processes: [],
      }));
      render(<SysMeter />);
      await advance(0);
      const meter = screen.getByRole("button", { name: /cores/ });
      const changes: MutationRecord[] = [];
      const watch = new MutationObserver((m) => changes.push(...m));
      watch.observe(meter, { subtree: true, childList: true, characterData: true, attributes: true });
      await advance(4 * METER_MS);
      await until(() => bridge.callsOf("sys_stats").length === 5, "four more samples");
      await advance(0);
      watch.disconnect();
      expect(changes).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    // [hidden for, samples by the end: the one at start, then ...]
    ["a period or more: a sample at once when shown", 3 * METER_MS, [1, 1, 2, 3]],
    ["less than a period: the period it was in goes on", METER_MS / 5, [1, 1, 1, 2]],
  ])("fetches nothing while the window is hidden; hidden for %s", async (_, away, expected) => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "Date"] });
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(false);
    try {
      bridge.reply("sys_stats", {
        app_memory: 1,
        app_cpu: 0,
        app_processes: 1,
        sys_memory_used: 1,
        sys_memory_total: 2,
        sys_cpu: 0,
        cpu_count: 2,
        processes: [],
      });
      render(<SysMeter />);
      const samples = () => bridge.callsOf("sys_stats").length;
      await advance(0);
      const seen: number[] = [samples()];
      await advance(METER_MS / 5);
      hidden.mockReturnValue(true);
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
      await advance(away);
      seen.push(samples());
      hidden.mockReturnValue(false);
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
      await advance(0);
      seen.push(samples());
      // The next sample comes a period after the last one, however long the window was away.
      const next = away >= METER_MS ? METER_MS : METER_MS - METER_MS / 5 - away;
      await advance(next - 1);
      expect(samples()).toBe(seen[2]);
      await advance(1);
      seen.push(samples());
      expect(seen).toEqual(expected);
    } finally {
      hidden.mockRestore();
      vi.useRealTimers();
    }
  });

  it("stays away when switched off", async () => {
    localStorage.setItem("pagelin.titlebar.sysMeter", "0");
    bridge.reply("sys_stats", {
      app_memory: 1,
      app_cpu: 0,
      app_processes: 1,
      sys_memory_used: 1,
      sys_memory_total: 2,
      sys_cpu: 0,
      cpu_count: 2,
      processes: [],
    });
    render(<Root />);
    await flush(10);
    expect(bridge.callsOf("sys_stats")).toEqual([]);
    expect(document.querySelector(".pln-meter")).toBeNull();
  });
});

describe("a view that cannot load", () => {
  it("leaves its half with the loading spinner, not a blank page", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const Broken = lazy(() => Promise.reject(new Error("chunk missing")));
    render(
      <ViewBoundary>
        <Suspense fallback={null}>
          <Broken />
        </Suspense>
      </ViewBoundary>,
    );
    expect(await screen.findByRole("status", { name: "Loading" })).toBeTruthy();
    expect(error).toHaveBeenCalled();
  });
});
