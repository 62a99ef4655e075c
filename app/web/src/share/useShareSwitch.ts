// Share on and off from the page, and the device's name: the status the page shows follows every reply.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ShareStatus } from "../api/share";
import * as share from "./client";

export interface ShareSwitch {
  status: ShareStatus;
  /** The name the page shows: the running one, else the stored one, else the default the back end gives. */
  name: string;
  working: boolean;
  turnOn: () => Promise<void>;
  turnOff: () => Promise<void>;
  rename: (next: string) => Promise<void>;
}

export function useShareSwitch(running: boolean, onError: (e: unknown) => void): ShareSwitch {
  const [status, setStatus] = useState<ShareStatus>(() => ({ running }));
  const [stored, setStored] = useState(share.storedName);
  const [working, setWorking] = useState(false);
  const alive = useRef(true);
  const errors = useRef(onError);
  errors.current = onError;

  useEffect(() => {
    alive.current = true;
    void share.status().then(
      (s) => alive.current && setStatus(s),
      () => {},
    );
    return () => void (alive.current = false);
  }, []);
  // The flag moves without the page too (auto-off, the root's start).
  useEffect(() => setStatus((s) => (s.running === running ? s : { ...s, running })), [running]);

  const name = (status.running ? status.name : stored) || stored || status.name || "";

  const run = useCallback(async (job: () => Promise<ShareStatus>) => {
    setWorking(true);
    try {
      const s = await job();
      if (alive.current) setStatus(s);
    } catch (e) {
      errors.current(e);
    } finally {
      if (alive.current) setWorking(false);
      if (alive.current) setStored(share.storedName());
    }
  }, []);

  const turnOn = useCallback(() => run(() => share.start(name)), [run, name]);
  const turnOff = useCallback(() => run(() => share.stop()), [run]);
  const rename = useCallback(
    async (next: string) => {
      const cut = [...next.trim()].slice(0, share.NAME_LIMIT).join("");
      if (!cut || cut === name) return;
      if (!share.isRunning()) {
        share.storeName(cut);
        setStored(cut);
        return;
      }
      await run(() => share.start(cut));
    },
    [run, name],
  );
  return { status, name, working, turnOn, turnOff, rename };
}
