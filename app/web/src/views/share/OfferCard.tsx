// One offer waiting for an answer: what it holds, who sends it (whether that device proved who it is, and the
// pair code to compare with the sender's), and Accept or Decline. A device is always accepted from only once
// both devices made a pair code.
import { useState } from "react";
import type { IncomingOffer } from "../../api/share";
import { offerSummary, platformName, seriesSummary, sizeText } from "../../share/texts";
import { canTrust, identityChanged } from "../../share/trust";
import { CoverStack, type CoverLookup } from "./Covers";
import { ItemList } from "./ItemList";
import { PairCode } from "./PairCode";

export function OfferCard({
  offer,
  covers,
  onAnswer,
}: {
  offer: IncomingOffer;
  covers: CoverLookup;
  onAnswer: (accept: boolean, always: boolean) => void;
}) {
  const code = offer.code;
  const [always, setAlways] = useState(false);
  const [busy, setBusy] = useState(false);
  const name = offer.from.name || "Pagelin";
  const changed = identityChanged(offer);
  const proven = canTrust(offer);
  const pairable = proven && !!code;
  const answer = async (accept: boolean) => {
    setBusy(true);
    try {
      await onAnswer(accept, accept && always && pairable);
    } finally {
      setBusy(false);
    }
  };
  return (
    <article className="pln-share-offer" aria-label={`${name} wants to send you ${offerSummary(offer)}`}>
      <CoverStack series={offer.items.map((i) => i.series)} covers={covers} max={3} />
      <div className="pln-share-offer-body">
        <h3>
          {name} wants to send you {offerSummary(offer)}
        </h3>
        <p className="pln-dim pln-small">
          {seriesSummary(offer.items)}
          {offer.total > 0 && ` · ${sizeText(offer.total)}`}
        </p>
        <p className="pln-dim pln-small">
          {platformName(offer.from.platform)}
          {changed ? (
            <span className="pln-share-unverified"> · Identity changed</span>
          ) : (
            !proven && <span className="pln-share-unverified"> · Not verified</span>
          )}
        </p>
        {code ? (
          <p className="pln-small pln-share-code-line">
            <PairCode code={code} />{" "}
            <span className="pln-dim">— {name} shows the same code when it is really that device.</span>
          </p>
        ) : (
          proven && (
            <p className="pln-small pln-dim">
              No pair code to compare: update Pagelin on {name} to always accept from it.
            </p>
          )
        )}
        <details>
          <summary>See what's included</summary>
          <ItemList items={offer.items} />
        </details>
        {pairable && (
          <label className="pln-share-always">
            <input type="checkbox" checked={always} onChange={(e) => setAlways(e.target.checked)} /> Always accept from{" "}
            {name}
            {` (code ${code})`}
          </label>
        )}
        <div className="pln-share-offer-actions">
          <button type="button" className="pln-btn pln-btn-accent" disabled={busy} onClick={() => void answer(true)}>
            Accept
          </button>
          <button type="button" className="pln-btn" disabled={busy} onClick={() => void answer(false)}>
            Decline
          </button>
        </div>
      </div>
    </article>
  );
}
