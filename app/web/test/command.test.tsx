// The command and event layer inside the shell, against the fake bridge.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { cpuCount, openFolder } from "../src/api/shell";
import { installApiFetch } from "../src/transport/apiFetch";
import { call, invokeWithProgress, outsideValue } from "../src/transport/command";
import { useBackendEvent } from "../src/transport/events";
import { errorText } from "../src/transport/errors";
import { ToastProvider, useToasts } from "../src/controls/toasts";
import { bridge, deferred, flush } from "./fakeBridge";

beforeEach(() => bridge.reset());

function Progress({ onPayload }: { onPayload: (p: unknown) => void }) {
  useBackendEvent("scan:progress", onPayload);
  return null;
}

describe("listening in a view", () => {
  it("leaves no listener when unmounted before listen resolved", async () => {
    const gate = deferred();
    bridge.listenGate = gate.promise;
    const seen = vi.fn();
    const view = render(<Progress onPayload={seen} />);
    await vi.waitFor(() => expect(bridge.listenerCount("scan:progress")).toBe(1));
    view.unmount();
    gate.resolve();
    await vi.waitFor(() => expect(bridge.listenerCount("scan:progress")).toBe(0));
    bridge.emit("scan:progress", { done: 1 });
    expect(seen).not.toHaveBeenCalled();
  });

  it("delivers payloads while mounted, an empty object for none, and stops on unmount", async () => {
    const seen = vi.fn();
    const view = render(<Progress onPayload={seen} />);
    await vi.waitFor(() => expect(bridge.listenerCount("scan:progress")).toBe(1));
    bridge.emit("scan:progress", { done: 2, total: 5 });
    bridge.emit("scan:progress");
    expect(seen.mock.calls).toEqual([[{ done: 2, total: 5 }], [{}]]);
    view.unmount();
    expect(bridge.listenerCount()).toBe(0);
  });

  it("survives a handler that throws", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen = vi.fn(() => {
      throw new Error("bad payload");
    });
    render(<Progress onPayload={seen} />);
    await vi.waitFor(() => expect(bridge.listenerCount("scan:progress")).toBe(1));
    bridge.emit("scan:progress", { done: 1 });
    bridge.emit("scan:progress", { done: 2 });
    expect(seen).toHaveBeenCalledTimes(2);
    expect(error).toHaveBeenCalledTimes(2);
  });
});

function FailingAction({ cmd }: { cmd: string }) {
  const toasts = useToasts();
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      await call(cmd, { path: "/nowhere" }, outsideValue(null));
    } catch (e) {
      toasts.error(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <button disabled={busy} onClick={run}>
      run
    </button>
  );
}

describe("showing a rejected command", () => {
  it.each([
    ["a plain sentence", "Not a folder.", "Not a folder."],
    ["a sentence that starts with Error:", "Error: The archive is encrypted.", "The archive is encrypted."],
  ])("shows exactly the sentence for %s", async (_name, sentence, shown) => {
    bridge.fail("open_folder", sentence);
    render(
      <ToastProvider>
        <FailingAction cmd="open_folder" />
      </ToastProvider>,
    );
    await act(async () => fireEvent.click(screen.getByText("run")));
    const toast = await screen.findByRole("alert");
    expect(toast.querySelector(".pln-toast-message")!.textContent).toBe(shown);
    expect(toast.className).toContain("pln-toast-error");
  });

  it("reads error objects and other values", () => {
    expect(errorText(new Error("Disk full"))).toBe("Disk full");
    expect(errorText(new Error("Error: nested"))).toBe("nested");
    expect(errorText({ message: "from a record" })).toBe("from a record");
    expect(errorText(42)).toBe("42");
  });
});

describe("a long job's listener", () => {
  it.each([
    ["resolves", () => Promise.resolve({ ok: 1 })],
    ["rejects", () => Promise.reject("Stopped.")],
  ])("is gone once the command %s", async (_n, answer) => {
    const progress = vi.fn();
    const reply = deferred<void>();
    bridge.on("optimize_images", async () => {
      await reply.promise;
      return answer();
    });
    const run = invokeWithProgress("optimize_images", {}, "optimize:progress", progress).catch((e) => e);
    await flush();
    bridge.emit("optimize:progress", { done: 1, total: 2, label: "a" });
    expect(bridge.listenerCount("optimize:progress")).toBe(1);
    reply.resolve();
    await run;
    expect(progress).toHaveBeenCalledWith({ done: 1, total: 2, label: "a" });
    expect(bridge.listenerCount("optimize:progress")).toBe(0);
  });
});

describe("shell commands and their fallbacks", () => {
  it("reveals the item when the folder cannot be opened", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    bridge.fail("open_folder", "Not a folder.").reply("plugin:opener|reveal_item_in_dir", null);
    await openFolder("/lib/Series.app");
    expect(bridge.callsOf("plugin:opener|reveal_item_in_dir")[0].args).toEqual({ paths: ["/lib/Series.app"] });
    expect(warn).toHaveBeenCalledWith("open_folder failed, revealing instead:", "Not a folder.");

    bridge.fail("plugin:opener|reveal_item_in_dir", "No file manager.");
    await openFolder("/lib/x");
    expect(warn).toHaveBeenLastCalledWith("reveal folder failed:", "No file manager.");
  });

  it.each([
    ["the processor count", 16, 16],
    ["a failure", undefined, 1],
    ["a foreign value", "eight", 1],
  ])("counts processors from %s", async (_n, value, want) => {
    if (value === undefined) bridge.fail("cpu_count", "no");
    else bridge.reply("cpu_count", value);
    expect(await cpuCount()).toBe(want);
  });

  it("sends /api/ requests through the HTTP plugin to the site, others to the page's fetch", async () => {
    const original = vi.fn(async () => new Response("local"));
    window.fetch = original as unknown as typeof fetch;
    bridge
      .reply("plugin:http|fetch", 7)
      .reply("plugin:http|fetch_send", {
        status: 200,
        statusText: "OK",
        url: "https://site.test/api/me",
        headers: [["content-type", "application/json"]],
        rid: 7,
      })
      .reply("plugin:http|fetch_read_body", btoa('{"name":"Ann"}'));
    await installApiFetch("https://site.test");
    const res = await fetch("/api/me");
    expect(await res.json()).toEqual({ name: "Ann" });
    expect((bridge.callsOf("plugin:http|fetch")[0].args as { clientConfig: { url: string } }).clientConfig.url).toBe(
      "https://site.test/api/me",
    );
    expect(await (await fetch("/assets/x.json")).text()).toBe("local");
    expect(original).toHaveBeenCalledTimes(1);
  });
});
