// Discover's download dialog on screen: it waits for Suwayomi, searches the chosen source, and hands the pick
// on; and the question about parts already owned.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MangaSummary, SourceInfo } from "../src/api/suwayomi";
import { DownloadDialog, RECONNECT_MS } from "../src/views/downloads/DownloadDialog";
import type { DialogTools } from "../src/downloads/dialog";
import type { EnqueueRequest } from "../src/downloads/model";
import { OwnedQuestion } from "../src/views/downloads/OwnedQuestion";

const src = (id: string, name: string): SourceInfo => ({
  id,
  name,
  lang: "en",
  display_name: name,
  icon_url: "",
  base_url: "",
});
const hit = (id: number, title: string): MangaSummary => ({ id, title, url: "", thumbnail_url: "", in_library: false });
const series = { id: "s1", title: "Harbor: Lights", volumePlan: [{ n: 1, chapters: [1, 2] }] };

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
afterEach(() => vi.useRealTimers());

function show(tools: Partial<DialogTools>, root = "/lib", which: "series" | "none" = "series") {
  const enqueued: EnqueueRequest[] = [];
  const onClose = vi.fn();
  const all: DialogTools = {
    connected: async () => true,
    sources: async () => [src("a", "Alpha"), src("b", "Beta")],
    search: async () => [],
    thumbnail: () => "",
    ...tools,
  };
  render(
    <DownloadDialog
      series={which === "series" ? series : { title: "" }}
      request={which === "series" ? { label: "Vol. 01", plan: series.volumePlan, raw: false, force: false } : null}
      tools={all}
      downloadRoot={() => root}
      orgDefaults={() => ({ format: "cbz", nameTemplate: null })}
      onEnqueue={(r) => void enqueued.push(r)}
      onClose={onClose}
    />,
  );
  return { enqueued, onClose };
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

describe("the download dialog", () => {
  it("waits for Suwayomi, checking again every 3.5 s", async () => {
    let up = false;
    show({ connected: async () => up });
    await flush();
    expect(screen.getByText("Suwayomi is not connected")).toBeTruthy();
    up = true;
    await act(() => vi.advanceTimersByTimeAsync(RECONNECT_MS));
    expect(screen.queryByText("Suwayomi is not connected")).toBeNull();
  });

  it("tries the series' titles until one answers, marks the best match and hands the pick on", async () => {
    const queries: string[] = [];
    const { enqueued, onClose } = show({
      search: async (_id, q) => {
        queries.push(q);
        return q === "Lights" ? [hit(1, "Lights Out"), hit(2, "Harbor: Lights")] : [];
      },
    });
    await flush();
    expect(queries).toEqual(["Harbor: Lights", "Lights"]);
    const first = screen.getAllByRole("button", { name: /Harbor: Lights|Lights Out/ })[0];
    expect(first.textContent).toBe("Harbor: LightsBest match");
    fireEvent.click(first);
    expect(enqueued[0]).toMatchObject({
      mangaId: 2,
      seriesTitle: "Harbor: Lights · Vol. 01",
      matchTitle: "Harbor: Lights",
      libraryRoot: "/lib",
      plan: series.volumePlan,
    });
    expect(onClose).toHaveBeenCalled();
  });

  it("without a series searches only what is typed, on each source chosen, and names the download by the pick", async () => {
    const queries: string[] = [];
    const { enqueued } = show(
      {
        search: async (id, q) => {
          queries.push(`${id}:${q}`);
          return id === "b" ? [hit(7, "Tide Atlas"), hit(8, "Tide Atlas Extra")] : [];
        },
      },
      "/lib",
      "none",
    );
    await flush();
    expect(queries).toEqual([]);
    expect(screen.getByText("Type a title and press Enter to search this source.")).toBeTruthy();
    const field = screen.getByRole("textbox", { name: "Search title on the source" });
    fireEvent.change(field, { target: { value: " tide atlas " } });
    fireEvent.submit(field);
    await flush();
    expect(screen.getByText(/No matches on this source/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Source" }));
    fireEvent.click(screen.getByRole("option", { name: /Beta/ }));
    await flush();
    expect(queries).toEqual(["a:tide atlas", "b:tide atlas"]);
    fireEvent.click(screen.getAllByRole("button", { name: /Tide Atlas/ })[0]);
    expect(enqueued[0]).toMatchObject({
      series: { title: "Tide Atlas" },
      mangaId: 7,
      seriesTitle: "Tide Atlas",
      matchTitle: "Tide Atlas",
      plan: null,
    });
  });

  it("says when Suwayomi has no sources", async () => {
    show({ sources: async () => [] });
    await flush();
    expect(screen.getByText("No download sources in Suwayomi yet")).toBeTruthy();
  });

  it("asks for a library folder before queueing and lists nothing when no title matches", async () => {
    const { enqueued } = show({ search: async (id) => (id === "b" ? [hit(3, "Harbor: Lights")] : []) }, "");
    await flush();
    expect(screen.getByText(/No matches on this source/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Source" }));
    fireEvent.click(screen.getByRole("option", { name: /Beta/ }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Harbor: Lights/ }));
    expect(screen.getByText("Set your library folder first (Settings → Library).")).toBeTruthy();
    expect(enqueued).toEqual([]);
  });
});

describe("the question about owned parts", () => {
  const plan = [1, 2, 3].map((n) => ({ n, chapters: [n] }));

  it("offers a copy when everything asked for is owned", () => {
    const onAnswer = vi.fn();
    render(
      <OwnedQuestion
        ask={{ kind: "volumes", plan, owned: [1, 2, 3] }}
        copyNames={["harbor_v01 (2)"]}
        onAnswer={onAnswer}
      />,
    );
    expect(screen.getByText("Already downloaded")).toBeTruthy();
    expect(screen.getByText("harbor_v01 (2)")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Download copy" }));
    expect(onAnswer).toHaveBeenCalledWith(true);
  });

  it("fetches only the missing ones unless the tick box asks for copies", () => {
    const onAnswer = vi.fn();
    render(<OwnedQuestion ask={{ kind: "volumes", plan, owned: [1] }} copyNames={[]} onAnswer={onAnswer} />);
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    fireEvent.click(screen.getByLabelText("Also download the 1 volume I already have, as copies"));
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onAnswer.mock.calls).toEqual([[false], [true], [null]]);
  });
});
