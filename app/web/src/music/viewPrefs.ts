// The player views' own settings: where the player sits, the disc, the floating player's place and the
// video tile's. A change of the dock mode is announced to every view at once.
import { useState } from "react";
import { MUSIC_KEYS } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { isRecord, readJson, readText, writeJson, writeText } from "../store/storage";
import { emitWindowEvent, useWindowEvent } from "../transport/windowEvents";

export type Dock = "float" | "titlebar";
export const DOCK_CHANGED = "pagelin:music-dock-changed";

export const readDock = (): Dock => (readText(MUSIC_KEYS.dock) === "float" ? "float" : "titlebar");

// A switch to the floating player opens its panel, also when the player first draws after the switch (its
// code may still be loading).
let floatChosen!: boolean;
moduleState(() => {
  floatChosen = false;
});
export const floatJustChosen = () => floatChosen;
export const floatOpened = () => void (floatChosen = false);

export function setDock(dock: Dock): void {
  writeText(MUSIC_KEYS.dock, dock);
  floatChosen = dock === "float";
  emitWindowEvent(DOCK_CHANGED, dock);
}

/** The dock mode, read again whenever any view changes it; `onChange` runs after each change. */
export function useDock(onChange?: (dock: Dock) => void): Dock {
  const [dock, setState] = useState(readDock);
  useWindowEvent(DOCK_CHANGED, () => {
    const d = readDock();
    setState(d);
    onChange?.(d);
  });
  return dock;
}

export const readMini = () => readText(MUSIC_KEYS.mini) === "1";
export const writeMini = (on: boolean) => writeText(MUSIC_KEYS.mini, on ? "1" : "0");

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export interface FloatPos {
  left: number;
  bottom: number;
}

export const DEFAULT_POS: FloatPos = { left: 16, bottom: 16 };

export function readPos(): FloatPos {
  const v = readJson(MUSIC_KEYS.pos);
  return isRecord(v) && finite(v.left) && finite(v.bottom) ? { left: v.left, bottom: v.bottom } : DEFAULT_POS;
}

export const writePos = (p: FloatPos) => writeJson(MUSIC_KEYS.pos, p);

export interface TilePos {
  right: number;
  bottom: number;
  compact: boolean;
}

export function readTile(): TilePos {
  const v = readJson(MUSIC_KEYS.ytTile);
  const r = isRecord(v) ? v : {};
  return {
    right: finite(r.right) ? r.right : 16,
    bottom: finite(r.bottom) ? r.bottom : 16,
    compact: r.compact === true,
  };
}

export const writeTile = (t: TilePos) => writeJson(MUSIC_KEYS.ytTile, t);
