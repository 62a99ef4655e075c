import { invoke } from "./core";

export const isPermissionGranted = () =>
  invoke<boolean | null>("plugin:notification|is_permission_granted").then(Boolean);

/** The plugin answers "granted", "denied" or "default". */
export const requestPermission = () => invoke<string>("plugin:notification|request_permission").then(String);

/** Shown with the page's own notification object, which the window hands to the desktop's service. */
export function sendNotification(title: string, body: string): void {
  if (typeof window.Notification !== "function") return;
  new window.Notification(title, { body });
}
