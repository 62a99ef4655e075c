// The Duplicates view: pick a series, scan it for repeated pages, review the groups and delete copies. Its
// state is dedup/useDuplicates; this screen lays out the series list, the results and the page preview.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { coverChoice } from "../../covers/useCoverMap";
import { NoticeLine } from "../../controls/NoticeLine";
import { SeriesPicker } from "../shared/SeriesPicker";
import { useToasts } from "../../controls/toasts";
import { useFrame, useLibraryRoot } from "../../frameState/context";
import type { LibrarySeries } from "../../library/types";
import { writeText } from "../../store/storage";
import { LEFT, RIGHT, pageKey, previewLayout, toggled } from "../../dedup/dedupModel";
import { storedNumber, useDuplicates } from "../../dedup/useDuplicates";
import { PreviewPane } from "./PreviewPane";
import { Resizer } from "./Resizer";
import { Results } from "./Results";
import { ScanBar } from "./ScanBar";
import "./duplicates.css";

function useStoredWidth(spec: typeof LEFT | typeof RIGHT) {
  const [width, setWidth] = useState(() => storedNumber(spec.key) ?? spec.initial);
  const set = useCallback(
    (w: number) => {
      setWidth(w);
      writeText(spec.key, String(w));
    },
    [spec.key],
  );
  return [width, set] as const;
}

export default function DuplicatesView() {
  const { library, covers } = useLibraryRoot();
  const dd = useDuplicates(useFrame().askConfirm, useToasts());
  const { preview, selection } = dd;
  const [left, setLeft] = useStoredWidth(LEFT);
  const [right, setRight] = useStoredWidth(RIGHT);
  const [boxWidth, setBoxWidth] = useState<number | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setBoxWidth(el.clientWidth || null);
    measure();
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  const layout = previewLayout(boxWidth, left, right);
  const coverOf = (s: LibrarySeries) => coverChoice(s, s.path ? covers[s.path] : undefined).coverImage;

  return (
    <div className="pln-dd" ref={box}>
      <header className="pln-dd-header">
        <h1>Duplicate pages</h1>
        <p>
          Find pages that repeat across a series' chapters — recurring credits, ads or re-uploads — and remove them.
        </p>
      </header>
      <div className="pln-dd-body">
        <div className="pln-dd-left" style={{ width: left }}>
          <SeriesPicker
            series={library.source}
            coverOf={coverOf}
            selectedPath={dd.series?.path ?? null}
            onChoose={dd.choose}
            busy={dd.scanning}
            listLabel="Series to scan"
          />
        </div>
        <Resizer
          label="Resize series list"
          width={left}
          min={LEFT.min}
          max={LEFT.max}
          grows="ArrowRight"
          onResize={setLeft}
        />
        <main className="pln-dd-main">
          <ScanBar dd={dd} />
          {dd.error && <NoticeLine tone="danger">{dd.error}</NoticeLine>}
          <Results dd={dd} />
        </main>
        {preview && layout.docked && (
          <Resizer
            label="Resize page preview"
            width={layout.width}
            min={RIGHT.min}
            max={RIGHT.max}
            grows="ArrowLeft"
            onResize={setRight}
          />
        )}
        {preview && (
          <PreviewPane
            page={preview}
            image={dd.image.url}
            loading={dd.image.loading}
            selected={selection.has(pageKey(preview))}
            floating={!layout.docked}
            width={layout.docked ? layout.width : Math.min(layout.width, (boxWidth ?? layout.width) - 32)}
            onToggle={() => dd.setSelection((s) => toggled(s, preview))}
            onClose={dd.closePreview}
          />
        )}
      </div>
    </div>
  );
}
