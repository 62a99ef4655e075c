// The meter's numbers as text: percentages, memory sizes and the tooltip.
import type { SysStats } from "../api/system";

const GIB = 1073741824;
export const formatPercent = (p: number) => `${p < 10 ? p.toFixed(1) : Math.round(p)}%`;
export function formatMemory(bytes: number): string {
  if (bytes >= GIB) {
    const g = bytes / GIB;
    return `${g < 10 ? g.toFixed(1) : Math.round(g)} GB`;
  }
  return `${Math.round(bytes / 1048576)} MB`;
}

export function meterTooltip(s: SysStats): string {
  let first = `Pagelin: ${formatPercent(s.app_cpu)} CPU · ${formatMemory(s.app_memory)} RAM`;
  if (s.app_processes > 1) first += ` (${s.app_processes} processes)`;
  const second = `System: ${formatPercent(s.sys_cpu)} CPU (${s.cpu_count} cores) · ${formatMemory(s.sys_memory_used)} of ${formatMemory(s.sys_memory_total)} RAM in use`;
  return `${first}\n${second}`;
}
