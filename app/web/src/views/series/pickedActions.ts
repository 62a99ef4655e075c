// The menu items for picked volumes or chapters: editing their pages, adding covers, sending them to a device.
import type { MenuItem } from "../../controls/ActionMenu";
import type { CoverTarget, PagesHostApi, SeriesInputs } from "../../frameState/context";
import { seriesEditTitle } from "../../library/editTitle";
import type { VolumeRow } from "../../library/volumeRows";
import { isDesktop } from "../../transport/desktop";

interface Picking {
  cur: SeriesInputs["cur"];
  rows: VolumeRow[];
  unit: boolean;
  pagesHost: PagesHostApi | undefined;
  send: SeriesInputs["onSendToDevice"];
}

export function pickedActions({ cur, rows, unit, pagesHost, send }: Picking) {
  const path = cur.path ?? "";
  const editing = isDesktop && !!path && !!pagesHost;
  const volCount = unit ? 0 : Math.max(0, ...rows.map((r) => Number(r.n)).filter(Number.isFinite));
  const pickRows = (ns: string[]) => rows.filter((r) => ns.includes(r.n));
  const editPages = (ns: string[]) => {
    const picked = pickRows(ns);
    const indices = [...new Set(picked.flatMap((r) => r.chapters.map((c) => c.index)))].sort((a, b) => a - b);
    const title = seriesEditTitle(
      cur.title,
      picked.map((r) => r.n),
      unit,
    );
    pagesHost?.openEditor({ path, indices, title, series: cur });
  };
  const coverTargets = (ns: string[]): CoverTarget[] =>
    pickRows(ns).map((r) => ({
      n: Number(r.n),
      indices: r.chapters.map((c) => c.index),
      title: `${cur.title} · VOL.${r.n}`,
      path,
      seriesTitle: cur.title,
      volCount,
      series: cur,
    }));
  const editActions = (ns: string[]): MenuItem[] =>
    editing
      ? [
          { label: "Edit pages", sub: "Reorder, delete, rotate", onSelect: () => editPages(ns) },
          ...(unit
            ? []
            : ns.length === 1
              ? [
                  {
                    label: "Add cover…",
                    sub: "From MangaDex or an image",
                    onSelect: () => pagesHost?.openCover(coverTargets(ns)[0]),
                  },
                ]
              : [
                  {
                    label: "Add covers",
                    sub: "From MangaDex, to those without one",
                    onSelect: () => pagesHost?.addCovers(coverTargets(ns)),
                  },
                ]),
        ]
      : [];

  const sendPicked = (ns: string[]): MenuItem[] => {
    if (!send || ns.length === 0) return [];
    const what = ns.length === 1 ? `${unit ? "CH" : "VOL"}.${ns[0]}` : `${ns.length} ${unit ? "chapters" : "volumes"}`;
    return [
      {
        label: "Send to a device…",
        sub: "Opens Share with these picked",
        title: `Send ${what} to another device on this Wi‑Fi`,
        onSelect: () => send({ nums: ns.map(Number).filter(Number.isFinite), kind: unit ? "chapter" : "volume" }),
      },
    ];
  };
  return { editActions, sendPicked };
}
