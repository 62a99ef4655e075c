// The queue's rows: their texts, the running time, and the Stop and Remove buttons.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { EMPTY_QUEUE_TEXT, JobQueueList } from "../src/views/notify/JobQueueList";
import { enqueue } from "../src/jobs/jobQueue";
import { bridge, deferred } from "./fakeBridge";

beforeEach(() => {
  bridge.reset();
  bridge.reply("set_keep_awake", null).reply("cancel_optimize", null);
});

describe("the queue rows", () => {
  it("say what runs for how long, what waits in which place, and offer Stop or Remove", async () => {
    vi.useFakeTimers();
    try {
      const running = deferred<string>();
      render(<JobQueueList />);
      expect(screen.getByText(EMPTY_QUEUE_TEXT)).toBeTruthy();
      let a!: Promise<unknown>, b!: Promise<unknown>, c!: Promise<unknown>;
      await act(async () => {
        a = enqueue("optimize", "Optimize · Berserk", () => running.promise, { onCancelled: () => "cancelled" });
        b = enqueue("dedup_delete", "Deleting duplicate pages", async () => "deleted");
        c = enqueue("optimize", "Optimize · Monster", async () => "ran", { onCancelled: () => "skipped" });
      });
      await act(async () => vi.advanceTimersByTimeAsync(65_000));
      const subs = [...document.querySelectorAll(".pln-queue-sub")].map((e) => e.textContent);
      expect(subs).toEqual([
        "Optimize · running 1m 5s",
        "Duplicates · waiting · #1 in line",
        "Optimize · waiting · #2 in line",
      ]);
      expect(screen.getByRole("button", { name: "Stop" }).title).toBe("Stop this job");
      const remove = screen.getByRole("button", { name: "Remove" });
      expect(remove.title).toBe("Remove from the queue");
      expect(screen.getAllByRole("button")).toHaveLength(2); // the deletion cannot be dropped

      await act(async () => fireEvent.click(remove));
      expect(screen.queryByText("Optimize · Monster")).toBeNull();
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop" })));
      expect(bridge.callsOf("cancel_optimize")).toHaveLength(1);
      await act(async () => running.resolve("stopped"));
      expect(await Promise.all([a, b, c])).toEqual(["stopped", "deleted", "skipped"]);
      expect(screen.getByText(EMPTY_QUEUE_TEXT)).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it("leaves the empty text to the panel while a translation or download is pending", () => {
    const { container } = render(<JobQueueList busyElsewhere />);
    expect(container.textContent).toBe("");
  });
});
