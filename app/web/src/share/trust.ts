// Devices whose offers are accepted without asking. Trust is bound to the certificate a device proved, never
// to the id it claims: every device on the network can read an id from the announcements and claim it.
import { shareSetTrusted, type IncomingOffer } from "../api/share";
import { SHARE_KEYS } from "../store/keys";
import { isRecord, readJson, writeJson } from "../store/storage";

export interface TrustedDevice {
  id: string;
  name: string;
  fp: string;
}

const FINGERPRINT = /^[0-9a-f]{64}$/;
export const isFingerprint = (v: unknown): v is string => typeof v === "string" && FINGERPRINT.test(v);

/** The stored devices with a usable fingerprint; any other entry (a bare name included) trusts nothing. */
export function readTrusted(): TrustedDevice[] {
  const v = readJson(SHARE_KEYS.trusted);
  if (!isRecord(v)) return [];
  const out: TrustedDevice[] = [];
  for (const [id, entry] of Object.entries(v)) {
    if (!isRecord(entry) || !isFingerprint(entry.fp)) continue;
    out.push({ id, name: typeof entry.name === "string" && entry.name ? entry.name : id, fp: entry.fp });
  }
  return out;
}

/** Tells the running Share whom the user trusts, so their offers get in past strangers'; Share off: nothing. */
export const sendTrusted = () => shareSetTrusted(readTrusted().map(({ id, fp }) => ({ id, fp }))).catch(() => null);

function store(devices: TrustedDevice[]): void {
  writeJson(SHARE_KEYS.trusted, Object.fromEntries(devices.map((d) => [d.id, { name: d.name, fp: d.fp }])));
  void sendTrusted();
}

/** Whether the offer's id is trusted by, or was first seen with, another certificate than the one it proved. */
export const identityChanged = (offer: IncomingOffer) =>
  !!offer.changed || readTrusted().some((d) => d.id === offer.from.id && d.fp !== offer.from.fp);

/** Whether "Always accept from" may be offered: the sender proved a certificate, and no other one holds its id
 *  (that trust is never replaced from an offer: the user forgets the device first). */
export const canTrust = (offer: IncomingOffer) =>
  !!offer.from.id && isFingerprint(offer.from.fp) && !identityChanged(offer);

/** Trusts the offer's sender by the certificate it proved, once both devices made a pair code to compare; an
 *  unproven or changed sender, or one without a code, is not stored. */
export function trustSender(offer: IncomingOffer): void {
  if (!canTrust(offer) || !offer.code) return;
  const { id, name, fp } = offer.from;
  store([...readTrusted().filter((d) => d.id !== id), { id, name: name || id, fp: fp! }]);
}

export const untrust = (id: string) => store(readTrusted().filter((d) => d.id !== id));

/** An offer is accepted unasked only from a stored id whose proved certificate is the one stored for it. */
export function isTrustedOffer(offer: IncomingOffer): boolean {
  if (!canTrust(offer)) return false;
  return readTrusted().some((d) => d.id === offer.from.id && d.fp === offer.from.fp);
}
