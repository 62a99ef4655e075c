// The root's side of a room in the reader: the link between the room client and the reader controller,
// what this computer has (the library and the download queue), and the retry when either changes.
import { useEffect, useMemo, useRef } from "react";
import { titleKeyOf } from "../library/titleKey";
import type { ReaderController } from "../reader/controller";
import type { HaveTarget } from "./copyState";
import type { CopyState } from "./records";
import { linkReader, RoomReaderLink, roomLink, type HaveOf } from "./readerLink";
import type { RoomClient } from "./roomClient";

/** The download queue's answer for a room's volume (its `roomState`). */
export type QueueHave = (target: HaveTarget, inLibrary: boolean) => { state: CopyState; progress?: number | null };

/** `haveOf`: a queued, running or paused download of the series (and volume) first, else the library. */
export function haveOfLibrary(library: readonly { title: string }[], queue: QueueHave): HaveOf {
  const keys = new Set(library.map((s) => titleKeyOf(s.title)));
  return (target) => queue(target, keys.has(titleKeyOf(target.series)));
}

/** Changes whenever a download finishes or the library's series change. */
export function retryKey(library: readonly { title: string }[], finished: number): string {
  return `${finished}|${library.length}|${library.map((s) => titleKeyOf(s.title)).join(",")}`;
}

export function useRoomReaderLink(
  client: RoomClient,
  ctl: ReaderController,
  haveOf: HaveOf,
  retry: string,
): RoomReaderLink {
  const have = useRef(haveOf);
  have.current = haveOf;
  const link = useMemo(
    () => new RoomReaderLink(roomLink(client), linkReader(ctl), (t) => have.current(t)),
    [client, ctl],
  );
  useEffect(() => {
    const stop = link.start();
    // The room's turn reaches the host's reader.
    const off = client.onFrame((f) => {
      if (f.t === "advance") link.advance();
    });
    return () => {
      off();
      stop();
    };
  }, [client, link]);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    link.retry();
  }, [link, retry]);
  return link;
}

/** The root's room in the reader: what this computer has, retried when downloads finish or the library changes. */
export function useRoomReaderRoot(i: {
  client: RoomClient;
  ctl: ReaderController;
  library: readonly { title: string }[];
  queueHave: QueueHave;
  finishedDownloads: number;
}): RoomReaderLink {
  const haveOf = useMemo(() => haveOfLibrary(i.library, i.queueHave), [i.library, i.queueHave]);
  const retry = useMemo(() => retryKey(i.library, i.finishedDownloads), [i.library, i.finishedDownloads]);
  return useRoomReaderLink(i.client, i.ctl, haveOf, retry);
}
