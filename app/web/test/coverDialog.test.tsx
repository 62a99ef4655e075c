// The cover dialog against a scripted back end: MangaDex's candidate, a chosen file, the volume's state and
// the save.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { PageEditResult, VolumeCoverInfo } from "../src/api/pageEdit";
import type { CoverTarget } from "../src/frameState/context";
import CoverDialog from "../src/views/pages/CoverDialog";
import { bridge, deferred, flush } from "./fakeBridge";

const TARGET: CoverTarget = {
  n: 2,
  indices: [3, 4],
  title: "Blue · VOL.2",
  path: "/lib/Blue",
  seriesTitle: "Blue",
  volCount: 5,
  series: null,
};
const URL = "https://uploads.example/covers/blue/2.jpg";
const RESULT: PageEditResult = {
  undoId: "c1",
  kept: 25,
  deleted: 1,
  changedFiles: 1,
  remap: [],
  chapterMap: [],
  warnings: [],
};
const info = (over: Partial<VolumeCoverInfo> = {}): VolumeCoverInfo => ({
  editable: true,
  reason: "",
  hasCover: false,
  current: "reader://localhost/?p=x&c=3&pg=0&tp=1&v=abc",
  ...over,
});

async function open() {
  const onClose = vi.fn();
  const onDone = vi.fn();
  render(<CoverDialog target={TARGET} onClose={onClose} onDone={onDone} />);
  await act(flush);
  return { onClose, onDone };
}

const img = (name: string) => screen.queryByRole("img", { name }) as HTMLImageElement | null;

beforeEach(() => {
  bridge.reset();
  bridge
    .reply("volume_cover_info", info())
    .reply("resolve_volume_covers", [
      [1, "https://uploads.example/covers/blue/1.jpg"],
      [2, URL],
    ])
    .on("cover_url_preview", () => "data:image/jpeg;base64,TUQ=")
    .on("cover_file_preview", () => "data:image/jpeg;base64,RklMRQ==")
    .reply("plugin:dialog|open", "/home/ann/Pictures/blue-2.png");
});

describe("the cover dialog", () => {
  it("takes MangaDex's cover for the volume and saves it by address", async () => {
    const { onDone } = await open();
    expect(bridge.callsOf("resolve_volume_covers")[0].args).toEqual({ seriesName: "Blue", volCount: 5, vols: [2] });
    expect(bridge.callsOf("cover_url_preview")[0].args).toEqual({ url: URL });
    expect(screen.getByText("Add cover", { selector: "h2" })).toBeTruthy();
    expect(img("The new cover")!.src).toBe("data:image/jpeg;base64,TUQ=");
    expect(screen.getByText("From MangaDex")).toBeTruthy();
    bridge.reply("set_volume_cover", RESULT);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add cover" })));
    await act(flush);
    expect(bridge.callsOf("set_volume_cover")[0].args).toEqual({
      path: "/lib/Blue",
      indices: [3, 4],
      url: URL,
      file: null,
      title: "Blue · VOL.2",
    });
    expect(onDone).toHaveBeenCalledWith(RESULT);
  });

  it("keeps a file chosen before MangaDex's cover arrives, and switches back on request", async () => {
    const late = deferred<string>();
    bridge.on("cover_url_preview", () => late.promise);
    await open();
    expect(screen.getByText("Loading MangaDex's cover…")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose an image from your files…" })));
    await vi.waitFor(() => expect(bridge.callsOf("cover_file_preview")).toHaveLength(1));
    await act(flush);
    expect(bridge.callsOf("plugin:dialog|open")[0].args).toEqual({
      options: {
        multiple: false,
        title: "Choose a cover image",
        filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "bmp"] }],
      },
    });
    expect(screen.getByText("Your image")).toBeTruthy();
    expect(screen.getByText("blue-2.png")).toBeTruthy();
    await act(async () => late.resolve("data:image/jpeg;base64,TUQ="));
    await act(flush);
    expect(img("The new cover")!.src).toBe("data:image/jpeg;base64,RklMRQ==");
    expect(screen.getByRole("button", { name: "Choose another image…" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Use MangaDex's" }));
    expect(img("The new cover")!.src).toBe("data:image/jpeg;base64,TUQ=");
    expect(screen.getByText("New cover")).toBeTruthy();
  });

  it("offers to replace an existing cover and shows a failed save in its alert box", async () => {
    bridge
      .reply("volume_cover_info", info({ hasCover: true }))
      .fail("set_volume_cover", "No space left on device (os error 28)");
    const { onDone } = await open();
    expect(screen.getByText("Change cover", { selector: "h2" })).toBeTruthy();
    expect(
      screen.getByText("This volume already has a cover. The new one replaces it, and you can undo it afterwards."),
    ).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Replace cover" })));
    await act(flush);
    expect(screen.getByRole("alert").textContent).toBe("No space left on device (os error 28)");
    expect(onDone).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Replace cover" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each<[string, () => void, string]>([
    [
      "a volume that can't take a cover",
      () =>
        bridge.reply(
          "volume_cover_info",
          info({ editable: false, reason: "This volume is a folder of images. Covers go into .cbz volumes." }),
        ),
      "This volume is a folder of images. Covers go into .cbz volumes.",
    ],
    [
      "a failed volume check",
      () => bridge.fail("volume_cover_info", "Not a folder: /lib/Blue"),
      "Not a folder: /lib/Blue",
    ],
  ])("shows only Close and the reason for %s, whatever MangaDex finds", async (_, script, reason) => {
    script();
    const { onClose } = await open();
    expect(screen.getByText(reason)).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Add cover|Choose/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalled();
  });

  it.each<[string, () => void, string]>([
    [
      "no address for the volume",
      () => bridge.reply("resolve_volume_covers", [[1, "x"]]),
      "No cover found on MangaDex for this volume.",
    ],
    [
      "MangaDex not answering, which is not the same as no cover",
      () => bridge.fail("resolve_volume_covers", "Couldn't reach MangaDex. Check your connection and try again."),
      "Couldn't reach MangaDex. Check your connection and try again.",
    ],
    [
      "a preview that fails",
      () => bridge.fail("cover_url_preview", "Couldn't download the cover: 404"),
      "Couldn't load MangaDex's cover. Couldn't download the cover: 404",
    ],
  ])("says so in the frame for %s", async (_, script, text) => {
    script();
    await open();
    expect(screen.getByText(text)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Add cover" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
