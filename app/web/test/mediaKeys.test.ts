// Music on the desktop: what its media controls are told (artwork they can fetch included), and where the
// music folder's chooser opens.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { chooseMusicFolders, type Track } from "../src/api/music";
import { browserMediaKeys } from "../src/music/mediaKeys";
import { bridge, flush } from "./fakeBridge";

class FakeMetadata {
  constructor(readonly init: { title: string; artwork: { src: string }[] }) {}
}
const session = { metadata: null as FakeMetadata | null, setActionHandler: () => {} };

const track = (name: string, art: string): Track => ({
  path: `/m/${name}.flac`,
  src: `music://localhost/?p=${name}`,
  art,
  title: name,
  artist: "A",
  album: "B",
  album_artist: "",
  track: 1,
  disc: 1,
  duration: 60,
  mtime: 0,
});

beforeEach(() => {
  bridge.reset();
  bridge.reply("plugin:music|stream_base", "http://127.0.0.1:9/music/tok/");
  Object.defineProperty(navigator, "mediaSession", { value: session, configurable: true });
  (globalThis as { MediaMetadata?: unknown }).MediaMetadata = FakeMetadata;
  session.metadata = null;
});
afterEach(() => delete (globalThis as { MediaMetadata?: unknown }).MediaMetadata);

describe("the media session", () => {
  it("names the title at once and the artwork by its loopback address, the latest song winning", async () => {
    const keys = browserMediaKeys();
    keys.setItem(track("one", "music://localhost/?p=one&art=1"));
    expect(session.metadata?.init).toEqual({ title: "one", artist: "A", album: "B", artwork: [] });
    keys.setItem(track("two", "music://localhost/?p=two&art=1"));
    await flush();
    expect(session.metadata?.init.title).toBe("two");
    expect(session.metadata?.init.artwork).toEqual([{ src: "http://127.0.0.1:9/music/tok/?p=two&art=1" }]);
    keys.setItem(track("three", ""));
    await flush();
    expect(session.metadata?.init.artwork).toEqual([]);
    keys.setItem(null);
    await flush();
    expect(session.metadata).toBeNull();
  });
});

describe("the music folder's chooser", () => {
  it("opens in the home folder's Music", async () => {
    bridge.reply("plugin:dialog|open", ["/home/u/Music"]);
    expect(await chooseMusicFolders()).toEqual(["/home/u/Music"]);
    expect(bridge.callsOf("plugin:dialog|open")[0].args).toMatchObject({
      options: { directory: true, multiple: true, defaultPath: "~/Music" },
    });
  });
});
