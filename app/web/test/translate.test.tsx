// Translation settings: the texts of sizes, progress and languages, the offline model hook shared by every
// control, and the Settings section with its engine rows, model check and saved-translations row.
import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { plural } from "../src/controls/format";
import { languageName, targetOptions } from "../src/translate/languages";
import { readEngine } from "../src/translate/settings";
import { storeSize } from "../src/translate/sizes";
import { OfflineDownload } from "../src/views/shared/OfflineDownload";
import {
  offlineProgressLabel,
  progressPercent,
  useOfflineModel,
  type OfflineModel,
} from "../src/translate/useOfflineModel";
import { savedTotalText } from "../src/translate/useSavedTotal";
import { TranslateSection } from "../src/views/settings/sections/TranslateSection";
import { bridge, deferred, flush } from "./fakeBridge";

beforeEach(() => bridge.reset());
afterEach(() => vi.useRealTimers());

describe("texts", () => {
  it.each([
    [null, ""],
    [{ phase: "verify", done: 5, total: 10 }, "Installing…"],
    [{ phase: "done", done: 10, total: 10 }, "Installing…"],
    [{ phase: "download", done: 12_400_000, total: 48_000_000 }, "Downloading… 12 / 48 MB"],
    [{ phase: "download", done: 0, total: 0 }, "Downloading… 0 MB"],
    [{ phase: "download", done: 3_600_000, total: 0 }, "Downloading… 4 MB"],
  ])("progress %j reads %j", (p, text) => expect(offlineProgressLabel(p)).toBe(text));

  it.each([
    [{ phase: "download", done: 12, total: 48 }, 25],
    [{ phase: "download", done: 60, total: 48 }, 100], // a body longer than announced
    [{ phase: "download", done: 5, total: 0 }, 0],
    [{ phase: "verify", done: 0, total: 0 }, 100],
  ])("progress %j fills %i %% of the bar", (p, percent) => expect(progressPercent(p)).toBe(percent));

  it.each([
    [0, "0 KB"],
    [100, "1 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [5_400_000, "5.1 MB"],
  ])("a store of %i bytes reads %j", (bytes, text) => expect(storeSize(bytes)).toBe(text));

  it.each([
    [0, "pages"],
    [1, "page"],
    [2, "pages"],
    [1.5, "pages"],
  ])("%d takes %j", (n, word) => expect(plural(n, "page")).toBe(word));

  it.each([
    [null, "…"],
    [{ pages: 1, chapters: 1, bytes: 100 }, "1 page · 1 series · 1 KB"],
    [{ pages: 3, chapters: 2, bytes: 2_097_152 }, "3 pages · 2 series · 2.0 MB"],
  ])("the saved total %j reads %j", (t, text) => expect(savedTotalText(t)).toBe(text));

  it.each([
    ["es", "Spanish"],
    ["pt-BR", "Brazilian Portuguese"],
    ["qq", "qq"],
    ["not a code!", "not a code!"],
  ])("the language %j is named %j", (code, name) => expect(languageName(code)).toBe(name));

  it("offers the offline list sorted by name with ↓ marks, else the default list without the source", () => {
    const offline = [
      { id: "fr", status: "installed" },
      { id: "de", status: "download" },
    ];
    expect(targetOptions("en", offline)).toEqual([
      { value: "fr", label: "French" },
      { value: "de", label: "German  ↓" },
    ]);
    const fallback = targetOptions("ja", []).map((o) => o.value);
    expect(fallback).not.toContain("ja");
    expect(fallback.slice(0, 3)).toEqual(["ar", "pt-BR", "ca"]); // Arabic, Brazilian Portuguese, Catalan
  });

  it.each([
    ["not json", { kind: "offline", url: "http://127.0.0.1:1234", model: "" }],
    ['["llm"]', { kind: "offline", url: "http://127.0.0.1:1234", model: "" }],
    ['{"kind":"apple","url":5,"model":"m"}', { kind: "apple", url: "http://127.0.0.1:1234", model: "m" }],
    ['{"kind":"deepl"}', { kind: "offline", url: "http://127.0.0.1:1234", model: "" }],
    ['{"kind":"llm","url":"http://10.0.0.2:1234"}', { kind: "llm", url: "http://10.0.0.2:1234", model: "" }],
  ])("a stored engine %s reads as %j", (stored, engine) => {
    localStorage.setItem("pagelin.translate.engine", stored);
    expect(readEngine()).toEqual(engine);
  });
});

describe("useOfflineModel", () => {
  it("starts one install for a double press, shows its progress and refreshes every mounted control", async () => {
    const install = deferred<unknown>();
    let installed = false;
    bridge
      .on("offline_mt_status", () =>
        installed
          ? { status: "installed", bytes: 48_000_000, stored: 48_000_000 }
          : { status: "download", bytes: 48_000_000, stored: 0 },
      )
      .on("offline_mt_install", () => install.promise);
    const { result } = renderHook(() => [useOfflineModel("en", "es"), useOfflineModel("en", "es")]);
    await act(() => flush());
    expect(result.current[0].status).toBe("download");
    const asked = bridge.callsOf("offline_mt_status").length;

    let answers: Promise<string>[] = [];
    await act(async () => {
      answers = [result.current[0].download(), result.current[0].download()];
      await flush();
    });
    expect(bridge.callsOf("offline_mt_install")).toHaveLength(1);
    expect(await answers[1]).toBe("");
    expect(result.current[0].progress).toEqual({ phase: "download", done: 0, total: 48_000_000 });

    act(() => bridge.emit("offline-mt:install", { phase: "download", done: 12_400_000, total: 48_000_000 }));
    expect(offlineProgressLabel(result.current[0].progress)).toBe("Downloading… 12 / 48 MB");

    installed = true;
    install.resolve({ status: "installed", bytes: 48_000_000, stored: 48_000_000 });
    await act(() => flush());
    expect(await answers[0]).toBe("installed");
    expect(result.current[0].progress).toBeNull();
    expect(bridge.listenerCount("offline-mt:install")).toBe(0);
    expect(bridge.callsOf("offline_mt_status").length).toBe(asked + 2);
    expect(result.current.map((o) => o.status)).toEqual(["installed", "installed"]);
  });

  it("keeps the failure's sentence without its leading Error: and lets the button start again", async () => {
    bridge
      .reply("offline_mt_status", { status: "download", bytes: 0, stored: 0 })
      .fail("offline_mt_install", "Error: The download was damaged (checksum mismatch). Try again.");
    const { result } = renderHook(() => useOfflineModel("en", "es"));
    await act(() => flush());
    let answer = "x";
    await act(async () => {
      answer = await result.current.download();
    });
    expect(answer).toBe("");
    expect(result.current.error).toBe("The download was damaged (checksum mismatch). Try again.");
    expect(result.current.progress).toBeNull();
  });

  it("stops a running install, which ends with the back end's sentence and lets the button start again", async () => {
    const install = deferred<unknown>();
    bridge
      .reply("offline_mt_status", { status: "download", bytes: 0, stored: 0 })
      .on("offline_mt_install", () => install.promise)
      .on("offline_mt_install_stop", () => {
        install.reject("The model install was stopped.");
        return null;
      });
    const { result } = renderHook(() => useOfflineModel("en", "es"));
    await act(() => flush());
    let answer: Promise<string> = Promise.resolve("x");
    await act(async () => {
      answer = result.current.download();
      await flush();
    });
    expect(result.current.progress).not.toBeNull();
    await act(async () => {
      result.current.stop();
      await flush();
    });
    expect(bridge.callsOf("offline_mt_install_stop")).toHaveLength(1);
    expect(await answer).toBe("");
    expect(result.current.error).toBe("The model install was stopped.");
    expect(result.current.progress).toBeNull();
    expect(result.current.status).toBe("download");
  });

  it("reads a failed status as a download, and drops an answer for a pair changed since", async () => {
    const first = deferred<unknown>();
    bridge.on("offline_mt_status", (a) =>
      a.target === "fr" ? first.promise : Promise.reject("The built-in translator isn't ready."),
    );
    const { result, rerender } = renderHook(({ target }) => useOfflineModel("en", target), {
      initialProps: { target: "fr" },
    });
    rerender({ target: "de" });
    await act(() => flush());
    expect(result.current.status).toBe("download");
    first.resolve({ status: "installed", bytes: 0, stored: 9 });
    await act(() => flush());
    expect(result.current.status).toBe("download");
    expect(result.current.stored).toBe(0);
  });
});

describe("OfflineDownload", () => {
  const model = (over: Partial<OfflineModel>): OfflineModel => ({
    status: "download",
    bytes: 0,
    stored: 0,
    progress: null,
    error: "",
    download: vi.fn(async () => ""),
    stop: vi.fn(),
    missing: () => {},
    ...over,
  });

  it.each([
    [48_000_000, " (48 MB)"],
    [0, ""],
  ])("names a download of %i bytes in its note", (bytes, size) => {
    render(<OfflineDownload offline={model({ bytes })} source="ja" target="en" />);
    expect(
      screen.getByText(
        `The built-in translator needs Japanese → English first — a one-time download${size}. Then it translates on this computer, offline; nothing is uploaded.`,
      ),
    ).toBeTruthy();
  });

  it("shows the button and the failure's sentence, or the progress with its bar and Cancel in place of the button", () => {
    const offline = model({ error: "The download stalled. Try again." });
    const { rerender } = render(<OfflineDownload offline={offline} source="en" target="es" note={false} />);
    fireEvent.click(screen.getByRole("button", { name: "Download English → Spanish" }));
    expect(offline.download).toHaveBeenCalledTimes(1);
    expect(screen.getByText("The download stalled. Try again.").className).toBe("pln-tr-error");
    expect(screen.queryByText(/one-time download/)).toBeNull();

    const progress = { phase: "download", done: 12_400_000, total: 48_000_000 };
    const running = model({ progress });
    rerender(<OfflineDownload offline={running} source="en" target="es" note={false} />);
    expect(screen.queryByRole("button", { name: /Download/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(running.stop).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Downloading… 12 / 48 MB")).toBeTruthy();
    const bar = screen.getByRole("progressbar");
    expect(bar.getAttribute("aria-valuenow")).toBe("26");
    expect((bar.firstElementChild as HTMLElement).style.width).toBe("25.833333333333336%");
  });
});

/** A back end with the built-in translator's pair in `status`, no saved translations and a local model server. */
function backEnd(status = "download") {
  let pair = status;
  bridge
    .on("offline_mt_status", () => ({ status: pair, bytes: 2_000_000, stored: pair === "installed" ? 2_500_000 : 0 }))
    .reply("offline_mt_languages", [])
    .on("offline_mt_install", () => {
      pair = "installed";
      return { status: pair, bytes: 2_000_000, stored: 2_500_000 };
    })
    .on("offline_mt_remove", () => void (pair = "download"))
    .reply("translation_history_total", { pages: 0, chapters: 0, bytes: 0 })
    .reply("llm_models", ["chat-a", "chat-b"]);
}

const section = () => render(<TranslateSection />);
const row = (label: string) => screen.getByText(label, { selector: ".pln-setting-label" }).parentElement!;

describe("Settings › Translate with the built-in translator", () => {
  it("downloads the pair, then removes every pair and offers the download again", async () => {
    backEnd();
    section();
    const button = await screen.findByRole("button", { name: "Download English → Spanish" });
    expect(screen.queryByText("Downloaded languages")).toBeNull();
    fireEvent.click(button);
    expect(await within(row("English → Spanish")).findByText("Downloaded")).toBeTruthy();
    expect(within(row("Downloaded languages")).getByText("2.4 MB")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Remove all" }));
    expect(await screen.findByRole("button", { name: "Download English → Spanish" })).toBeTruthy();
    expect(screen.queryByText("Downloaded languages")).toBeNull();
    expect(bridge.callsOf("offline_mt_remove")).toHaveLength(1);
  });

  it("says when a pair is not available, and marks the targets still to download", async () => {
    backEnd("unsupported");
    bridge.reply("offline_mt_languages", [
      { id: "it", status: "installed" },
      { id: "de", status: "download" },
    ]);
    localStorage.setItem("pagelin.translate.target", "ko");
    section();
    expect(await within(row("English → Korean")).findByText("Not available")).toBeTruthy();
    expect(
      screen.getByText(
        "The built-in translator can't translate English into Korean. Pick another language, or use a local model.",
      ),
    ).toBeTruthy();
    await screen.findByText(/Languages marked ↓ are a one-time download/);
    fireEvent.click(screen.getByRole("button", { name: "Translate into" }));
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["German  ↓", "Italian"]);
    expect(bridge.callsOf("offline_mt_languages")[0].args).toEqual({ source: "en" });
  });
});

describe("Settings › Translate with a local model", () => {
  it("checks the server once, 400 ms after the last change of its address", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    backEnd();
    localStorage.setItem("pagelin.translate.engine", JSON.stringify({ kind: "llm", url: "", model: "" }));
    section();
    const address = screen.getByRole("textbox", { name: "Server address" });
    for (const typed of ["http://127.0.0.1:1", "http://127.0.0.1:12", "http://127.0.0.1:123"]) {
      fireEvent.change(address, { target: { value: typed } });
      await act(() => vi.advanceTimersByTimeAsync(300));
    }
    expect(bridge.callsOf("llm_models")).toHaveLength(0);
    expect(within(row("Model")).getByText("Checking…")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(bridge.callsOf("llm_models").map((c) => c.args)).toEqual([{ url: "http://127.0.0.1:123" }]);
    // No model was chosen: the first listed one is, and stored.
    expect(within(row("Model")).getByRole("button", { name: "Model" }).textContent).toContain("chat-a");
    expect(JSON.parse(localStorage.getItem("pagelin.translate.engine")!)).toEqual({
      kind: "llm",
      url: "http://127.0.0.1:123",
      model: "chat-a",
    });
  });

  it.each([
    ["an empty list", () => [], "No model in LM Studio"],
    ["a failure", () => Promise.reject("llmOffline"), "LM Studio isn't answering"],
  ])("answered with %s, shows the steps and checks again on request", async (_, answer, text) => {
    backEnd();
    bridge.on("llm_models", answer);
    localStorage.setItem("pagelin.translate.engine", JSON.stringify({ kind: "llm" }));
    section();
    expect(await within(row("Model")).findByText(text)).toBeTruthy();
    expect(
      screen.getByText("3. Open Developer and start the server. Pagelin finds it at the address above."),
    ).toBeTruthy();
    expect(bridge.callsOf("llm_models")[0].args).toEqual({ url: "http://127.0.0.1:1234" });
    bridge.reply("llm_models", ["chat-b"]);
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    expect(await within(row("Model")).findByRole("button", { name: "Model" })).toBeTruthy();
    expect(screen.queryByText(/3\. Open Developer/)).toBeNull();
  });

  it("keeps a stored model the server no longer lists at the top, and shows a long name without growing", async () => {
    backEnd();
    const long = "m".repeat(10_000);
    localStorage.setItem("pagelin.translate.engine", JSON.stringify({ kind: "llm", model: "gone" }));
    bridge.reply("llm_models", ["chat-a", long]);
    section();
    fireEvent.click(await within(row("Model")).findByRole("button", { name: "Model" }));
    expect(screen.getAllByRole("option").map((o) => o.textContent?.replace(" ✓", ""))).toEqual([
      "gone",
      "chat-a",
      long,
    ]);
  });
});

describe("Settings › Translate › Saved on this computer", () => {
  it("reads … until the total answers, keeps it on a failure, and zeros after Delete all even when it fails", async () => {
    backEnd();
    const total = deferred<unknown>();
    bridge.on("translation_history_total", () => total.promise).fail("clear_all_translation_history", "disk gone");
    section();
    const saved = row("Saved on this computer");
    expect(within(saved).getByText("…")).toBeTruthy();
    total.resolve({ pages: 3, chapters: 1, bytes: 1_100 });
    expect(await within(saved).findByText("3 pages · 1 series · 1 KB")).toBeTruthy();

    fireEvent.click(within(saved).getByRole("button", { name: "Delete…" }));
    expect(within(saved).queryByRole("button", { name: "Browse…" })).toBeNull();
    fireEvent.click(within(saved).getByRole("button", { name: "Keep" }));
    fireEvent.click(within(saved).getByRole("button", { name: "Delete…" }));
    fireEvent.click(within(saved).getByRole("button", { name: "Delete all" }));
    expect(await within(saved).findByText("0 pages · 0 series · 0 KB")).toBeTruthy();
    expect(within(saved).queryByRole("button")).toBeNull();
  });

  it("opens the saved translations and asks for the total again when they close", async () => {
    backEnd();
    bridge
      .reply("translation_history_total", { pages: 1, chapters: 1, bytes: 10 })
      .reply("translation_history_list", []);
    section();
    fireEvent.click(await screen.findByRole("button", { name: "Browse…" }));
    const dialog = await screen.findByRole("dialog", { name: "Saved translations" });
    expect(await within(dialog).findByText(/Nothing saved yet/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(() => flush());
    expect(bridge.callsOf("translation_history_total")).toHaveLength(2);
  });
});
