import { invoke } from "./core";

export interface UpdateInfo {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export const check = () => invoke<UpdateInfo | null>("plugin:updater|check", {});
export const downloadAndInstall = (rid: number) =>
  invoke("plugin:updater|download_and_install", { rid }).then(() => undefined);
