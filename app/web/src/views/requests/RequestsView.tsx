// The Requests view: ask for a series, a feature or a fix, and follow the community board.
import { useCallback, useEffect, useMemo, useState } from "react";
import { PageHeader } from "../../controls/PageHeader";
import { useAccount, useCatalogue, useCommunity, useNav } from "../../frameState/context";
import { useRequests } from "../../contrib/useRequests";
import { useMyContributions } from "../../contrib/useContributions";
import { RequestBoard } from "./RequestBoard";
import { RequestForm } from "./RequestForm";
import { ReviewTab } from "./ReviewTab";
import { ContributeTab } from "./ContributeTab";
import { askTab, takeRequestsAsk, useRequestsAsk, type RequestsAsk, type RequestsTab } from "../../contrib/ask";
import { openInDiscover } from "../../discover/discoverState";
import { viewDef } from "../../frameState/viewCatalogue";
import "./requests.css";

export const SIGNED_OUT_BODY =
  "Requesting a new series or feature needs an account so we can tie the request to you and keep you posted on updates.";

export const SIGNED_OUT_CONTRIB_BODY =
  "Adding or fixing a series needs an account, so your approved contributions earn points in the rankings.";

const TABS: [RequestsTab, string][] = [
  ["requests", "Requests"],
  ["contribute", "Contribute"],
  ["review", "Review"],
];

export default function RequestsView() {
  const account = useAccount();
  const catalogue = useCatalogue();
  const { openView } = useNav();
  const community = useCommunity();
  const user = account.user;
  const state = useRequests(user?.id ?? null);
  const list = useMemo(() => state.list ?? [], [state.list]);
  const { mine, reload } = useMyContributions(user?.id ?? null);
  const reviewer = !!user && !!mine?.admin;
  const pending = useRequestsAsk();
  const [ask, setAsk] = useState<RequestsAsk | null>(null);
  const [tab, setTab] = useState<RequestsTab>("requests");
  // An ask from another view, taken once: its tab, and the prefill it carries.
  useEffect(() => {
    if (!pending) return;
    takeRequestsAsk(pending.seq);
    setAsk(pending);
    setTab(askTab(pending));
  }, [pending]);
  const shown = tab === "review" && !reviewer ? "requests" : tab;
  const onOpenSeries = viewDef("discover") ? (id: string) => openInDiscover(openView, id) : null;
  const openRankings = community?.openRankings;
  const onRankings = openRankings ? () => openRankings("points") : null;
  const { refresh } = catalogue;
  const onReviewed = useCallback(() => {
    reload();
    void refresh();
  }, [reload, refresh]);

  return (
    <div className="pln-view pln-requests">
      <PageHeader title="Requests" subtitle="Ask for a series or a feature, and see what others asked for." />
      <div className="pln-requests-tabs" role="tablist" aria-label="Requests">
        {TABS.filter(([id]) => id !== "review" || reviewer).map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={shown === id}
            className="pln-requests-tab"
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {shown === "review" ? (
        <ReviewTab catalogue={catalogue.list} onReviewed={onReviewed} />
      ) : !user ? (
        <div className="pln-requests-signed-out">
          <h2>{shown === "contribute" ? "Sign in to send a contribution" : "Sign in to send a request"}</h2>
          <p className="pln-dim">{shown === "contribute" ? SIGNED_OUT_CONTRIB_BODY : SIGNED_OUT_BODY}</p>
          <button type="button" className="pln-btn pln-btn-accent" onClick={account.showSignIn}>
            Sign in
          </button>
        </div>
      ) : shown === "contribute" ? (
        <ContributeTab
          catalogue={catalogue}
          ask={ask}
          mine={mine}
          reload={reload}
          onOpenSeries={onOpenSeries}
          onRankings={onRankings}
        />
      ) : (
        <div className="pln-requests-body">
          <RequestForm send={state.send} prefill={ask?.request ? { ...ask.request, key: ask } : null} />
          <RequestBoard
            list={list}
            loading={state.loading && state.list === null}
            error={state.list === null ? state.error : null}
            catalogue={catalogue.list}
            setPrivate={state.setPrivate}
            onOpenSeries={onOpenSeries}
          />
        </div>
      )}
    </div>
  );
}
