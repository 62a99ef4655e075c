// The Receive tab: Share's switch and name, the devices nearby; then offers waiting for an answer, what is
// arriving, and the devices whose offers are accepted without asking.
import { useRef, useState } from "react";
import type { IncomingOffer } from "../../api/share";
import { counted } from "../../controls/format";
import { useToasts } from "../../controls/toasts";
import * as share from "../../share/client";
import type { ShareLists } from "../../share/useShareLists";
import type { ShareSwitch } from "../../share/useShareSwitch";
import { offerCount } from "../../share/texts";
import { readTrusted, trustSender, untrust, type TrustedDevice } from "../../share/trust";
import { dismissFinished, useDismissed } from "../../share/finished";
import { itemSummary, seriesSummary } from "../../share/texts";
import { openFolder } from "../../api/shell";
import type { CoverLookup } from "./Covers";
import { OfferCard } from "./OfferCard";
import { ProgressCard } from "./ProgressCard";
import { Radar } from "./Radar";

export const DISCOVERY_HINT =
  "Couldn't start device discovery, so other computers won't find this one. Check that the Avahi service is running and that the firewall allows UDP 5353 and TCP 4570–4571, then turn Share off and on. The phone app can still reach it.";

interface Props {
  sw: ShareSwitch;
  lists: ShareLists;
  self: { name: string; platform: string; fp?: string };
  covers: CoverLookup;
}

export function NameLine({ sw }: { sw: ShareSwitch }) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState("");
  const save = () => {
    setEditing(false);
    void sw.rename(draft);
  };
  if (editing)
    return (
      <form
        className="pln-share-name"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <input
          autoFocus
          aria-label="Device name"
          maxLength={share.NAME_LIMIT}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={save}
        />
      </form>
    );
  return (
    <p className="pln-share-name">
      {sw.status.running ? "Visible as " : "Will appear as "}
      <strong>{sw.name || "this device"}</strong>{" "}
      {!share.storedName() && <span className="pln-hint">— this computer&apos;s name until you choose one </span>}
      <button
        type="button"
        className="pln-link"
        onClick={() => {
          setDraft(sw.name);
          setEditing(true);
        }}
      >
        Rename
      </button>
    </p>
  );
}

export function SwitchButton({ sw, disabled, title }: { sw: ShareSwitch; disabled?: boolean; title?: string }) {
  const on = sw.status.running;
  const label = on ? (sw.working ? "Turning off…" : "Turn off Share") : sw.working ? "Turning on…" : "Turn on Share";
  return (
    <button
      type="button"
      className={on ? "pln-btn" : "pln-btn pln-btn-accent"}
      disabled={sw.working || disabled}
      title={title}
      onClick={() => void (on ? sw.turnOff() : sw.turnOn())}
    >
      {label}
    </button>
  );
}

function TrustedChips({ devices, onRemove }: { devices: TrustedDevice[]; onRemove: (id: string) => void }) {
  if (devices.length === 0) return null;
  return (
    <div className="pln-share-trusted">
      <h3 className="pln-share-subhead">Always accepted from</h3>
      <ul>
        {devices.map((d) => (
          <li key={d.id} className="pln-share-chip">
            {d.name}
            <button type="button" aria-label={`Stop auto-accepting from ${d.name}`} onClick={() => onRemove(d.id)}>
              ×
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function ReceiveTab({ sw, lists, self, covers }: Props) {
  const toasts = useToasts();
  const [trusted, setTrusted] = useState(readTrusted);
  const waitingHead = useRef<HTMLHeadingElement>(null);
  const cards = useRef<HTMLDivElement>(null);
  const running = sw.status.running;
  const pending = lists.offers.filter((o) => o.status === "pending");
  const arriving = lists.offers.filter((o) => o.status === "accepted");
  const dismissed = useDismissed();
  const received = lists.offers.filter((o) => o.status === "done" && !dismissed.has(o.id));
  const removeTrust = (id: string) => {
    untrust(id);
    setTrusted(readTrusted());
  };

  const answer = async (offer: IncomingOffer, accept: boolean, always: boolean) => {
    if (accept && always) {
      trustSender(offer);
      setTrusted(readTrusted());
    }
    try {
      lists.replaceOffer(await share.respond(offer.id, accept));
    } catch (e) {
      toasts.error(e);
      return;
    }
    // The focus goes on to the next offer waiting, or to the heading when none is left.
    requestAnimationFrame(() => {
      const next = cards.current?.querySelector<HTMLButtonElement>(".pln-share-offer button");
      (next ?? waitingHead.current)?.focus();
    });
  };

  if (!running)
    return (
      <div className="pln-share-off">
        <Radar peers={[]} self={self} running={false} busy={new Set()} small />
        <h2>Get volumes from your other devices</h2>
        <p className="pln-hint">
          Turn Share on and your other computers, and Pagelin on your phone, can find this one on your Wi‑Fi. Nothing
          arrives without your OK.
        </p>
        <SwitchButton sw={sw} />
        <NameLine sw={sw} />
        <TrustedChips devices={trusted} onRemove={removeTrust} />
      </div>
    );

  const n = lists.peers.length;
  return (
    <div className="pln-share-columns">
      <section className="pln-share-left" aria-label="This device">
        <Radar peers={lists.peers} self={self} running busy={new Set()} />
        <NameLine sw={sw} />
        <p className="pln-hint">
          {n > 0
            ? `${counted(n, "device")} nearby. Keep this open, or work elsewhere: you'll be asked before anything arrives.`
            : "Looking for other Pagelin devices on this Wi‑Fi…"}
        </p>
        <SwitchButton sw={sw} />
        {sw.status.discovery === false && <p className="pln-share-warning">{DISCOVERY_HINT}</p>}
      </section>
      <section className="pln-share-right" aria-label="Offers">
        <h2 ref={waitingHead} tabIndex={-1}>
          Waiting for your answer
        </h2>
        <div ref={cards}>
          {pending.length === 0 ? (
            <div className="pln-share-empty">
              <strong>Nothing waiting</strong>
              <span className="pln-dim">When another device sends you something, it shows up here first.</span>
            </div>
          ) : (
            pending.map((o) => (
              <OfferCard key={o.id} offer={o} covers={covers} onAnswer={(a, always) => answer(o, a, always)} />
            ))
          )}
        </div>
        {arriving.length > 0 && (
          <>
            <h2>Receiving</h2>
            {arriving.map((o) => (
              <ProgressCard
                key={o.id}
                dir="in"
                title={`From ${o.from.name || "Pagelin"}`}
                status={o.status}
                detail={`${o.received.length} of ${offerCount(o) - o.skipped.length}`}
                items={o.items}
                bytes={o.bytes}
                total={o.total}
                covers={covers}
                onCancel={() => void share.cancel(o.id).catch(toasts.error)}
              />
            ))}
          </>
        )}
        {received.length > 0 && (
          <>
            <h2>Received</h2>
            {received.map((o) => (
              <ProgressCard
                key={o.id}
                dir="in"
                title={`From ${o.from.name || "Pagelin"}`}
                status={o.status}
                statusText="Received"
                detail={`${itemSummary(o.items.filter((_, i) => o.received.includes(i)))} · ${seriesSummary(o.items)}`}
                items={o.items}
                bytes={o.bytes}
                total={o.total}
                covers={covers}
                onOpen={o.folders.length > 0 ? () => void openFolder(o.folders[0]).catch(toasts.error) : undefined}
                onDismiss={() => dismissFinished(o.id)}
              />
            ))}
          </>
        )}
        <TrustedChips devices={trusted} onRemove={removeTrust} />
      </section>
    </div>
  );
}
