// What the root does for Share for the whole run: Share resumed at start and given the library's roots,
// offers from trusted devices accepted, others announced (toast, notification), receipts reported, ended
// transfers and offers kept in the history, Share switched off when unused, and the pending send target.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { ToastApi } from "../controls/toasts";
import { sendNotification } from "../notify/send";
import { shareOfferText } from "../notify/texts";
import { isDesktop } from "../transport/desktop";
import * as share from "./client";
import { recordIncoming, recordTransfer } from "./history";
import { withSenderName } from "./peerNames";
import { asDevice, asOffer, asTransfer } from "./records";
import { autoOffSpan, isActive, itemCount } from "./texts";
import { isTrustedOffer } from "./trust";

export const AUTO_OFF_CHECK_MS = 30_000;
/** One system notification per sender at most this often: a flood of offers is not a flood of pop-ups. */
export const NOTIFY_EVERY_MS = 30_000;

/** The series (and optionally its volumes or chapters by number) the Share page opens its Send tab with. */
export interface SendTarget {
  path: string;
  title: string;
  nums?: number[];
  kind?: "volume" | "chapter";
}

export interface ShareRootApi {
  running: boolean;
  sendTarget: SendTarget | null;
  openSendTarget: (target: SendTarget) => void;
  consumeSendTarget: () => void;
}

export interface ShareRootDeps {
  roots: string[];
  toasts: Pick<ToastApi, "push" | "error">;
  /** Whether a pane shows the Share page. */
  shareShown: boolean;
  /** Whether the focused pane shows the reader. */
  readerFocused: boolean;
  reloadReaderChapters: () => void;
  openView: (id: string) => void;
}

export const useShareRunning = () => useSyncExternalStore(share.subscribeRunning, share.isRunning);

export function useShareRoot(deps: ShareRootDeps): ShareRootApi {
  const live = useRef(deps);
  live.current = deps;
  const running = useShareRunning();
  const [sendTarget, setSendTarget] = useState<SendTarget | null>(null);

  const rootsKey = JSON.stringify(deps.roots);
  useEffect(() => {
    if (isDesktop) void share.setRoots(live.current.roots);
  }, [rootsKey]);

  useEffect(() => {
    if (!isDesktop) return;
    void (async () => {
      const resumed = await share.resume();
      if (!resumed) await share.status().catch(() => {});
      else await share.setRoots(); // the roots may have changed while it started
    })();
  }, []);

  useEffect(() => {
    if (!isDesktop) return;
    const notified = new Map<string, number>();
    const open = () => live.current.openView("share");
    return share.listen({
      offer: (p) => {
        share.touch();
        const offer = asOffer(p);
        if (!offer) return;
        withSenderName(offer.from, "Another device", (name) => {
          const { toasts, shareShown } = live.current;
          const s = itemCount(offer.items.length);
          if (isTrustedOffer(offer)) {
            share.respond(offer.id, true).then(
              () => toasts.push(`Receiving ${s} from ${name}.`, "info", 4200, { label: "View", onClick: open }),
              (e) => toasts.error(e),
            );
            return;
          }
          if (!shareShown)
            toasts.push(`${name} wants to send you ${s}.`, "info", 12_000, { label: "Review", onClick: open });
          if (document.hasFocus()) return;
          const now = Date.now();
          const last = notified.get(offer.from.id);
          if (last !== undefined && now - last < NOTIFY_EVERY_MS) return;
          notified.set(offer.from.id, now);
          const text = shareOfferText(name, s);
          void sendNotification("shareOffer", text.title, text.body);
        });
      },
      transfer: (p) => {
        share.touch();
        const t = asTransfer(p);
        if (t) recordTransfer(t);
      },
      incoming: (p) => {
        share.touch();
        const o = asOffer(p);
        if (o) recordIncoming(o);
        // An offer the pair code's exchange stopped says so once, wherever the user is.
        if (o?.error) live.current.toasts.push(o.error, "error");
      },
      received: (p) => {
        share.touch();
        const d = live.current;
        if (!d.shareShown && d.readerFocused) d.reloadReaderChapters();
        const summary = (p && typeof p === "object" ? p : {}) as { count?: unknown; from?: unknown };
        const count = typeof summary.count === "number" && summary.count > 0 ? summary.count : 0;
        withSenderName(asDevice(summary.from), "", (from) => {
          const text =
            count > 0
              ? `Received ${itemCount(count)} from ${from || "another device"}.`
              : `Already had everything ${from || "they"} sent.`;
          d.toasts.push(text, "success", 5200, { label: "Library", onClick: () => live.current.openView("library") });
        });
      },
    });
  }, []);

  // Off when unused: checked every 30 s while Share runs.
  useEffect(() => {
    if (!isDesktop || !running) return;
    let checking = false;
    const every = setInterval(async () => {
      const minutes = share.autoOffMinutes();
      if (minutes === 0 || checking) return;
      if (live.current.shareShown) return share.touch();
      if (Date.now() - share.lastActivity() < minutes * 60_000) return;
      checking = true;
      try {
        const [transfers, offers] = await Promise.all([
          share.transfers().catch(() => []),
          share.incoming().catch(() => []),
        ]);
        if ([...transfers, ...offers].some((r) => isActive(r?.status))) return share.touch();
        try {
          await share.stop();
        } catch {
          return;
        }
        live.current.toasts.push(`Share turned off after ${autoOffSpan(minutes)} without use.`, "info", 9000, {
          label: "Turn on",
          onClick: () => void share.start().catch((e) => live.current.toasts.error(e)),
        });
      } finally {
        checking = false;
      }
    }, AUTO_OFF_CHECK_MS);
    return () => clearInterval(every);
  }, [running]);

  const openSendTarget = useCallback((target: SendTarget) => {
    setSendTarget(target);
    live.current.openView("share");
    if (isDesktop && !share.isRunning()) void share.start().catch((e) => live.current.toasts.error(e));
  }, []);
  const consumeSendTarget = useCallback(() => setSendTarget(null), []);

  return { running, sendTarget, openSendTarget, consumeSendTarget };
}
