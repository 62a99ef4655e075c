// The music player's views over an engine of fakes: the dock modes, the floating player's geometry, the
// YouTube box, the video tile and the Plugins card.
import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { groupAlbums } from "../src/music/library";
import { setMusicEngineForTests } from "../src/music/useMusic";
import { useMusicSwitch } from "../src/music/switch";
import { clampPos, DISC, keepCorner, panelPlace, PILL } from "../src/views/music/floatPlace";
import { FloatingPlayer } from "../src/views/music/FloatingPlayer";
import { MusicCard } from "../src/views/plugins/MusicCard";
import { TitleBarPlayer } from "../src/views/music/TitleBarPlayer";
import { VideoTile } from "../src/views/music/VideoTile";
import { MusicPanel } from "../src/views/music/MusicPanel";
import { youtubeItem } from "../src/music/youtube";
import type { Track } from "../src/api/music";
import { playerPage, rig, settle, track } from "./musicFakes";

const box = { w: 1340, h: 880 };

// jsdom has no pointer events; mouse events carry the button and position a drag reads.
if (!("PointerEvent" in window)) {
  (window as unknown as { PointerEvent: unknown }).PointerEvent = class extends MouseEvent {};
}

beforeEach(() => {
  Object.assign(window, { innerWidth: box.w, innerHeight: box.h });
});

async function withLibrary(tracks = [track("a"), track("b")]) {
  localStorage.setItem("pagelin.music.folders", JSON.stringify(["/music"]));
  const r = rig({ tracks });
  setMusicEngineForTests(r.engine);
  await act(() => r.engine.init());
  return r;
}

describe("the floating player's geometry", () => {
  it.each([
    [
      "beyond the right and top",
      { left: 5000, bottom: 5000 },
      { left: box.w - PILL.w - 12, bottom: box.h - PILL.h - 12 },
    ],
    ["beyond the left and bottom", { left: -80, bottom: -3 }, { left: 12, bottom: 12 }],
    ["inside", { left: 300, bottom: 200 }, { left: 300, bottom: 200 }],
  ])("a pill dragged %s stops 12 px from the edge", (_, pos, want) => {
    expect(clampPos(pos, PILL, box)).toEqual(want);
  });

  it.each([
    ["lower right keeps its right and bottom edges", { left: 900, bottom: 20 }, { right: true, top: false }],
    ["upper right keeps its right and top edges", { left: 900, bottom: 800 }, { right: true, top: true }],
    ["lower left keeps its left and bottom edges", { left: 20, bottom: 20 }, { right: false, top: false }],
  ])("shrinking a pill in the %s", (_, pos, keeps) => {
    const disc = keepCorner(pos, PILL, DISC, box);
    const edges = (p: { left: number; bottom: number }, s: { w: number; h: number }) => ({
      left: p.left,
      right: p.left + s.w,
      bottom: p.bottom,
      top: p.bottom + s.h,
    });
    const before = edges(pos, PILL);
    const after = edges(disc, DISC);
    expect(keeps.right ? after.right : after.left).toBe(keeps.right ? before.right : before.left);
    expect(keeps.top ? after.top : after.bottom).toBe(keeps.top ? before.top : before.bottom);
    // Growing again puts the pill back where it was.
    expect(keepCorner(disc, DISC, PILL, box)).toEqual(pos);
  });

  it.each([
    ["low on the left opens above, left-aligned", { left: 16, bottom: 16 }, { above: true, right: false }],
    ["high on the right opens below, right-aligned", { left: 980, bottom: 800 }, { above: false, right: true }],
  ])("a panel from a player %s", (_, pos, want) => {
    const p = panelPlace(pos, PILL, box);
    expect(p).toMatchObject(want);
    expect(p.maxHeight).toBeGreaterThanOrEqual(220);
  });

  it("a drag past the window's corner stores a place 12 px inside", async () => {
    await withLibrary();
    localStorage.setItem("pagelin.music.dock", "float");
    render(<FloatingPlayer />);
    const grip = screen.getByRole("button", { name: "Move the music player" });
    fireEvent.pointerDown(grip, { button: 0, clientX: 30, clientY: 840 });
    fireEvent.pointerMove(window, { clientX: 4000, clientY: -4000 });
    fireEvent.pointerUp(window);
    expect(JSON.parse(localStorage.getItem("pagelin.music.pos")!)).toEqual({
      left: box.w - PILL.w - 12,
      bottom: box.h - PILL.h - 12,
    });
    fireEvent.keyDown(grip, { key: "ArrowLeft", shiftKey: true });
    expect(JSON.parse(localStorage.getItem("pagelin.music.pos")!).left).toBe(box.w - PILL.w - 12 - 64);
    fireEvent.doubleClick(grip);
    expect(JSON.parse(localStorage.getItem("pagelin.music.pos")!)).toEqual({ left: 16, bottom: 16 });
  });

  it("a disc moves when dragged by its artwork, and the click that ends the drag leaves it a disc", async () => {
    await withLibrary();
    localStorage.setItem("pagelin.music.dock", "float");
    localStorage.setItem("pagelin.music.mini", "1");
    render(<FloatingPlayer />);
    const art = screen.getByRole("button", { name: "Make the music player bigger" });
    fireEvent.pointerDown(art, { button: 0, clientX: 40, clientY: 840 });
    fireEvent.pointerMove(window, { clientX: 42, clientY: 841 }); // under 5 px: no drag yet
    fireEvent.pointerMove(window, { clientX: 240, clientY: 640 });
    fireEvent.pointerUp(window);
    fireEvent.click(art);
    expect(JSON.parse(localStorage.getItem("pagelin.music.pos")!)).toEqual({ left: 216, bottom: 216 });
    expect(screen.getByRole("button", { name: "Make the music player bigger" })).toBeTruthy();
    fireEvent.click(art); // a click of its own grows it
    expect(screen.getByRole("button", { name: "Make the music player smaller" })).toBeTruthy();
  });
});

describe("the dock modes", () => {
  it("shows one player at a time; the panel's dock button moves it and opens the other's panel", async () => {
    await withLibrary();
    render(
      <>
        <TitleBarPlayer />
        <FloatingPlayer />
      </>,
    );
    expect(screen.queryByTestId("music-float")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Music" }));
    const panel = screen.getByRole("dialog", { name: "Music" });
    fireEvent.click(within(panel).getByRole("button", { name: "Float the player over the page" }));
    expect(localStorage.getItem("pagelin.music.dock")).toBe("float");
    expect(screen.getByTestId("music-float")).toBeTruthy();
    const floating = screen.getByRole("dialog", { name: "Music" });
    fireEvent.click(within(floating).getByRole("button", { name: "Move the player to the top bar" }));
    expect(screen.queryByTestId("music-float")).toBeNull();
    expect(screen.getByRole("dialog", { name: "Music" })).toBeTruthy(); // the title bar's panel opened
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a switch to floating made before the floating player draws (its code still loading) opens its panel", async () => {
    await withLibrary();
    const bar = render(<TitleBarPlayer />);
    fireEvent.click(screen.getByRole("button", { name: "Music" }));
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "Music" })).getByRole("button", {
        name: "Float the player over the page",
      }),
    );
    bar.unmount();
    render(<FloatingPlayer />);
    expect(screen.getByRole("dialog", { name: "Music" })).toBeTruthy();
  });

  it("with nothing set up, the title bar asks to set up Music and the panel shows the setup view", () => {
    setMusicEngineForTests(rig().engine);
    render(<TitleBarPlayer />);
    const button = screen.getByRole("button", { name: "Set up Music" });
    expect(button.textContent).toContain("Choose a folder");
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
    fireEvent.click(button);
    expect(screen.getByText("Your music while you read")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Choose music folders" })).toBeTruthy();
  });
});

describe("the panel", () => {
  it("reads the position as elapsed of duration, and names the buttons by state", async () => {
    const r = await withLibrary([track("a", { duration: 3725 })]);
    act(() => r.engine.playList(["/music/a.flac"]));
    act(() => r.playingAudio()!.at(61));
    render(<MusicPanel s={r.engine.getState()} dock="titlebar" onClose={() => {}} />);
    expect(screen.getByRole("slider", { name: "Position in the song" }).getAttribute("aria-valuetext")).toBe(
      "1:01 of 1:02:05",
    );
    expect(screen.getByRole("button", { name: "Pause" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Repeat off" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Crossfade 6s" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Player opacity" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("tab", { name: "Up next", selected: true })).toBeTruthy();
  });

  it("opened before the library loads, it shows the songs as they come rather than staying on the folders", async () => {
    localStorage.setItem("pagelin.music.folders", JSON.stringify(["/music"]));
    let finish: (t: Track[]) => void = () => {};
    const r = rig({ scan: () => new Promise((done) => (finish = done)) });
    setMusicEngineForTests(r.engine);
    render(<TitleBarPlayer />);
    fireEvent.click(screen.getByRole("button", { name: "Music" }));
    const loading = r.engine.init();
    await act(() => settle());
    expect(screen.getByRole("tab", { name: "Songs", selected: true })).toBeTruthy();
    expect(screen.getByText("Scanning your music…")).toBeTruthy();
    await act(async () => {
      finish([track("a")]);
      await loading;
    });
    expect(screen.getByRole("tab", { name: "Songs", selected: true })).toBeTruthy();
    expect(screen.queryByText("Scanning your music…")).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Albums" }));
    expect(screen.getByRole("tab", { name: "Albums", selected: true })).toBeTruthy();
  });

  it("groups the tracks of two album artists of one album name as two albums", () => {
    const albums = groupAlbums([
      track("1", { album: "Same", album_artist: "X" }),
      track("2", { album: "Same", album_artist: "Y" }),
      track("3", { album: "Same", album_artist: "X", art: "music://a" }),
      track("4", { album: "", artist: "" }),
    ]);
    expect(albums.map((a) => [a.name, a.artist, a.tracks.length, a.art])).toEqual([
      ["Same", "X", 2, "music://a"],
      ["Same", "Y", 1, ""],
      ["Unknown album", "Unknown artist", 1, ""],
    ]);
  });
});

describe("the YouTube box", () => {
  it("adds a pasted link at once and says it plays; other text searches", async () => {
    const r = rig({
      oembed: () => Promise.resolve({ title: "Song", author: "Ch", thumbnail: "" }),
      search: () => Promise.resolve([]),
    });
    setMusicEngineForTests(r.engine);
    render(<MusicPanel s={r.engine.getState()} dock="titlebar" onClose={() => {}} />);
    const field = screen.getByRole("textbox", { name: "Search YouTube or paste a link" });
    expect(screen.getByRole("button", { name: "Add" })).toBeTruthy();
    fireEvent.change(field, { target: { value: "lofi beats" } });
    expect(screen.getByRole("button", { name: "Search" })).toBeTruthy();
    fireEvent.submit(field.closest("form")!);
    expect(await screen.findByText("Nothing on YouTube for “lofi beats”.")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByText(/Nothing on YouTube/)).toBeNull();
    fireEvent.paste(field, { clipboardData: { getData: () => "https://youtu.be/aaaaaaaaaaa" } });
    expect(await screen.findByText("Playing.")).toBeTruthy();
    expect(r.engine.getState().ytSaved[0].key).toBe("yt:aaaaaaaaaaa");
    expect(r.engine.getState().queue).toEqual(["yt:aaaaaaaaaaa"]);
  });
});

describe("the video tile", () => {
  it("closing it while the video plays pauses and hides it; playing again shows it", async () => {
    const r = rig();
    setMusicEngineForTests(r.engine);
    const page = playerPage();
    render(<VideoTile />);
    act(() => r.engine.playList([youtubeItem("aaaaaaaaaaa", { title: "Clip" })]));
    await act(settle);
    page.watch();
    await act(async () => {
      page.say({ type: "ready" });
      await settle();
    });
    act(() => page.say({ type: "state", state: 1 }));
    expect(screen.getByText("Clip")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Pause and hide the video" }));
    expect(page.commands().at(-1)).toEqual({ cmd: "pause" });
    act(() => page.say({ type: "state", state: 2 }));
    expect(screen.queryByText("Clip")).toBeNull();
    act(() => r.engine.play());
    act(() => page.say({ type: "state", state: 1 }));
    expect(screen.getByText("Clip")).toBeTruthy();
  });
});

describe("the Music card", () => {
  it.each([
    ["off", false, [], "The music player is hidden.", "Turn on"],
    ["on without folders", true, [], "Choose the folder your music is in", "Choose a music folder"],
    ["on with folders", true, ["/music"], "2 songs in 1 folder. The player sits in the top bar.", "Add a folder"],
  ])("%s", async (_, on, folders, text, button) => {
    localStorage.setItem("pagelin.music.folders", JSON.stringify(folders));
    const r = rig({ pluginOn: on, tracks: [track("a"), track("b")] });
    setMusicEngineForTests(r.engine);
    await act(() => r.engine.init());
    render(<MusicCard />);
    expect(screen.getByText((t) => t.startsWith(text))).toBeTruthy();
    expect(screen.getByRole("button", { name: button })).toBeTruthy();
  });

  it("turning it off stores 0 and pauses; the remote then hears nothing, and the frame hides the player", async () => {
    const r = await withLibrary();
    act(() => r.engine.playList(["/music/a.flac"]));
    const frame = renderHook(() => useMusicSwitch());
    expect(frame.result.current).toBe(true);
    render(<MusicCard />);
    fireEvent.click(screen.getByRole("button", { name: "Turn off" }));
    expect(frame.result.current).toBe(false);
    expect(localStorage.getItem("pagelin.plugins.music")).toBe("0");
    expect(r.engine.getState().playing).toBe(false);
    expect(r.remote.at(-1)).toBeNull();
    expect(screen.getByText("The music player is hidden.")).toBeTruthy();
  });
});
