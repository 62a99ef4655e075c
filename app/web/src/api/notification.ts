// The desktop's notification service through the shell's module.
import { loadShellModule } from "../transport/bridge";

export async function notificationPermission(): Promise<boolean> {
  const n = await loadShellModule("notification");
  if (await n.isPermissionGranted()) return true;
  return (await n.requestPermission()) === "granted";
}

export const showNotification = async (title: string, body: string): Promise<void> =>
  (await loadShellModule("notification")).sendNotification(title, body);
