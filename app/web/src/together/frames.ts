// The frames this client sends to the room service, and reading the ones it receives: one JSON object per
// frame, named by `t`. Anything else is not a frame and is ignored.
import { isRecord } from "../store/storage";
import type { CopyState, Position, RoomLayout, RoomMode, Shape, WantItem } from "./records";

/** An Up next item or a suggestion as this client proposes it (the service gives it its id). */
export interface ItemProposal {
  id?: string;
  series: string;
  volume?: number | null;
  chapter?: number | null;
  label: string;
}

export interface HelloFrame {
  t: "hello";
  key: string;
  name: string;
  code?: string;
  token?: string;
  password?: string;
  lobby?: true;
  public?: true;
}

export type ClientFrame =
  | HelloFrame
  | ({ t: "pos" } & Position)
  | { t: "chat"; text: string; page: number | null }
  | { t: "mode"; mode: RoomMode; secs: number }
  | { t: "layout"; layout: RoomLayout }
  | { t: "ready"; on: boolean }
  | { t: "away"; id: string; on: boolean }
  | { t: "kick"; id: string }
  | { t: "password"; password: string }
  | { t: "chat_on" | "draw_on" | "public" | "stream" | "lobby"; on: boolean }
  | ({ t: "restrict"; id: string } & ({ chat: boolean } | { draw: boolean }))
  | { t: "close" }
  | { t: "queue_add" | "suggest"; item: ItemProposal }
  | { t: "queue_remove" | "suggest_accept" | "suggest_drop"; id: string }
  | { t: "queue_move"; id: string; dir: -1 | 1 }
  | { t: "suggest_vote"; id: string; on: boolean }
  | { t: "mark"; key: string; shape: Shape }
  | { t: "unmark"; key: string; id: string }
  | { t: "clear"; key: string; all: boolean }
  | { t: "ping"; key: string; x: number; y: number; color: string }
  | { t: "have"; state: CopyState; progress: number | null }
  | { t: "want"; item: WantItem; device: string }
  | { t: "want_reply"; to: string; id: string; status: "sending" | "declined" | "unreachable" | "missing" }
  | { t: "rtc"; to: string; sig: unknown };

/** A received frame: an object with a textual `t`; null for anything else. */
export function parseFrame(data: unknown): (Record<string, unknown> & { t: string }) | null {
  if (typeof data !== "string") return null;
  let v: unknown;
  try {
    v = JSON.parse(data);
  } catch {
    return null;
  }
  return isRecord(v) && typeof v.t === "string" && v.t ? (v as Record<string, unknown> & { t: string }) : null;
}
