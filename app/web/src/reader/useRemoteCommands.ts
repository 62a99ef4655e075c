// Commands from the phone remote: opening a series in the reader, or a reader action while it shows.
import { useCallback, useRef } from "react";
import { useBackendEvent } from "../transport/events";
import type { LibrarySeries } from "../library/types";
import { routeRemoteCommand, type ReaderRemote, type RemoteCommand } from "./remoteCommands";

interface Inputs {
  activeView: string;
  library: LibrarySeries[];
  showSeries: (series: LibrarySeries, view: "reader") => void;
  toast: (message: string) => void;
}

/** Answers the setter the reader installs its remote actions with. */
export function useRemoteCommands({ activeView, library, showSeries, toast }: Inputs) {
  const remote = useRef<ReaderRemote | null>(null);
  const live = useRef({ activeView, library });
  live.current = { activeView, library };
  useBackendEvent<RemoteCommand>("remote:command", (cmd) =>
    routeRemoteCommand(cmd, {
      activeView: live.current.activeView,
      openSeriesById: (id) => {
        const found = live.current.library.find((s) => s.id === id);
        if (found) showSeries(found, "reader");
        return !!found;
      },
      reader: remote.current,
      toast,
    }),
  );
  return useCallback((r: ReaderRemote | null) => {
    remote.current = r;
  }, []);
}
