// The Requests view: ask for a series, a feature or a fix, and follow the community board.
import { useCallback, useMemo, useState } from "react";
import { PageHeader } from "../../controls/PageHeader";
import { useRoot } from "../../frameState/context";
import { useRequests } from "../../contrib/useRequests";
import { useMyContributions } from "../../contrib/useContributions";
import { RequestBoard } from "./RequestBoard";
import { RequestForm } from "./RequestForm";
import { ReviewTab } from "./ReviewTab";
import "./requests.css";

export const SIGNED_OUT_BODY =
  "Requesting a new series or feature needs an account so we can tie the request to you and keep you posted on updates.";

export default function RequestsView() {
  const { account, catalogue } = useRoot();
  const user = account.user;
  const state = useRequests(user?.id ?? null);
  const list = useMemo(() => state.list ?? [], [state.list]);
  const { mine, reload } = useMyContributions(user?.id ?? null);
  const reviewer = !!user && !!mine?.admin;
  const [tab, setTab] = useState<"requests" | "review">("requests");
  const shown = tab === "review" && reviewer ? "review" : "requests";
  const { refresh } = catalogue;
  const onReviewed = useCallback(() => {
    reload();
    void refresh();
  }, [reload, refresh]);

  return (
    <div className="pln-view pln-requests">
      <PageHeader title="Requests" subtitle="Ask for a series or a feature, and see what others asked for." />
      <div className="pln-requests-tabs" role="tablist" aria-label="Requests">
        <button
          type="button"
          role="tab"
          aria-selected={shown === "requests"}
          className="pln-requests-tab"
          onClick={() => setTab("requests")}
        >
          Requests
        </button>
        {reviewer && (
          <button
            type="button"
            role="tab"
            aria-selected={shown === "review"}
            className="pln-requests-tab"
            onClick={() => setTab("review")}
          >
            Review
          </button>
        )}
      </div>
      {shown === "review" ? (
        <ReviewTab catalogue={catalogue.list} onReviewed={onReviewed} />
      ) : !user ? (
        <div className="pln-requests-signed-out">
          <h2>Sign in to send a request</h2>
          <p className="pln-dim">{SIGNED_OUT_BODY}</p>
          <button type="button" className="pln-btn pln-btn-accent" onClick={account.showSignIn}>
            Sign in
          </button>
        </div>
      ) : (
        <div className="pln-requests-body">
          <RequestForm send={state.send} />
          <RequestBoard
            list={list}
            loading={state.loading && state.list === null}
            error={state.list === null ? state.error : null}
            catalogue={catalogue.list}
            setPrivate={state.setPrivate}
          />
        </div>
      )}
    </div>
  );
}
