// System statistics for the title-bar meter.
import { call, outsideValue } from "../transport/command";

export interface ProcessStat {
  pid: number;
  kind: "app" | "suwayomi" | "webview" | "webview-network" | "webview-gpu" | "other";
  name: string;
  memory: number;
  cpu: number;
  counted: boolean;
}

export interface SysStats {
  app_memory: number;
  app_cpu: number;
  app_processes: number;
  sys_memory_used: number;
  sys_memory_total: number;
  sys_cpu: number;
  cpu_count: number;
  processes: ProcessStat[];
}

export const sysStats = () => call<SysStats | null>("sys_stats", undefined, outsideValue(null));
