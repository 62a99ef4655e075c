// The Share page: Receive (turn Share on, answer offers, see what arrives), Send (pick from the library,
// then a device) and History. Its state lives in the Share feature; the page keeps its tab and dialogs.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { IncomingOffer } from "../../api/share";
import { InfoTip } from "../../controls/InfoTip";
import { useToasts } from "../../controls/toasts";
import { useLibraryRoot, useOptimize, useShare } from "../../frameState/context";
import { NewPill } from "../shared/NewPill";
import { readHistory, subscribeHistory, type HistoryEntry } from "../../share/history";
import { isActive, offerSummary } from "../../share/texts";
import { useDeviceTags, withDistinctNames } from "../../share/peerNames";
import { isTrustedOffer } from "../../share/trust";
import { useShareLists } from "../../share/useShareLists";
import { useShareRunning } from "../../share/useShareRoot";
import { useShareSwitch } from "../../share/useShareSwitch";
import { SHARE_KEYS } from "../../store/keys";
import { readText, writeText } from "../../store/storage";
import { useCoverLookup } from "./Covers";
import { HistoryPage } from "./HistoryPage";
import { ReceiveTab } from "./ReceiveTab";
import { SendTab } from "./SendTab";
import "./share.css";

type Tab = "receive" | "send";
const storedTab = (): Tab => (readText(SHARE_KEYS.tab) === "send" ? "send" : "receive");

const ABOUT =
  "Pass volumes and chapters to your other computers and to the Pagelin app on your phone, over your Wi\u2011Fi. Nothing goes through the internet, and nothing arrives without your OK.";

function useHistory(): HistoryEntry[] {
  const [list, setList] = useState(readHistory);
  useEffect(() => subscribeHistory(() => setList(readHistory())), []);
  return list;
}

export default function ShareView() {
  const share = useShare();
  const { library, covers: coverMap } = useLibraryRoot();
  const optimize = useOptimize();
  const toasts = useToasts();
  const running = useShareRunning();
  const sw = useShareSwitch(running, toasts.error);
  const [target] = useState(() => share.sendTarget);
  const consume = share.consumeSendTarget;
  useEffect(() => {
    if (target) consume();
  }, [target, consume]);
  const [tab, setTabState] = useState<Tab>(() => (target ? "send" : storedTab()));
  const [historyOpen, setHistoryOpen] = useState(false);
  const [announce, setAnnounce] = useState("");
  const history = useHistory();
  const covers = useCoverLookup(library.source, coverMap);
  const sizes = useSyncExternalStore(optimize.subscribe, optimize.get).sizes;

  const setTab = useCallback((t: Tab) => {
    writeText(SHARE_KEYS.tab, t);
    setTabState(t);
    setHistoryOpen(false);
  }, []);
  const where = useRef({ tab, historyOpen });
  where.current = { tab, historyOpen };

  const onOffer = useCallback(
    (o: IncomingOffer) => {
      if (isTrustedOffer(o)) return;
      const text = `${o.from.name || "Pagelin"} wants to send you ${offerSummary(o)}.`;
      setAnnounce(text);
      const w = where.current;
      if (w.tab !== "receive" || w.historyOpen)
        toasts.push(text, "info", 12_000, { label: "Review", onClick: () => setTab("receive") });
    },
    [toasts, setTab],
  );
  const listed = useShareLists(running, onOffer);
  const digits = useDeviceTags(listed.peers, sw.status.fingerprint);
  const lists = useMemo(() => withDistinctNames(listed, sw.name, digits), [listed, sw.name, digits]);
  const pending = lists.offers.filter((o) => o.status === "pending").length;
  const sending = lists.transfers.filter((t) => isActive(t.status)).length;
  const self = { name: sw.name, platform: sw.status.platform ?? "linux", fp: sw.status.fingerprint };

  return (
    <div className="pln-view pln-share">
      <div role="status" className="pln-sr-only">
        {announce}
      </div>
      {historyOpen ? (
        <HistoryPage entries={history} covers={covers} back={() => setHistoryOpen(false)} />
      ) : (
        <>
          <header className="pln-share-header">
            <h1 className="pln-view-title">
              Share
              <InfoTip label="About Share" title="About Share">
                {ABOUT}
              </InfoTip>
              <NewPill id="share" />
            </h1>
            <div className="pln-share-tabs" role="tablist" aria-label="Share mode">
              {(["receive", "send"] as const).map((t) => {
                const n = t === "receive" ? pending : sending;
                return (
                  <button
                    key={t}
                    type="button"
                    role="tab"
                    aria-selected={tab === t}
                    className={tab === t ? "pln-on" : ""}
                    onClick={() => setTab(t)}
                  >
                    {t === "receive" ? "Receive" : "Send"}
                    {n > 0 && (
                      <span className="pln-share-badge" aria-label={`${n} ${t === "receive" ? "waiting" : "sending"}`}>
                        {n}
                      </span>
                    )}
                  </button>
                );
              })}
            </div>
            <button
              type="button"
              className="pln-share-history-button"
              title="Everything sent and received"
              onClick={() => setHistoryOpen(true)}
            >
              History <span className="pln-dim">{history.length}</span>
            </button>
          </header>
          {tab === "receive" ? (
            <ReceiveTab sw={sw} lists={lists} self={self} covers={covers} />
          ) : (
            <SendTab sw={sw} lists={lists} self={self} covers={covers} sizes={sizes} target={target} />
          )}
        </>
      )}
    </div>
  );
}
