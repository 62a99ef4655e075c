// The IndexedDB key-value store: null for missing keys, one kept connection, a retry after a failed open.
import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { kvDelete, kvGet, kvPut } from "../src/store/kv";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the key-value store", () => {
  it("gives null for a key never put, and the value after a put", async () => {
    expect(await kvGet("never")).toBeNull();
    await kvPut("catalog.plans", { plans: [1, 2], at: 5 });
    await kvPut("theme.backdrop.image", new Uint8Array([1, 2, 3]));
    expect(await kvGet("catalog.plans")).toEqual({ plans: [1, 2], at: 5 });
    expect(Array.from((await kvGet<Uint8Array>("theme.backdrop.image"))!)).toEqual([1, 2, 3]);
    await kvPut("catalog.plans", null);
    expect(await kvGet("catalog.plans")).toBeNull();
    await kvDelete("theme.backdrop.image");
    await kvDelete("never");
    expect(await kvGet("theme.backdrop.image")).toBeNull();
  });

  it("opens the database once for every call", async () => {
    const open = vi.spyOn(indexedDB, "open");
    await kvGet("a");
    await kvPut("a", 1);
    await kvGet("a");
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("opens again after a failed open", async () => {
    const real = indexedDB.open.bind(indexedDB);
    const open = vi.spyOn(indexedDB, "open").mockImplementationOnce(() => {
      const req = {} as IDBOpenDBRequest;
      queueMicrotask(() => (req.onerror as (() => void) | null)?.());
      return req;
    });
    await expect(kvGet("a")).rejects.toThrow("indexedDB open failed");
    open.mockImplementation(real);
    await kvPut("a", "back");
    expect(await kvGet("a")).toBe("back");
  });

  it("rejects with its own sentence where the database facility is missing", async () => {
    const saved = globalThis.indexedDB;
    // @ts-expect-error: a web view without the facility
    delete globalThis.indexedDB;
    try {
      await expect(kvGet("a")).rejects.toThrow("indexedDB unavailable");
    } finally {
      globalThis.indexedDB = saved;
    }
  });
});
