// The title bar's resource meter: the program's processor and memory use, polled every five seconds while
// the window is visible (each sample reads the whole process tree; a window nobody sees should cost nothing).
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { MeterPopup } from "./MeterPopup";
import { sysStats, type SysStats } from "../../api/system";
import { isDesktop } from "../../transport/desktop";
import { visibleInterval } from "../../transport/visibleInterval";
import { onThemeApplied } from "../../theme/settings";
import { useSysMeterSetting } from "../../meter/meterSetting";
import { formatMemory, formatPercent, meterTooltip } from "../../meter/meterText";
import { glyphPieces, glyphStrip, type GlyphStrip } from "../../meter/glyphStrip";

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

// A figure is spelt with pieces of one picture of its characters: a new one moves the pieces' backgrounds, a
// repaint of its own box. A changed text needs a layout, and a canvas drawn into keeps the engine's frame
// clock running after it; both cost more than the sample itself. The pieces change width (one layout) only
// when a figure's characters do; the picture is drawn again only for a new font, colour or scale. Where no
// canvas draws (tests), the figure is text.
function Figure({ text }: { text: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  const [strip, setStrip] = useState<GlyphStrip | null>(null);
  const [theme, setTheme] = useState(0);
  useEffect(() => onThemeApplied(() => setTheme((t) => t + 1)), []);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const style = getComputedStyle(el);
    const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const height = parseFloat(style.lineHeight) || Math.ceil((parseFloat(style.fontSize) || 11) * 1.15);
    setStrip(glyphStrip(font, style.color, height, window.devicePixelRatio || 1));
  }, [text, theme]);
  const pieces = strip && glyphPieces(text, strip);
  if (!strip || !pieces)
    return (
      <span ref={ref} className="pln-gauge-value">
        {text}
      </span>
    );
  // The picture once, on the figure: every piece takes it from there.
  const picture = { "--pln-glyphs": `url(${strip.url})`, "--pln-glyphs-size": `${strip.width}px ${strip.height}px` };
  return (
    <span ref={ref} className="pln-gauge-value pln-gauge-pieces" style={picture as CSSProperties} aria-hidden="true">
      {pieces.map((p, i) => (
        <span key={i} style={{ width: p.w, height: strip.height, backgroundPosition: `${-p.x}px 0` }} />
      ))}
    </span>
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
