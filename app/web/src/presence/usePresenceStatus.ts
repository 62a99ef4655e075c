// The connection status Settings shows, asked at once and every 3 s while the section is on screen.
import { useEffect, useState } from "react";
import { presenceStatus, type PresenceStatus } from "../api/presence";
import { isDesktop } from "../transport/desktop";

export const STATUS_REFRESH_MS = 3000;

export function usePresenceStatus(): PresenceStatus {
  const [status, setStatus] = useState<PresenceStatus>({ configured: isDesktop, connected: false });
  useEffect(() => {
    if (!isDesktop) return;
    let alive = true;
    const ask = () => void presenceStatus().then((s) => alive && setStatus(s));
    ask();
    const timer = setInterval(ask, STATUS_REFRESH_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);
  return status;
}
