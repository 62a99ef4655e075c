// The Send tab: the pick (series whole or item by item), then the device it goes to; transfers on their way
// and the selection bar below.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { SendItem, SharePeer } from "../../api/share";
import { useToasts } from "../../controls/toasts";
import { useLibraryRoot } from "../../frameState/context";
import type { Sizes } from "../../optimize/records";
import * as share from "../../share/client";
import { itemNumber } from "../../share/numbers";
import {
  defaultPick,
  picksOf,
  readSort,
  shownSeries,
  storeReversed,
  storeSortKey,
  type PickerSeries,
  type SortKey,
} from "../../share/picker";
import { currentPick, setPick, usePick, withItems } from "../../share/selection";
import { FINAL_STATUSES, isActive, itemSummary } from "../../share/texts";
import { dismissFinished, useDismissed } from "../../share/finished";
import type { SendTarget } from "../../share/useShareRoot";
import type { ShareLists } from "../../share/useShareLists";
import type { ShareSwitch } from "../../share/useShareSwitch";
import type { CoverLookup } from "./Covers";
import { PairCode } from "./PairCode";
import { ProgressCard } from "./ProgressCard";
import { Radar } from "./Radar";
import { NameLine, SwitchButton } from "./ReceiveTab";
import { SelectionBar } from "./SelectionBar";
import { SeriesPicker } from "./SeriesPicker";

interface Props {
  sw: ShareSwitch;
  lists: ShareLists;
  self: { name: string; platform: string; fp?: string };
  covers: CoverLookup;
  sizes: Sizes;
  target: SendTarget | null;
}

/** The target's items of its kind whose number it names; none when nothing matched. */
function targetPick(items: SendItem[], target: SendTarget): SendItem[] {
  const kind = target.kind ?? "volume";
  const nums = target.nums ?? [];
  if (nums.length === 0) return [];
  return items.filter((i) => {
    if ((i.kind === "volume") !== (kind === "volume")) return false;
    const n = itemNumber(i.label || i.name, i.kind);
    return n !== null && nums.includes(n);
  });
}

export function SendTab({ sw, lists, self, covers, sizes, target }: Props) {
  const { library } = useLibraryRoot();
  const toasts = useToasts();
  const picked = usePick();
  const [items, setItems] = useState<Map<string, SendItem[] | "loading">>(new Map());
  const [expanded, setExpanded] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState(readSort);
  const [onlySelected, setOnlySelected] = useState(false);
  const [starting, setStarting] = useState(false);
  const asked = useRef(new Map<string, Promise<SendItem[]>>());
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => void (alive.current = false);
  }, []);

  /** A series' items, asked once while the tab is open; a failure shows and counts as none. */
  const load = useCallback(
    (s: { path: string; title: string }): Promise<SendItem[]> => {
      const known = asked.current.get(s.path);
      if (known) return known;
      setItems((m) => new Map(m).set(s.path, "loading"));
      const p = share.seriesItems(s.path, s.title).then(
        (list) => (Array.isArray(list) ? list : []),
        (e) => {
          toasts.error(e);
          return [];
        },
      );
      asked.current.set(s.path, p);
      void p.then((list) => alive.current && setItems((m) => new Map(m).set(s.path, list)));
      return p;
    },
    [toasts],
  );

  // A send target opens with an empty pick: its numbers, else the whole series.
  useEffect(() => {
    if (!target) return;
    setPick(new Map());
    void load(target).then((list) => {
      if (!alive.current) return;
      const matched = targetPick(list, target);
      setPick(withItems(new Map(), matched.length ? matched : defaultPick(list), true));
      if (matched.length) setExpanded(target.path);
    });
  }, [target, load]);

  const all = useMemo<PickerSeries[]>(
    () =>
      library.source
        .filter((s) => !!s.path)
        .map((s) => {
          const size = sizes[s.path!];
          return {
            path: s.path!,
            title: s.title,
            vols: s.vols,
            volumesEstimated: !!s.volumesEstimated,
            chapters: s.chapters,
            mtime: s.mtime ?? 0,
            size: size && size.sig !== "" ? size.bytes : undefined,
          };
        }),
    [library.source, sizes],
  );
  const rows = useMemo(
    () => shownSeries(all, { search, ...sort, onlySelected, picked, first: target?.path }),
    [all, search, sort, onlySelected, picked, target],
  );
  const selectedSeries = useMemo(() => all.filter((s) => picksOf(picked, s.path).length > 0).length, [all, picked]);

  const tick = async (s: PickerSeries) => {
    const mine = picksOf(picked, s.path);
    if (mine.length > 0) return setPick(withItems(picked, mine, false));
    const list = await load(s);
    if (!alive.current) return;
    if (list.length === 0) return void toasts.push(`${s.title} has nothing on disk to send.`, "info");
    setPick(withItems(currentPick(), defaultPick(list), true));
  };
  const expand = (s: PickerSeries) => {
    if (expanded === s.path) return setExpanded(null);
    setExpanded(s.path);
    void load(s);
  };

  const pickedItems = [...picked.values()];
  const running = sw.status.running;
  const sendingNow = lists.transfers.filter((t) => isActive(t.status));
  const dismissed = useDismissed();
  const shown = lists.transfers.filter(
    (t) => isActive(t.status) || (FINAL_STATUSES.has(t.status) && !dismissed.has(t.id)),
  );
  const busyPeers = new Set(sendingNow.map((t) => t.peer));

  const sendTo = async (peer: SharePeer) => {
    if (pickedItems.length === 0) return void toasts.push("Select what to send first.", "info");
    setStarting(true);
    try {
      await share.send(peer.id, pickedItems);
      const name = peer.name || "Pagelin";
      toasts.push(
        peer.pull
          ? `Ready for ${name}. Open Pagelin on it to accept.`
          : `Asked ${name} to accept ${itemSummary(pickedItems)}.`,
        "success",
      );
      setPick(new Map());
    } catch (e) {
      toasts.error(e);
    } finally {
      if (alive.current) setStarting(false);
    }
  };

  const hint =
    lists.peers.length === 0
      ? "Looking for devices… Open Pagelin on your other computer or phone, on the same Wi‑Fi, and turn Share on there too."
      : pickedItems.length > 0
        ? `Choose a device to send ${itemSummary(pickedItems)}.`
        : "Select what to send, then choose a device.";

  return (
    <div className="pln-share-send">
      <div className="pln-share-columns">
        <SeriesPicker
          rows={rows}
          items={items}
          picked={picked}
          expanded={expanded}
          search={search}
          sort={sort}
          onlySelected={onlySelected}
          selectedSeries={selectedSeries}
          covers={covers}
          onSearch={setSearch}
          onSort={(key: SortKey) => {
            storeSortKey(key);
            setSort((o) => ({ ...o, key }));
          }}
          onFlip={() =>
            setSort((o) => {
              storeReversed(!o.reversed);
              return { ...o, reversed: !o.reversed };
            })
          }
          onOnlySelected={setOnlySelected}
          onTick={(s) => void tick(s)}
          onExpand={expand}
          onPick={(list, on) => setPick(withItems(picked, list, on))}
        />
        <section className="pln-share-devices" aria-label="Choose a device">
          <h2>2 · Choose a device</h2>
          <Radar
            peers={running ? lists.peers : []}
            self={self}
            running={running}
            busy={busyPeers}
            pick={running && !starting ? { onPick: (p) => void sendTo(p), empty: pickedItems.length === 0 } : null}
          />
          <NameLine sw={sw} />
          {running ? (
            <>
              <p className="pln-hint">{hint}</p>
              <SwitchButton
                sw={sw}
                disabled={sendingNow.length > 0}
                title={
                  sendingNow.length > 0
                    ? "Wait for the transfer to finish, or cancel it first"
                    : "Stop being visible to your other devices"
                }
              />
            </>
          ) : (
            <div className="pln-share-off-note">
              <strong>Share is off</strong>
              <p className="pln-hint">Turn it on to find your other computers and your phone on this Wi‑Fi.</p>
              {pickedItems.length === 0 && <SwitchButton sw={sw} />}
            </div>
          )}
          {shown.map((t) => {
            const active = isActive(t.status);
            return (
              <ProgressCard
                key={t.id}
                dir="out"
                title={`To ${t.peer_name}`}
                status={t.status}
                detail={
                  (t.status === "sending" && t.current
                    ? t.current
                    : active
                      ? `${itemSummary(t.items)} · ${t.done} of ${t.count}`
                      : t.error || itemSummary(t.items)) + (t.plain ? " · Not encrypted" : "")
                }
                note={
                  t.status === "waiting" ? (
                    <PairCode code={t.code} lead={`${t.peer_name} shows the same code:`} />
                  ) : null
                }
                items={t.items}
                bytes={t.bytes}
                total={t.total}
                covers={covers}
                onCancel={active ? () => void share.cancel(t.id).catch(toasts.error) : undefined}
                onDismiss={active ? undefined : () => dismissFinished(t.id)}
              />
            );
          })}
        </section>
      </div>
      {pickedItems.length > 0 && (
        <SelectionBar
          picked={pickedItems}
          covers={covers}
          running={running}
          starting={starting}
          peers={lists.peers.length}
          sw={sw}
          onClear={() => setPick(new Map())}
          onRemoveSeries={(series) =>
            setPick(
              withItems(
                picked,
                pickedItems.filter((i) => i.series === series),
                false,
              ),
            )
          }
        />
      )}
    </div>
  );
}
