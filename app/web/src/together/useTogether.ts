// The Together panel's model: the room client's state, this reader's mute choice, and what reaches a reader
// while the panel is closed (the unread count, the newest line as a toast, emoji floating up from the button).
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { TOGETHER_KEYS } from "../store/keys";
import { readFlag, removeKey, writeFlag } from "../store/storage";
import { chatOf, type ChatMessage } from "./records";
import { floats } from "./panelText";
import type { RoomClient } from "./roomClient";
import type { RoomState } from "./roomState";

export const TOAST_MS = 4200;
export const FLOAT_MS = 2600;
export const CLOCK_EVERY_MS = 30_000;

export const togetherPluginOn = () => readFlag(TOGETHER_KEYS.plugin, true);

export function useRoomState(client: RoomClient): RoomState {
  return useSyncExternalStore(client.subscribe, client.getState);
}

export interface Floating {
  id: string;
  text: string;
}

export interface TogetherModel {
  state: RoomState;
  muted: boolean;
  setMuted: (on: boolean) => void;
  unread: number;
  toast: ChatMessage | null;
  floating: Floating[];
  /** The time now, moved on every 30 s while in a room (for the time read together). */
  now: number;
}

export function useTogether(client: RoomClient, panelOpen: boolean): TogetherModel {
  const state = useRoomState(client);
  const [muted, setMutedState] = useState(() => readFlag(TOGETHER_KEYS.muted, false));
  const [unread, setUnread] = useState(0);
  const [toast, setToast] = useState<ChatMessage | null>(null);
  const [floating, setFloating] = useState<Floating[]>([]);
  const [now, setNow] = useState(() => Date.now());
  const live = useRef({ panelOpen, muted });
  live.current = { panelOpen, muted };

  const setMuted = useCallback((on: boolean) => {
    if (on) writeFlag(TOGETHER_KEYS.muted, true);
    else removeKey(TOGETHER_KEYS.muted);
    setMutedState(on);
  }, []);

  useEffect(() => {
    if (panelOpen) {
      setUnread(0);
      setToast(null);
    }
  }, [panelOpen]);

  useEffect(() => {
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const later = (ms: number, run: () => void) => {
      const t = setTimeout(() => {
        timers.delete(t);
        run();
      }, ms);
      timers.add(t);
    };
    const off = client.onFrame((f, s) => {
      if (f.t !== "chat") return;
      const m = chatOf(f);
      if (!m || m.from === s.room?.you || live.current.panelOpen || live.current.muted) return;
      setUnread((n) => n + 1);
      if (floats(m.text)) {
        const item = { id: `${m.id}-${Math.random()}`, text: m.text };
        setFloating((list) => [...list, item]);
        later(FLOAT_MS, () => setFloating((list) => list.filter((x) => x !== item)));
      } else {
        setToast(m);
        later(TOAST_MS, () => setToast((t) => (t === m ? null : t)));
      }
    });
    return () => {
      off();
      for (const t of timers) clearTimeout(t);
    };
  }, [client]);

  const inRoom = !!state.room;
  useEffect(() => {
    if (!inRoom) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), CLOCK_EVERY_MS);
    return () => clearInterval(t);
  }, [inRoom]);

  useEffect(() => {
    if (!inRoom) {
      setUnread(0);
      setToast(null);
    }
  }, [inRoom]);

  return { state, muted, setMuted, unread, toast, floating, now };
}
