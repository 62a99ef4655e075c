// The meter's pop-up: the program's use broken down by process, and the machine's totals.
import { useEffect, useRef } from "react";
import type { ProcessStat, SysStats } from "../../api/system";
import { formatMemory, formatPercent } from "../../meter/meterText";

const KINDS: Record<string, [string, string]> = {
  app: ["Pagelin", "The app itself"],
  suwayomi: ["Suwayomi", "Extension server"],
  webview: ["Interface", "Pages, images and the reader"],
  "webview-gpu": ["Graphics", "Drawing the interface"],
  "webview-network": ["Network", "The interface's requests"],
};

/** A process row's title and subtitle. */
export function processRowText(p: Pick<ProcessStat, "kind" | "name" | "pid">): [string, string] {
  return KINDS[p.kind] ?? [p.name, `PID ${p.pid}`];
}

function Row({ p }: { p: ProcessStat }) {
  const [title, sub] = processRowText(p);
  return (
    <li className="pln-meter-row">
      <span className="pln-meter-row-name">
        <span>{title}</span>
        <span className="pln-dim pln-small">{sub}</span>
      </span>
      <span className="pln-meter-row-cpu">{formatPercent(p.cpu)}</span>
      <span className="pln-meter-row-mem">{formatMemory(p.memory)}</span>
    </li>
  );
}

export function MeterPopup({
  stats,
  onClose,
  anchor,
}: {
  stats: SysStats;
  onClose: () => void;
  anchor: HTMLElement | null;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!ref.current?.contains(t) && !anchor?.contains(t)) onClose();
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose, anchor]);
  const counted = stats.processes.filter((p) => p.counted);
  const others = stats.processes.filter((p) => !p.counted);
  return (
    <div ref={ref} className="pln-meter-pop" role="dialog" aria-label="Resource use by process">
      <div className="pln-meter-head">
        <span>In the meter</span>
        <span>
          {formatPercent(stats.app_cpu)} · {formatMemory(stats.app_memory)}
        </span>
      </div>
      <ul className="pln-meter-rows">
        {counted.map((p) => (
          <Row key={p.pid} p={p} />
        ))}
      </ul>
      {others.length > 0 && (
        <>
          <div className="pln-meter-head">
            <span>Also Pagelin, not in the meter</span>
            <span>{formatMemory(others.reduce((n, p) => n + p.memory, 0))}</span>
          </div>
          <ul className="pln-meter-rows">
            {others.map((p) => (
              <Row key={p.pid} p={p} />
            ))}
          </ul>
        </>
      )}
      <div className="pln-meter-foot pln-dim pln-small">
        This computer: {formatMemory(stats.sys_memory_used)} of {formatMemory(stats.sys_memory_total)} in use ·{" "}
        {formatPercent(stats.sys_cpu)} CPU
      </div>
    </div>
  );
}
