// Settings › OPDS: sharing the library with reader apps on the network and, through the site's relay, with
// the phone app from anywhere; the pairing QR code and the devices connected now.
import { useCallback, useEffect, useRef, useState } from "react";
import { opdsQr } from "../../../api/opds";
import { tunnelStop } from "../../../api/tunnel";
import { Switch } from "../../../controls/Switch";
import { lanUrl, qrPayload, type QrMode } from "../../../opds/pairing";
import {
  DEFAULT_PORT,
  portOf,
  readOpdsSettings,
  saveOpdsSettings,
  sharingStatus,
  startSharing,
  stopSharing,
  storedOpdsSettings,
  tunnelStart,
  type OpdsSettings,
} from "../../../opds/settings";
import { errorText } from "../../../transport/errors";
import { Section, SettingRow } from "../Section";
import { SITE_HOST } from "../../../transport/site";
import { ConnectedDevices } from "./ConnectedDevices";
import { SharingAddresses } from "./SharingAddresses";
import { useServerWatch } from "./useServerWatch";
import "./sharing.css";

export const MESSAGE_MS = 3600;
export const COPIED_MS = 1600;
export { CLIENTS_EVERY_MS, TUNNEL_EVERY_MS } from "./useServerWatch";

const HINT =
  "Serve your organized library over your local network so OPDS reader apps — Panels, Chunky, KOReader, Paperback, Mihon, Librera — can browse and download your volumes.";

export function SharingSection() {
  const [settings, setSettings] = useState<OpdsSettings>(storedOpdsSettings);
  const live = useRef(settings);
  live.current = settings;
  const [portDraft, setPortDraft] = useState(() => String(settings.port));
  const [running, setRunning] = useState(false);
  const [urls, setUrls] = useState<string[]>([]);
  const [working, setWorking] = useState(false);
  const [message, setMessage] = useState({ text: "", n: 0 });
  const [copied, setCopied] = useState<string | null>(null);
  const [qr, setQr] = useState("");
  const [qrMode, setQrMode] = useState<QrMode>("lan");
  const [picked, setPicked] = useState<string | null>(null);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const say = useCallback((text: string) => setMessage((m) => ({ text, n: m.n + 1 })), []);
  useEffect(() => {
    if (!message.text) return;
    const t = setTimeout(() => setMessage((m) => ({ ...m, text: "" })), MESSAGE_MS);
    return () => clearTimeout(t);
  }, [message]);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(null), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);

  // The password the keyring holds, so leaving the field unchanged writes nothing.
  const keptPass = useRef<string | null>(null);
  const show = useCallback((s: OpdsSettings) => {
    live.current = s;
    setSettings(s);
  }, []);

  useEffect(() => {
    readOpdsSettings().then((s) => {
      if (!alive.current) return;
      keptPass.current = s.pass;
      // A password typed meanwhile wins over the stored one.
      show({ ...live.current, pass: live.current.pass || s.pass });
    });
    sharingStatus().then(
      (st) => {
        if (!alive.current || !st.running) return;
        setRunning(true);
        setUrls(st.urls);
      },
      () => {},
    );
  }, [show]);

  const save = useCallback(async (s: OpdsSettings, fields: (keyof OpdsSettings)[]) => {
    const part: Partial<OpdsSettings> = {};
    for (const f of fields) (part as Record<string, unknown>)[f] = s[f];
    if (part.pass !== undefined && part.pass === keptPass.current) delete part.pass;
    const problem = await saveOpdsSettings(part);
    if (part.pass !== undefined && !problem) keptPass.current = part.pass;
    return problem;
  }, []);
  const ALL: (keyof OpdsSettings)[] = ["enabled", "port", "user", "pass", "remote"];

  const apply = async (change: Partial<OpdsSettings> = {}) => {
    const merged = { ...live.current, ...change };
    show(merged);
    const problem = await save(merged, ALL);
    if (!merged.enabled) {
      setWorking(true);
      await tunnelStop().catch(() => {});
      await stopSharing().catch(() => {});
      setRunning(false);
      setUrls([]);
      setWorking(false);
      say("Sharing off.");
      return;
    }
    if (!merged.pass) {
      const off = { ...merged, enabled: false };
      show(off);
      await save(off, ["enabled"]);
      // A server still running with the old password would contradict the switch.
      if (running) {
        await tunnelStop().catch(() => {});
        await stopSharing().catch(() => {});
        setUrls([]);
      }
      setRunning(false);
      say("Set a password to share on your network.");
      return;
    }
    setWorking(true);
    say("");
    try {
      const st = await startSharing(merged);
      setRunning(true);
      setUrls(st.urls);
      say(`Sharing on — port ${st.port}.${problem ? ` ${problem}` : ""}`);
      if (merged.remote) tunnelStart(merged).catch((e) => say(errorText(e)));
      else tunnelStop().catch(() => {});
    } catch (e) {
      const off = { ...live.current, enabled: false };
      show(off);
      await save(off, ["enabled"]);
      setRunning(false);
      say(errorText(e));
    } finally {
      setWorking(false);
    }
  };

  const toggleRemote = async (on: boolean) => {
    const next = { ...live.current, remote: on };
    show(next);
    await save(next, ["remote"]);
    if (!running) return;
    try {
      if (on) {
        await tunnelStart(next);
        say("Remote access on.");
      } else {
        await tunnelStop();
        say("Remote access off.");
      }
    } catch (e) {
      const off = { ...live.current, remote: false };
      show(off);
      await save(off, ["remote"]);
      say(errorText(e));
    }
  };

  /** Leaving a field: saved, and a running server restarts with it. */
  const leave = (fields: (keyof OpdsSettings)[]) => {
    if (running) void apply();
    else void save(live.current, fields).then((problem) => problem && say(problem));
  };

  const { clients, tunnel, token, watchTunnel } = useServerWatch(running, settings.remote, alive);
  const remotePairing = settings.remote && tunnel.connected && !!token;
  const mode: QrMode = remotePairing ? qrMode : "lan";
  const payload = running ? qrPayload(mode, { urls, picked, user: settings.user, pass: settings.pass, token }) : null;
  const coded = mode === "lan" ? lanUrl(urls, picked) : null;
  useEffect(() => {
    if (!payload) return setQr("");
    let current = true;
    opdsQr(payload).then((svg) => current && setQr(svg));
    return () => {
      current = false;
    };
  }, [payload]);

  const copy = (url: string) => {
    navigator.clipboard?.writeText(url).then(
      () => alive.current && setCopied(url),
      () => {},
    );
  };

  return (
    <Section id="sharing" title="OPDS" hint={HINT}>
      <Switch
        label="Enable sharing"
        checked={settings.enabled}
        disabled={working}
        onChange={(enabled) => void apply({ enabled })}
      />
      {/* Without the product site there is no relay to reach; a switch left on can still be turned off. */}
      {(SITE_HOST || settings.remote) && (
        <Switch
          label="Remote access"
          checked={settings.remote}
          onChange={(on) => void toggleRemote(on)}
          hint={
            <>
              {`Reach this library from anywhere${SITE_HOST ? ` through ${SITE_HOST}` : ""} — no Wi-Fi or open port needed. The Pagelin mobile app connects with your account.`}
              {watchTunnel && (
                <span className={`pln-sharing-tunnel${tunnel.connected ? " pln-sharing-tunnel-on" : ""}`}>
                  {tunnel.connected ? "Connected ✓" : "Connecting…"}
                </span>
              )}
            </>
          }
        />
      )}
      <SettingRow label="Port">
        <input
          className="pln-input pln-sharing-port"
          type="number"
          aria-label="Port"
          min={1024}
          max={65535}
          value={portDraft}
          onChange={(e) => {
            setPortDraft(e.target.value);
            show({ ...live.current, port: portOf(e.target.value) });
          }}
          onBlur={() => {
            setPortDraft(String(live.current.port || DEFAULT_PORT));
            leave(["port"]);
          }}
        />
      </SettingRow>
      <SettingRow label="Password (required)">
        <span className="pln-row pln-sharing-credentials">
          <input
            className="pln-input"
            aria-label="User"
            placeholder="user"
            autoComplete="off"
            value={settings.user}
            onChange={(e) => show({ ...live.current, user: e.target.value })}
            onBlur={() => leave(["user"])}
          />
          <input
            className={`pln-input${settings.pass ? "" : " pln-sharing-missing"}`}
            type="password"
            aria-label="Password"
            placeholder="password"
            autoComplete="new-password"
            value={settings.pass}
            onChange={(e) => show({ ...live.current, pass: e.target.value })}
            onBlur={() => leave(["pass"])}
          />
        </span>
      </SettingRow>
      {!settings.pass && (
        <p className="pln-setting-hint">
          Sharing to your network exposes your library to every device on the same Wi-Fi. Set a password to turn it on.
        </p>
      )}
      {running && urls.length > 0 && (
        <SharingAddresses
          urls={urls}
          mode={mode}
          coded={coded}
          qr={qr}
          copied={copied}
          copy={copy}
          setPicked={setPicked}
          remotePairing={remotePairing}
          qrMode={qrMode}
          setQrMode={setQrMode}
        />
      )}
      {running && <ConnectedDevices clients={clients} />}
      {working && <p className="pln-dim">Working…</p>}
      {message.text && (
        <p className="pln-sharing-message" role="status">
          {message.text}
        </p>
      )}
    </Section>
  );
}
