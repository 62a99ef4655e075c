// The Suwayomi card's state for as long as the view shows it: the last ping and managed status, polled every
// 3.5 s until connected; the one action that runs at a time with its progress and notes; the update check.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ManagedServerState, PingResult, ServerUpdateInfo } from "../../../api/suwayomi";
import { platform } from "../../../controls/platform";
import {
  checkUpdate,
  installAndStart,
  installSource,
  isIdleStopped,
  managedStatus,
  managedStop,
  ping,
  readAutoOffMinutes,
  readConnection,
  saveConnection,
  SERVER_BASE_URL,
  stopSetup,
  uninstall,
  update,
  type ServerConnection,
} from "../../../sources/suwayomi";
import { errorText } from "../../../transport/errors";
import { ADVICE_F, cardPhase, sourceInstallError, sourcesText, type Busy, type CardProgress } from "./cardModel";

export const REFRESH_MS = 3500;
export const STOP_WAIT_MS = 1200;

export interface Note {
  ok: boolean;
  text: string;
}

/** Windows, macOS and Linux get the managed server: installed, run and updated by Pagelin. */
export const isManagedPlatform = (p: string = platform) => p === "windows" || p === "mac" || p === "linux";

const NOT_RUNNING = (message: string): PingResult => ({ connected: false, version: null, sources: 0, message });

export function useSuwayomiCard() {
  const [connection, setConnection] = useState<ServerConnection>(readConnection);
  const [pingStatus, setPing] = useState<PingResult | null>(null);
  const [managed, setManaged] = useState<ManagedServerState | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [progress, setProgress] = useState<CardProgress | null>(null);
  const [status, setStatus] = useState<Note | null>(null);
  const [sourceNote, setSourceNote] = useState<Note | null>(null);
  const [updateInfo, setUpdateInfo] = useState<ServerUpdateInfo | null>(null);
  const [idleStopped, setIdleStopped] = useState(isIdleStopped);
  const alive = useRef(true);
  const running = useRef<Busy>(null);
  const live = useRef(connection);
  live.current = connection;
  const managedPlatform = isManagedPlatform();
  const phase = cardPhase(pingStatus, managed, idleStopped);

  const refresh = useCallback(async (c: ServerConnection = live.current) => {
    const [p, m] = await Promise.all([ping(c, false), managedStatus()]);
    if (!alive.current) return p;
    setPing(p);
    setManaged(m);
    setIdleStopped(isIdleStopped());
    return p;
  }, []);

  // Once at mount, then every 3.5 s until the server answers or the view goes.
  useEffect(() => {
    alive.current = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const tick = async () => {
      const p = await refresh();
      if (alive.current && !p.connected) timer = setTimeout(() => void tick(), REFRESH_MS);
    };
    void tick();
    return () => {
      alive.current = false;
      if (timer) clearTimeout(timer);
    };
  }, [refresh]);

  // The update check follows every change of `running`.
  const isRunning = !!managed?.running;
  useEffect(() => {
    if (!managedPlatform || !isRunning) {
      setUpdateInfo(null);
      return;
    }
    let current = true;
    void checkUpdate().then((u) => current && alive.current && setUpdateInfo(u));
    return () => {
      current = false;
    };
  }, [isRunning, managedPlatform]);

  /** Runs one action at a time; another one asked for meanwhile is ignored. */
  const act = useCallback(async (kind: Exclude<Busy, null>, run: () => Promise<void>) => {
    if (running.current) return;
    running.current = kind;
    setBusy(kind);
    try {
      await run();
    } finally {
      running.current = null;
      if (alive.current) setBusy(null);
    }
  }, []);

  const toManagedUrl = useCallback(async () => {
    const next = { ...live.current, url: SERVER_BASE_URL };
    await saveConnection({ url: SERVER_BASE_URL });
    setConnection(next);
    live.current = next;
    return next;
  }, []);

  const test = () =>
    act("test", async () => {
      const c = live.current;
      await saveConnection(c);
      setStatus(null);
      try {
        const p = await ping(c, true);
        await refresh(c);
        if (p.connected)
          setStatus({
            ok: true,
            text: `Connected${p.version ? ` · v${p.version}` : ""} · ${sourcesText(p.sources)}`,
          });
        else setStatus({ ok: false, text: p.message || `Couldn't reach Suwayomi at ${c.url || SERVER_BASE_URL}` });
      } catch (e) {
        setStatus({ ok: false, text: errorText(e) });
      }
    });

  const start = (kind: "start" | "install") =>
    act(kind, async () => {
      setStatus(null);
      setSourceNote(null);
      setProgress(
        kind === "start"
          ? { phase: "start", done: 0, total: 0, label: "Starting…" }
          : { phase: "download", done: 0, total: 0, label: "Preparing…" },
      );
      try {
        await installAndStart((p) => alive.current && setProgress(p));
        await refresh(await toManagedUrl());
        if (alive.current) setProgress(null);
      } catch (e) {
        if (alive.current) setProgress({ phase: "error", done: 0, total: 0, label: errorText(e) });
      }
    });

  const stop = () =>
    act("stop", async () => {
      setStatus(null);
      await managedStop();
      setPing(NOT_RUNNING("Stopped"));
      await new Promise((r) => setTimeout(r, STOP_WAIT_MS));
      await refresh();
      if (alive.current) setStatus({ ok: false, text: "Server stopped." });
    });

  const remove = (done: () => void) =>
    act("uninstall", async () => {
      try {
        const answer = await uninstall();
        done();
        setUpdateInfo(null);
        const p = await ping(live.current, true).catch(() => null);
        setPing(p ?? NOT_RUNNING("Uninstalled"));
        setManaged(answer ?? { installed: false, running: false });
        setStatus({ ok: false, text: "Managed Suwayomi uninstalled." });
      } catch (e) {
        setStatus({ ok: false, text: errorText(e) });
      }
    });

  const runUpdate = () =>
    act("update", async () => {
      setProgress({ phase: "download", done: 0, total: 0, label: "Preparing update…" });
      try {
        await update((p) => alive.current && setProgress(p));
        await refresh(await toManagedUrl());
        setProgress(null);
        const info = await checkUpdate();
        setUpdateInfo(info);
        setStatus({ ok: true, text: `Updated to ${info.current ?? "the latest version"}.` });
      } catch (e) {
        if (alive.current) setProgress({ phase: "error", done: 0, total: 0, label: errorText(e) });
      }
    });

  // The install or update that runs stops at its next step and ends with its sentence.
  const cancelSetup = () => stopSetup();

  const installFirst = async () => {
    try {
      const answer = await installSource();
      if (answer.installed) {
        await refresh();
        setSourceNote({ ok: true, text: `${answer.name || "Source"} installed — you can download now.` });
      } else setSourceNote({ ok: false, text: ADVICE_F });
    } catch (e) {
      setSourceNote({ ok: false, text: sourceInstallError(errorText(e)) });
    }
  };

  const firstSource = () => act("source", installFirst);

  const checkAgain = () =>
    act("recheck", async () => {
      try {
        const p = await refresh();
        if (p.connected && p.sources > 0)
          setSourceNote({ ok: true, text: `Found ${sourcesText(p.sources)} — you're ready to download.` });
        else await installFirst();
      } catch (e) {
        setSourceNote({ ok: false, text: errorText(e) });
      }
    });

  const editConnection = (patch: Partial<ServerConnection>) => setConnection((c) => ({ ...c, ...patch }));
  const saveEdited = () => void saveConnection(live.current);

  return {
    connection,
    ping: pingStatus,
    managed,
    phase,
    busy,
    progress,
    status,
    sourceNote,
    updateInfo,
    managedPlatform,
    autoOffMinutes: readAutoOffMinutes(),
    test,
    start,
    stop,
    remove,
    runUpdate,
    cancelSetup,
    firstSource,
    checkAgain,
    editConnection,
    saveEdited,
  };
}

export type SuwayomiCardState = ReturnType<typeof useSuwayomiCard>;
