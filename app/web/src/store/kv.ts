// A small key-value store in the web view's IndexedDB ("pagelin" / "kv") for values too large for local
// storage. Callers treat a failure as "no value".
import { moduleState } from "./moduleState";

const DB_NAME = "pagelin";
const STORE = "kv";

let opening!: Promise<IDBDatabase> | null;
moduleState(() => (opening = null));

function open(): Promise<IDBDatabase> {
  if (opening) return opening;
  const p = new Promise<IDBDatabase>((resolve, reject) => {
    const idb = globalThis.indexedDB;
    if (!idb) {
      reject(new Error("indexedDB unavailable"));
      return;
    }
    let req: IDBOpenDBRequest;
    try {
      req = idb.open(DB_NAME, 1);
    } catch {
      reject(new Error("indexedDB open failed"));
      return;
    }
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(new Error("indexedDB open failed"));
    req.onblocked = () => reject(new Error("indexedDB open blocked"));
  });
  opening = p;
  p.catch(() => {
    if (opening === p) opening = null; // the next call tries again
  });
  return p;
}

export async function kvGet<T = unknown>(key: string): Promise<T | null> {
  const db = await open();
  return new Promise<T | null>((resolve, reject) => {
    let req: IDBRequest;
    try {
      req = db.transaction(STORE, "readonly").objectStore(STORE).get(key);
    } catch {
      reject(new Error("indexedDB get failed"));
      return;
    }
    req.onsuccess = () => resolve(req.result === undefined ? null : (req.result as T));
    req.onerror = () => reject(new Error("indexedDB get failed"));
  });
}

/** One write in its own transaction, settled when the transaction completes. */
async function write(what: "put" | "delete", change: (store: IDBObjectStore) => void): Promise<void> {
  const db = await open();
  return new Promise<void>((resolve, reject) => {
    let tx: IDBTransaction;
    try {
      tx = db.transaction(STORE, "readwrite");
      change(tx.objectStore(STORE));
    } catch {
      reject(new Error(`indexedDB ${what} failed`));
      return;
    }
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(new Error(`indexedDB ${what} failed`));
    tx.onabort = () => reject(new Error("indexedDB tx aborted"));
  });
}

export const kvPut = (key: string, value: unknown): Promise<void> => write("put", (s) => s.put(value, key));
export const kvDelete = (key: string): Promise<void> => write("delete", (s) => s.delete(key));
