// The title bar's resource meter: the program's processor and memory use, polled every five seconds while
// the window is visible (each sample reads the whole process tree; a window nobody sees should cost nothing).
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { MeterPopup } from "./MeterPopup";
import { sysStats, type SysStats } from "../../api/system";
import { isDesktop } from "../../transport/desktop";
import { visibleInterval } from "../../transport/visibleInterval";
import { onThemeApplied } from "../../theme/settings";
import { useSysMeterSetting } from "../../meter/meterSetting";
import { formatMemory, formatPercent, meterTooltip } from "../../meter/meterText";

export const METER_MS = 5000;

// What the gauges draw. The tooltip's figures (the system's use above all) move on nearly every sample:
// they are brought up to date when the pointer or the focus reaches the button, so an idle meter neither
// re-renders nor sends accessibility updates for text nobody is reading.
function drawnText(s: SysStats): string {
  const total = s.sys_memory_total;
  const ram = total > 0 ? Math.round((s.app_memory / total) * 1000) : 0;
  const hot = `${s.app_cpu >= 80} ${total > 0 && s.sys_memory_used / total >= 0.9}`;
  return `${formatPercent(s.app_cpu)}|${formatMemory(s.app_memory)}|${Math.round(s.app_cpu)}|${ram}|${hot}`;
}

function setTip(button: HTMLButtonElement | null, s: SysStats) {
  if (!button) return;
  const tip = meterTooltip(s);
  if (button.title === tip) return;
  button.title = tip;
  button.setAttribute("aria-label", tip.replace("\n", ". "));
}

// A figure is drawn into a canvas: a new one is then a repaint of its own box. A changed text node or element
// needs a layout, and in a software-drawn window any layout repaints the view's large pictures (the Library's
// hero art): 20–25 ms a sample there against 5. The canvas is resized (one layout) only when a figure's width
// changes. Where no canvas draws (tests), the figure is text.
function Figure({ text }: { text: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [plain, setPlain] = useState(false);
  const [theme, setTheme] = useState(0);
  useEffect(() => onThemeApplied(() => setTheme((t) => t + 1)), []);
  useLayoutEffect(() => {
    const c = ref.current;
    const ctx = c?.getContext("2d");
    if (!c || !ctx) return setPlain(true);
    const style = getComputedStyle(c);
    const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    ctx.font = font;
    const size = parseFloat(style.fontSize) || 11;
    const width = Math.ceil(ctx.measureText(text).width);
    const height = parseFloat(style.lineHeight) || Math.ceil(size * 1.15);
    if (c.style.width !== `${width}px`) c.style.width = `${width}px`;
    if (c.style.height !== `${height}px`) c.style.height = `${height}px`;
    const dpr = window.devicePixelRatio || 1;
    const [w, h] = [Math.max(1, Math.round(width * dpr)), Math.max(1, Math.round(height * dpr))];
    if (c.width !== w || c.height !== h) [c.width, c.height] = [w, h];
    else ctx.clearRect(0, 0, w, h);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.font = font;
    ctx.fillStyle = style.color;
    ctx.textBaseline = "middle";
    ctx.fillText(text, 0, height / 2);
  }, [text, theme]);
  return plain ? (
    <span className="pln-gauge-value">{text}</span>
  ) : (
    <canvas ref={ref} className="pln-gauge-value" aria-hidden="true" />
  );
}

// The bar is cut to its share rather than sized: a new share is a repaint, not a layout.
const Bar = ({ share }: { share: number }) => (
  <span className="pln-gauge-bar">
    <span style={{ clipPath: `inset(0 ${100 - Math.min(100, Math.max(2, share))}% 0 0)` }} />
  </span>
);

export function SysMeter() {
  const on = useSysMeterSetting();
  const [stats, setStats] = useState<SysStats | null>(null);
  const [popup, setPopup] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const popupOpen = useRef(false);
  popupOpen.current = popup;
  const latest = useRef<SysStats | null>(null);

  useEffect(() => {
    if (!isDesktop || !on) return;
    let alive = true;
    const tick = () => {
      sysStats()
        // Only a change the gauges show re-renders them (the open pop-up lists every sample): most ticks of
        // an idle program change nothing drawn.
        .then((s) => {
          if (!alive || !s) return;
          latest.current = s;
          setStats((old) => (old && !popupOpen.current && drawnText(old) === drawnText(s) ? old : s));
        })
        .catch(() => {});
    };
    // Hidden, nothing is fetched; shown again, figures a period old are fetched at once.
    const stop = visibleInterval(tick, METER_MS, true);
    return () => {
      alive = false;
      stop();
    };
  }, [on]);

  if (!isDesktop || !on || !stats) return null;
  const total = stats.sys_memory_total;
  const ramPct = total > 0 ? (stats.app_memory / total) * 100 : 0;
  const sysPct = total > 0 ? (stats.sys_memory_used / total) * 100 : 0;
  const tip = meterTooltip(stats);
  return (
    <span className="pln-meter-wrap">
      <button
        ref={button}
        type="button"
        className="pln-meter"
        title={tip}
        aria-label={tip.replace("\n", ". ")}
        aria-expanded={popup}
        onPointerEnter={() => latest.current && setTip(button.current, latest.current)}
        onFocus={() => latest.current && setTip(button.current, latest.current)}
        onClick={() => {
          if (latest.current) setStats(latest.current);
          setPopup((o) => !o);
        }}
      >
        <span className={`pln-gauge${stats.app_cpu >= 80 ? " pln-hot" : ""}`}>
          <span className="pln-gauge-label">CPU</span>
          <Figure text={formatPercent(stats.app_cpu)} />
          <Bar share={stats.app_cpu} />
        </span>
        <span className={`pln-gauge${sysPct >= 90 ? " pln-hot" : ""}`}>
          <span className="pln-gauge-label">RAM</span>
          <Figure text={formatMemory(stats.app_memory)} />
          <Bar share={ramPct} />
        </span>
      </button>
      {popup && <MeterPopup stats={stats} anchor={button.current} onClose={() => setPopup(false)} />}
    </span>
  );
}
