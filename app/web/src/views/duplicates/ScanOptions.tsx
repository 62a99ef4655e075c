// The "Scan options" panel: which duplicates to look for, how sensitive, and how many cores to use.
import { useEffect, useRef } from "react";
import { Tooltip } from "../../controls/Tooltip";
import { coreLimits, sensitivityName } from "../../dedup/dedupModel";

interface Props {
  exact: boolean;
  similar: boolean;
  threshold: number;
  cores: number;
  threads: number;
  onExact: (on: boolean) => void;
  onSimilar: (on: boolean) => void;
  onThreshold: (n: number) => void;
  onThreads: (n: number) => void;
  onClose: (refocus: boolean) => void;
  anchor: React.RefObject<HTMLButtonElement | null>;
}

function InfoTip({ label, title, content }: { label: string; title: string; content: string }) {
  return (
    <Tooltip title={title} body={content} clickable>
      <button type="button" className="pln-dd-info" aria-label={label}>
        ?
      </button>
    </Tooltip>
  );
}

type Tip = Parameters<typeof InfoTip>[0];

const EXACT_TIP: Tip = {
  label: "What Exact finds",
  title: "Exact duplicates",
  content:
    "Finds pages that are byte-for-byte the same file — the same image saved twice, e.g. a credits or ad page repeated in every chapter. Fast: it only compares file contents, no image decoding.",
};
const SIMILAR_TIP: Tip = {
  label: "What Similar finds",
  title: "Similar pages",
  content:
    "Also finds pages that look the same but aren't identical files — re-scans, re-compressed or slightly resized copies, a scanlator's page with a different watermark. Slower: every page is decoded to compare how it looks.",
};

function CheckRow(p: { name: string; checked: boolean; onChange: (on: boolean) => void; tip: Tip }) {
  return (
    <div className="pln-dd-opt-row">
      <label>
        <input type="checkbox" checked={p.checked} onChange={(e) => p.onChange(e.target.checked)} /> {p.name}
      </label>
      <InfoTip {...p.tip} />
    </div>
  );
}

export function ScanOptions(props: Props) {
  const { exact, similar, threshold, cores, threads, onClose, anchor } = props;
  const panel = useRef<HTMLDivElement>(null);
  const { max, recommended } = coreLimits(cores);

  useEffect(() => {
    panel.current?.querySelector<HTMLInputElement>("input[type=checkbox]")?.focus();
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (panel.current?.contains(t) || anchor.current?.contains(t)) return;
      if ((t as Element).closest?.(".pln-tooltip")) return;
      onClose(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose(true);
    };
    document.addEventListener("pointerdown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose, anchor]);

  return (
    <div className="pln-dd-options" role="dialog" aria-label="Scan options" ref={panel}>
      <CheckRow name="Exact" checked={exact} onChange={props.onExact} tip={EXACT_TIP} />
      <CheckRow name="Similar" checked={similar} onChange={props.onSimilar} tip={SIMILAR_TIP} />
      {similar && (
        <div className="pln-dd-opt-block">
          <div className="pln-dd-opt-row">
            <span>Sensitivity</span>
            <InfoTip
              label="How sensitivity works"
              title={"How similar is \u201csimilar\u201d?"}
              content="Each page gets a visual fingerprint (a perceptual hash); two pages are grouped when their fingerprints differ by no more than this. Strict matches only near-identical pages; balanced is a good start; loose catches small edits too but may group pages that aren't real duplicates. Raise it if duplicates are missed, lower it if unrelated pages get grouped."
            />
            <span className="pln-dd-opt-value">
              {sensitivityName(threshold)} · ≤{threshold}
            </span>
          </div>
          <input
            type="range"
            min={1}
            max={12}
            value={threshold}
            aria-label="Sensitivity"
            onChange={(e) => props.onThreshold(Number(e.target.value))}
          />
        </div>
      )}
      {cores > 2 && (
        <div className="pln-dd-opt-block">
          <div className="pln-dd-opt-row">
            <span>CPU usage</span>
            <InfoTip
              label="How CPU usage works"
              title="CPU cores for the scan"
              content={`How many processor cores the scan may use. More cores = faster scan, but your computer can feel slower meanwhile; fewer keeps Pagelin and the reader smooth. One core is always left free. Recommended: ${recommended}.`}
            />
            <span className="pln-dd-opt-value">
              {threads}/{cores} cores{threads === recommended ? " · rec." : ""}
            </span>
          </div>
          <input
            type="range"
            min={1}
            max={max}
            value={threads}
            aria-label="CPU cores"
            onChange={(e) => props.onThreads(Number(e.target.value))}
          />
        </div>
      )}
    </div>
  );
}
