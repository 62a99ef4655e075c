// Network storage: reading addresses, the "Add library" dialog, the periodic root check and reconnecting.
import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseShareAddress, type ProtocolChoice } from "../src/library/networkAddress";
import { reconnectRoot, startRootChecks, CHECK_EVERY_MS, FOCUS_CHECK_AFTER_MS } from "../src/library/networkRoots";
import { setRemote } from "../src/library/roots";
import type { RootInfoTable } from "../src/library/types";
import AddLibraryDialog from "../src/views/addLibrary/AddLibraryDialog";
import { bridge, flush } from "./fakeBridge";

beforeEach(() => bridge.reset());

describe("parseShareAddress", () => {
  const opts = (choice: ProtocolChoice, text: string) => {
    const r = parseShareAddress(choice, text);
    return r.ok ? r.value.options.map((o) => `${o.protocol} ${o.port} ${o.url}`) : r.error;
  };
  it.each<[ProtocolChoice, string, string[] | string]>([
    ["auto", "\\\\DESKTOP\\Manga", ["smb 445 smb://DESKTOP/Manga"]],
    ["auto", "nas.local", ["webdav 443 https://nas.local/"]],
    ["auto", "nas.local/manga/", ["smb 445 smb://nas.local/manga", "webdav 443 https://nas.local/"]],
    ["auto", "  SMB://nas:4450/manga/comics  ", ["smb 4450 smb://nas:4450/manga/comics"]],
    ["smb", "nas/share", ["smb 445 smb://nas/share"]],
    ["webdav", "nas/share", ["webdav 443 https://nas/share/"]],
    ["auto", "http://dav.example.com/files", ["webdav 80 http://dav.example.com/files/"]],
    ["smb", "https://dav.example.com:8443", ["webdav 8443 https://dav.example.com:8443/"]],
    ["auto", "", "Enter the server's address."],
    ["auto", "ftp://nas/share", "Use an smb://, https:// or http:// address."],
    ["auto", "smb://nas", "Add the share after the server, like nas.local/manga."],
    ["smb", "nas", "Add the share after the server, like nas.local/manga."],
    ["auto", "nas:0/manga", "That port number isn't valid."],
    ["auto", "nas:65536/manga", "That port number isn't valid."],
    ["auto", "nas:12a/manga", "That port number isn't valid."],
    ["auto", '"nas"/manga', "That doesn't look like a server name."],
    ["auto", "[::1]/manga", "That doesn't look like a server name."],
    ["auto", "nas\u0007/manga", "That doesn't look like a server name."],
    ["auto", "/manga", "That doesn't look like a server name."],
    ["auto", "x".repeat(5000) + "_/manga", "That doesn't look like a server name."],
  ])("%s %j", (choice, text, want) => {
    expect(opts(choice, text)).toEqual(want);
  });

  it("takes a percent-decoded user from the address", () => {
    const r = parseShareAddress("auto", "smb://jo%40home@nas/manga");
    expect(r.ok && [r.value.user, r.value.server, r.value.label]).toEqual(["jo@home", "nas", "nas"]);
  });
});

describe("the Add library dialog", () => {
  const open = (over: Partial<Parameters<typeof AddLibraryDialog>[0]> = {}) => {
    const props = { onClose: vi.fn(), chooseFolder: vi.fn(), addLibraryFolder: vi.fn(), ...over };
    const view = render(<AddLibraryDialog {...props} />);
    fireEvent.click(screen.getByText("Network storage"));
    return { props, view };
  };
  const connect = async (address: string, user = "") => {
    fireEvent.change(screen.getByLabelText("Server address"), { target: { value: address } });
    if (user) fireEvent.change(screen.getByLabelText(/User/), { target: { value: user } });
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await flush();
  };

  it("names both ports in order when nothing answers", async () => {
    bridge.on("net_check_ports", ({ ports }) => (ports as number[]).map((port) => ({ port, open: false })));
    open();
    await connect("nas.local/manga");
    expect(bridge.callsOf("net_check_ports")[0].args).toEqual({ host: "nas.local", ports: [445, 443] });
    expect(screen.getByRole("alert").textContent).toContain(
      "Couldn't reach nas.local over SMB (port 445) or WebDAV (port 443). Check the address, that the server has it turned on, and that your network doesn't block it.",
    );
    expect(bridge.callsOf("net_mount")).toHaveLength(0);
  });

  it("refuses a user name with other characters before asking anything", async () => {
    open();
    await connect("nas/manga", "jo smith");
    expect(screen.getByRole("alert").textContent).toContain("The user name can only have letters, numbers and . _ @ -");
    expect(bridge.calls).toHaveLength(0);
  });

  it("falls back to WebDAV with a note, mounts, and goes on to the series with the remote record", async () => {
    bridge
      .reply("net_check_ports", [
        { port: 445, open: false },
        { port: 443, open: true },
      ])
      .reply("net_mount", "/run/user/0/gvfs/dav:host=nas")
      .reply("plugin:dialog|open", "/run/user/0/gvfs/dav:host=nas/manga")
      .reply("list_subfolders", ["Alpha", "Beta"]);
    const { props } = open();
    await connect("nas/manga", "jo");
    await screen.findByText("Which series?");
    expect(bridge.callsOf("net_mount")[0].args).toEqual({ url: "https://nas/", user: "jo" });
    expect(bridge.callsOf("plugin:dialog|open")[0].args).toMatchObject({
      options: { defaultPath: "/run/user/0/gvfs/dav:host=nas", title: "Choose the folder that holds your series" },
    });
    fireEvent.click(await screen.findByLabelText("Beta"));
    fireEvent.click(screen.getByRole("button", { name: /Add library/ }));
    expect(props.addLibraryFolder).toHaveBeenCalledWith(
      "/run/user/0/gvfs/dav:host=nas/manga",
      { url: "https://nas/", user: "jo", protocol: "webdav", label: "nas" },
      ["Beta"],
    );
    expect(props.onClose).toHaveBeenCalled();
  });

  it.each([
    ["cancelled", null],
    ["The server refused the sign-in.", "The server refused the sign-in."],
  ])("a mount failing with %j shows %j and stays", async (sentence, shown) => {
    bridge.reply("net_check_ports", [{ port: 445, open: true }]).fail("net_mount", sentence);
    open();
    await connect("nas/manga");
    expect(screen.queryByRole("alert")?.textContent ?? null).toEqual(
      shown === null ? null : expect.stringContaining(shown),
    );
    expect(screen.getByText("Connect network storage")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Connect" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("stays on the step with a hint when the folder chooser is cancelled", async () => {
    bridge
      .reply("net_check_ports", [{ port: 445, open: true }])
      .reply("net_mount", "/mnt/nas")
      .reply("plugin:dialog|open", null);
    open();
    await connect("nas/manga");
    expect(await screen.findByText("nas is connected. Choose its manga folder to finish.")).toBeTruthy();
  });

  it("closing while a step runs makes it end without effect", async () => {
    let answer!: (v: unknown) => void;
    bridge.on("net_check_ports", () => new Promise((r) => (answer = r)));
    const { view } = open();
    await connect("nas/manga");
    expect(screen.getByRole("status").textContent).toContain("Checking which connections your network allows…");
    view.unmount();
    answer([{ port: 445, open: true }]);
    await flush();
    expect(bridge.callsOf("net_mount")).toHaveLength(0);
  });

  it("fills the address from an example and clears the error", async () => {
    open();
    await connect("ftp://x/y");
    expect(screen.getByRole("alert")).toBeTruthy();
    fireEvent.click(screen.getByText("Where do I find the address?"));
    fireEvent.click(screen.getByText("Any other WebDAV server"));
    expect((screen.getByLabelText("Server address") as HTMLInputElement).value).toBe("https://dav.example.com/manga");
    expect(screen.getByRole("button", { name: "WebDAV" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByText("Hide examples")).toBeNull();
  });
});

describe("network root checks", () => {
  let table: RootInfoTable;
  let next: RootInfoTable;
  const deps = (roots: string[]) => ({
    roots,
    refreshRootInfo: vi.fn(async () => {
      table = { ...table, ...next };
    }),
    table: () => table,
    refreshLibBytes: vi.fn(),
    watch: vi.fn(),
    autoRescan: vi.fn(),
    target: new EventTarget() as unknown as Window,
  });
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("never checks again while every root is local and online", async () => {
    next = { "/a": { network: false, online: true, fs: "ext4" } };
    table = {};
    const d = deps(["/a"]);
    const stop = startRootChecks(d);
    await vi.advanceTimersByTimeAsync(3 * CHECK_EVERY_MS);
    d.target.dispatchEvent(new Event("focus"));
    expect(d.refreshRootInfo).toHaveBeenCalledTimes(1);
    expect(d.refreshLibBytes).toHaveBeenCalledWith("/a");
    stop();
  });

  it("watches again when a share comes back, rescans, and checks on focus only after two minutes", async () => {
    next = { "/nas": { network: true, online: false, fs: "" } };
    table = {};
    const d = deps(["/nas"]);
    const stop = startRootChecks(d);
    await vi.advanceTimersByTimeAsync(0);
    expect(d.refreshLibBytes).not.toHaveBeenCalled();
    next = { "/nas": { network: true, online: true, fs: "cifs" } };
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(d.refreshRootInfo).toHaveBeenCalledTimes(2);
    expect(d.watch).toHaveBeenCalledWith(["/nas"]);
    expect(d.autoRescan).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(FOCUS_CHECK_AFTER_MS - 1);
    d.target.dispatchEvent(new Event("focus"));
    expect(d.refreshRootInfo).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    d.target.dispatchEvent(new Event("focus"));
    expect(d.refreshRootInfo).toHaveBeenCalledTimes(3);
    stop();
    await vi.advanceTimersByTimeAsync(3 * CHECK_EVERY_MS);
    expect(d.refreshRootInfo).toHaveBeenCalledTimes(3);
  });

  it("reconnects a root with its remote record and says what it found", async () => {
    vi.useRealTimers();
    setRemote("/mnt/nas/manga", { url: "smb://nas/manga", user: "", protocol: "smb", label: "nas" });
    bridge.reply("net_mount", "/mnt/nas");
    const toast = vi.fn();
    const d = {
      refreshRootInfo: vi.fn(async () => {}),
      table: () => table,
      roots: () => ["/mnt/nas/manga"],
      watch: vi.fn(),
      autoRescan: vi.fn(),
      toast,
    };
    table = { "/mnt/nas/manga": { network: true, online: false, fs: "" } };
    await reconnectRoot("/mnt/nas/manga", d);
    expect(bridge.callsOf("net_mount")[0].args).toEqual({ url: "smb://nas/manga", user: null });
    expect(toast).toHaveBeenLastCalledWith(
      "Connected to nas, but manga isn't there. It may be mounted under another name — remove the library and add it again.",
      "error",
    );
    table = { "/mnt/nas/manga": { network: true, online: true, fs: "cifs" } };
    await reconnectRoot("/mnt/nas/manga", d);
    expect(toast).toHaveBeenLastCalledWith("manga is connected again.", "success");
    expect(d.watch).toHaveBeenCalledTimes(1);
    bridge.fail("net_mount", "cancelled");
    await reconnectRoot("/mnt/nas/manga", d);
    expect(toast).toHaveBeenCalledTimes(2);
  });
});
