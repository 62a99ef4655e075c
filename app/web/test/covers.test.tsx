// The local cover map, the cover element's fallback, and the cover cache setting.
import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { formatMiB, usageLine } from "../src/covers/cacheSize";
import { CoverCacheSetting } from "../src/views/settings/CoverCacheSetting";
import { CoverImage } from "../src/controls/CoverImage";
import { coverChoice, useCoverMap, type CoverSource } from "../src/covers/useCoverMap";
import { bridge, deferred, flush } from "./fakeBridge";

beforeEach(() => bridge.reset());

const series = (n: number, from = 0): CoverSource[] =>
  Array.from({ length: n }, (_, i) => ({ path: `/lib/s${from + i}`, rootPath: "/lib" }));
const urlsFor = (args: Record<string, unknown>) => (args.paths as string[]).map((p) => `reader://localhost/?p=${p}`);

describe("local cover map", () => {
  it("asks 500 paths once, then only a new path once", async () => {
    bridge.on("series_thumb_urls", urlsFor).reply("prime_series_covers", null);
    const first = series(500);
    const { result, rerender } = renderHook(({ list }) => useCoverMap(list, () => false), {
      initialProps: { list: first },
    });
    await act(flush);
    expect(Object.keys(result.current)).toHaveLength(500);
    rerender({ list: [...first, ...series(1, 500)] });
    await act(flush);
    rerender({ list: [...first, ...series(1, 500)] });
    await act(flush);
    expect(bridge.callsOf("series_thumb_urls").map((c) => (c.args!.paths as string[]).length)).toEqual([500, 1]);
    expect(result.current["/lib/s500"]).toBe("reader://localhost/?p=/lib/s500");
    expect(bridge.callsOf("prime_series_covers").map((c) => (c.args!.paths as string[]).length)).toEqual([500, 1]);
  });

  it("drops an answer for a superseded list and asks again", async () => {
    const gates = [deferred<string[]>(), deferred<string[]>()];
    let n = 0;
    bridge.on("series_thumb_urls", () => gates[n++]!.promise).reply("prime_series_covers", null);
    const { result, rerender } = renderHook(({ list }) => useCoverMap(list, () => false), {
      initialProps: { list: series(2) },
    });
    await act(flush);
    rerender({ list: series(3) });
    await act(flush);
    gates[0]!.resolve(["old0", "old1"]);
    await act(flush);
    expect(result.current).toEqual({});
    gates[1]!.resolve(["n0", "n1", "n2"]);
    await act(flush);
    expect(result.current).toEqual({ "/lib/s0": "n0", "/lib/s1": "n1", "/lib/s2": "n2" });
  });

  it("stores no cover for a failed or short answer and never asks WebDAV roots", async () => {
    bridge.on("series_thumb_urls", () => ["only-first"]).reply("prime_series_covers", null);
    const list = [...series(2), { path: "/dav/x", rootPath: "/dav" }];
    const { result } = renderHook(() => useCoverMap(list, (r) => r === "/dav"));
    await act(flush);
    expect(result.current).toEqual({ "/lib/s0": "only-first", "/lib/s1": "" });
    expect(bridge.callsOf("series_thumb_urls")[0]!.args).toEqual({ paths: ["/lib/s0", "/lib/s1"] });

    bridge.reset();
    bridge.fail("series_thumb_urls", "busy").reply("prime_series_covers", null);
    const failed = renderHook(() => useCoverMap(series(2), () => false));
    await act(flush);
    expect(failed.result.current).toEqual({ "/lib/s0": "", "/lib/s1": "" });
  });

  it.each([
    [{ coverImage: "cat" }, "local", { coverImage: "cat", coverFallback: "local" }],
    [{ coverImage: "same" }, "same", { coverImage: "same", coverFallback: "" }],
    [{}, "local", { coverImage: "local", coverFallback: "" }],
    [{}, undefined, { coverImage: "", coverFallback: "" }],
  ])("chooses %j with local %j", (s, local, expected) => {
    expect(coverChoice(s, local)).toEqual(expected);
  });
});

describe("cover element", () => {
  it("switches to the fallback once, then shows only the frame", () => {
    const { container } = render(<CoverImage src="https://cat/x.jpg" fallback="reader://localhost/?p=a&t=2" eager />);
    const img = () => container.querySelector("img");
    expect(img()!.getAttribute("src")).toBe("https://cat/x.jpg");
    fireEvent.error(img()!);
    expect(img()!.getAttribute("src")).toBe("reader://localhost/?p=a&t=2");
    fireEvent.error(img()!);
    expect(img()).toBeNull();
    expect(container.querySelector(".pln-cover-ph")).toBeNull();
  });

  it.each([
    ["before the first frame is drawn", 0, true],
    ["two frames later", 2, false],
  ])("an image arriving %s fades only when it was not cached", (_, frames, instant) => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
    try {
      const { container } = render(<CoverImage src="a.jpg" eager />);
      for (let i = 0; i < frames; i++) act(() => vi.advanceTimersToNextFrame());
      fireEvent.load(container.querySelector("img")!);
      const img = container.querySelector("img")!;
      expect(img.classList.contains("pln-loaded")).toBe(true);
      expect(img.classList.contains("pln-instant")).toBe(instant);
    } finally {
      vi.useRealTimers();
    }
  });

  it("gives up at once without a fallback, and starts over for a new source", () => {
    const { container, rerender } = render(<CoverImage src="a.jpg" fallback="a.jpg" eager />);
    fireEvent.error(container.querySelector("img")!);
    expect(container.querySelector("img")).toBeNull();
    rerender(<CoverImage src="b.jpg" fallback="a.jpg" eager />);
    expect(container.querySelector("img")!.getAttribute("src")).toBe("b.jpg");
  });
});

describe("cover cache size", () => {
  it.each([
    [1536, "1.5 GB"],
    [2048, "2 GB"],
    [1023, "1023 MB"],
    [0, "0 MB"],
    [10240, "10 GB"],
  ])("%d MiB reads %s", (mb, text) => expect(formatMiB(mb)).toBe(text));

  it("reads the usage and the trimming sentence", () => {
    expect(usageLine({ limit_mb: 2048, used_mb: 1536 })).toBe(
      "1.5 GB of 2 GB used. Cached covers past this size are trimmed (least-recently-seen first) and regenerate the next time you view them.",
    );
    expect(usageLine(null)).toMatch(/^Cached covers past/);
  });

  it("stores and sends the chosen size, then asks the usage again", async () => {
    localStorage.setItem("pagelin.thumbs.limitMb", "50");
    let used = 100;
    bridge.on("thumb_cache_stats", () => ({ limit_mb: 2048, used_mb: used })).reply("set_thumb_cache_limit", null);
    render(<CoverCacheSetting />);
    expect(screen.getByRole("radio", { name: "2 GB" }).getAttribute("aria-checked")).toBe("true");
    expect(await screen.findByText(/^100 MB of 2 GB used\./)).toBeTruthy();
    used = 1536;
    fireEvent.click(screen.getByRole("radio", { name: "5 GB" }));
    await act(flush);
    expect(localStorage.getItem("pagelin.thumbs.limitMb")).toBe("5120");
    expect(bridge.callsOf("set_thumb_cache_limit").map((c) => c.args)).toEqual([{ mb: 5120 }]);
    expect(bridge.callsOf("thumb_cache_stats")).toHaveLength(2);
    expect(screen.getByText(/^1.5 GB of 2 GB used\./)).toBeTruthy();
  });
});
