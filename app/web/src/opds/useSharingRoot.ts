// What the root does for sharing: the server (and tunnel) from the settings at launch and whenever the
// library's folders change, the activity log's first push, and the organizable list.
import { useEffect } from "react";
import type { LibrarySeries } from "../library/types";
import { loadActivityLog } from "./activityLog";
import { useOrganizablePush } from "./organizable";
import { startFromSettings } from "./settings";

export function useSharingRoot({ roots, series }: { roots: string[]; series: LibrarySeries[] }): void {
  useEffect(() => void loadActivityLog(), []);
  // The account state is known from the start: the sign-in record is read synchronously. A restart with the
  // new folders follows every change of them.
  const rootsKey = JSON.stringify(roots);
  useEffect(() => void startFromSettings(), [rootsKey]);
  useOrganizablePush(series);
}
