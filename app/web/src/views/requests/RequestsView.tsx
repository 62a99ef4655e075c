// The Requests view: ask for a series, a feature or a fix, and follow the community board.
import { useMemo } from "react";
import { PageHeader } from "../../controls/PageHeader";
import { useRoot } from "../../frameState/context";
import { useRequests } from "../../contrib/useRequests";
import { RequestBoard } from "./RequestBoard";
import { RequestForm } from "./RequestForm";
import "./requests.css";

export const SIGNED_OUT_BODY =
  "Requesting a new series or feature needs an account so we can tie the request to you and keep you posted on updates.";

export default function RequestsView() {
  const { account, catalogue } = useRoot();
  const user = account.user;
  const state = useRequests(user?.id ?? null);
  const list = useMemo(() => state.list ?? [], [state.list]);

  return (
    <div className="pln-view pln-requests">
      <PageHeader title="Requests" subtitle="Ask for a series or a feature, and see what others asked for." />
      <div className="pln-requests-tabs" role="tablist" aria-label="Requests">
        <button type="button" role="tab" aria-selected="true" className="pln-requests-tab">
          Requests
        </button>
      </div>
      {!user ? (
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
