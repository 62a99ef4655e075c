// The card after the last volume or chapter card that offers what the series lacks against its plan, and the
// dialog it opens.
import { useEffect, useRef, useState } from "react";
import type { SeriesInputs } from "../../frameState/context";
import { missingCard, missingItems } from "../../library/missingItems";
import type { VolumeRow } from "../../library/volumeRows";
import { chapterPicks, MissingDialog, volumePicks, type MissingDialogState } from "./MissingDialog";

export function useMissing(p: SeriesInputs, rows: VolumeRow[]) {
  const items = missingItems(rows, p.cur.volumePlan, p.completeness, p.catalogChapters);
  const card = missingCard(rows, items, {
    volumes: !!p.onDownloadMissingVolumes,
    chapters: !!p.onListMissingChapters && !!p.onDownloadMissingChapters,
  });
  const [dialog, setDialog] = useState<MissingDialogState | null>(null);
  // A listing that comes back after the dialog closed (or another opened) is dropped.
  const asked = useRef(0);
  useEffect(
    () => () => {
      asked.current++;
    },
    [],
  );

  const open = async () => {
    if (!card || !items) return;
    if (card.kind === "volumes") {
      // Even one volume is confirmed before it downloads; alone, it comes ticked.
      const head = `${card.count} missing` + (card.note ? ` · ${card.note}` : "");
      const picks = volumePicks(items.volumes);
      const selected = new Set(picks.length === 1 ? picks.map((v) => v.n) : []);
      setDialog({ kind: "volumes", title: card.title, items: picks, head, selected });
      return;
    }
    const token = ++asked.current;
    setDialog({ kind: "chapters", title: card.title, items: null, head: "", selected: new Set() });
    const answer = await p.onListMissingChapters?.(items.present).catch(() => null);
    if (token !== asked.current) return;
    if (!answer) {
      setDialog(null);
      return;
    }
    const picks = chapterPicks(answer.items);
    const head = `${picks.length} missing on ${answer.source || "the source"} · kept as chapters`;
    setDialog({ kind: "chapters", title: card.title, items: picks, head, selected: new Set() });
  };
  const close = () => {
    asked.current++;
    setDialog(null);
  };
  const download = (numbers: number[]) => {
    const kind = dialog?.kind;
    close();
    if (numbers.length === 0) return;
    if (kind === "chapters") p.onDownloadMissingChapters?.(numbers);
    else p.onDownloadMissingVolumes?.(numbers);
  };

  const cardNode = card && (
    <button type="button" className="pln-missing-card" onClick={() => void open()}>
      <span className="pln-missing-count">{`${card.count} missing`}</span>
      {card.note && <span className="pln-missing-note">{card.note}</span>}
      <span className="pln-missing-title">{card.title}</span>
    </button>
  );
  const dialogNode = dialog && (
    <MissingDialog
      state={dialog}
      setSelected={(selected) => setDialog((d) => d && { ...d, selected })}
      download={download}
      onClose={close}
    />
  );
  return { card: cardNode, dialog: dialogNode };
}
