// "Add library": a folder on this computer, or network storage connected step by step.
import { useEffect, useRef, useState } from "react";
import { chooseFolder as chooseFolderDialog, netCheckPorts, netMount } from "../../api/library";
import { useModalDialog } from "../../controls/focusTrap";
import { NoticeLine } from "../../controls/NoticeLine";
import {
  optionList,
  parseShareAddress,
  USER_NAME_ERROR,
  validUserName,
  type ProtocolChoice,
} from "../../library/networkAddress";
import { SeriesPicker } from "./SeriesPicker";
import type { RemoteRecord } from "../../library/types";
import { errorText } from "../../transport/errors";
import "./addLibrary.css";
import { Icon } from "../../controls/Icon";

const SYSTEM = "Linux";
const FOLDER_TITLE = "Choose the folder that holds your series";

export const EXAMPLES: { name: string; address: string; choice: ProtocolChoice }[] = [
  { name: "NAS (Synology, QNAP, TrueNAS, Unraid…)", address: "mynas/manga", choice: "smb" },
  { name: "Shared folder on a Windows PC", address: "\\\\DESKTOP-PC\\Manga", choice: "smb" },
  { name: "Nextcloud / ownCloud", address: "https://cloud.example.com/remote.php/dav/files/USER/", choice: "webdav" },
  { name: "Any other WebDAV server", address: "https://dav.example.com/manga", choice: "webdav" },
  { name: "Hetzner Storage Box", address: "u123456.your-storagebox.de/backup", choice: "auto" },
];

const CHOICES: { value: ProtocolChoice; label: string }[] = [
  { value: "auto", label: "Automatic" },
  { value: "smb", label: "SMB" },
  { value: "webdav", label: "WebDAV" },
];

export interface AddLibraryProps {
  onClose: () => void;
  /** Chooses a local folder and adds it as a library folder. */
  chooseFolder: () => unknown;
  addLibraryFolder: (path: string, remote: RemoteRecord | null, include: string[] | null) => unknown;
}

type Step = "choose" | "network" | "series";

export default function AddLibraryDialog({ onClose, chooseFolder, addLibraryFolder }: AddLibraryProps) {
  const { titleId, dialogProps } = useModalDialog();
  const [step, setStep] = useState<Step>("choose");
  const [address, setAddress] = useState("");
  const [choice, setChoice] = useState<ProtocolChoice>("auto");
  const [user, setUser] = useState("");
  const [examples, setExamples] = useState(false);
  const [error, setError] = useState("");
  const [progress, setProgress] = useState("");
  const [note, setNote] = useState("");
  const [working, setWorking] = useState(false);
  const [picked, setPicked] = useState<{ folder: string; remote: RemoteRecord } | null>(null);
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );

  const close = () => {
    open.current = false;
    onClose();
  };

  const connect = async () => {
    if (working || !address.trim()) return;
    setNote("");
    const parsed = parseShareAddress(choice, address);
    if (!parsed.ok) return setError(parsed.error);
    const { server, options, label } = parsed.value;
    const name = user.trim() || parsed.value.user;
    if (!validUserName(name)) return setError(USER_NAME_ERROR);
    setError("");
    setWorking(true);
    try {
      setProgress("Checking which connections your network allows…");
      const ports = [...new Set(options.map((o) => o.port))];
      const checks = await netCheckPorts(server, ports);
      if (!open.current) return;
      const isOpen = (port: number) => Array.isArray(checks) && checks.some((c) => c.port === port && c.open);
      const option = options.find((o) => isOpen(o.port));
      if (!option)
        throw new Error(
          `Couldn't reach ${server} over ${optionList(options)}. Check the address, that the server has it turned on, and that your network doesn't block it.`,
        );
      if (options.length > 1 && option.protocol === "webdav")
        setNote("SMB didn't get through on this network, so this connects over WebDAV.");
      setProgress(`Connecting to ${server} — sign in if ${SYSTEM} asks…`);
      const mounted = await netMount(option.url, name);
      if (!open.current) return;
      setProgress("Choose the folder that holds your series…");
      const folder = await chooseFolderDialog(typeof mounted === "string" ? mounted : "", FOLDER_TITLE);
      if (!open.current) return;
      setProgress("");
      if (!folder) {
        setNote(`${server} is connected. Choose its manga folder to finish.`);
        return;
      }
      setPicked({ folder, remote: { url: option.url, user: name, protocol: option.protocol, label } });
      setStep("series");
    } catch (e) {
      if (!open.current) return;
      setProgress("");
      const text = errorText(e);
      if (text !== "cancelled") setError(text);
    } finally {
      if (open.current) setWorking(false);
    }
  };

  const onEnter = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void connect();
    }
  };

  return (
    <div
      className="pln-modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !working) close();
      }}
    >
      <div
        {...dialogProps}
        className="pln-modal pln-addlib"
        onKeyDown={(e) => {
          if (e.key === "Escape" && !working) {
            e.preventDefault();
            close();
          }
        }}
      >
        {step === "choose" && (
          <>
            <h2 id={titleId} className="pln-confirm-title">
              Where are your series?
            </h2>
            <div className="pln-addlib-choices">
              <button
                type="button"
                className="pln-addlib-choice"
                onClick={() => {
                  close();
                  void chooseFolder();
                }}
              >
                <span className="pln-addlib-choice-icon" aria-hidden="true">
                  <Icon name="drive" size={26} />
                </span>
                <span className="pln-addlib-choice-name">Folder on this computer</span>
                <span className="pln-addlib-choice-note">A folder on this disk or a drive plugged into it.</span>
              </button>
              <button type="button" className="pln-addlib-choice" onClick={() => setStep("network")}>
                <span className="pln-addlib-choice-icon" aria-hidden="true">
                  ⇄
                </span>
                <span className="pln-addlib-choice-name">Network storage</span>
                <span className="pln-addlib-choice-note">
                  A NAS, a shared folder on another computer, or any SMB or WebDAV server.
                </span>
              </button>
            </div>
          </>
        )}
        {step === "network" && (
          <>
            <h2 id={titleId} className="pln-confirm-title">
              Connect network storage
            </h2>
            <label className="pln-field">
              Server address
              <input
                className="pln-input"
                value={address}
                autoFocus
                spellCheck={false}
                placeholder="mynas/manga"
                onChange={(e) => setAddress(e.target.value)}
                onKeyDown={onEnter}
              />
            </label>
            <div className="pln-field">
              <span>Connect with</span>
              <div className="pln-segmented" role="group" aria-label="Connect with">
                {CHOICES.map((c) => (
                  <button
                    key={c.value}
                    type="button"
                    aria-pressed={choice === c.value}
                    onClick={() => setChoice(c.value)}
                  >
                    {c.label}
                  </button>
                ))}
              </div>
            </div>
            <label className="pln-field">
              <span>
                User <span className="pln-dim">(optional)</span>
              </span>
              <input
                className="pln-input"
                value={user}
                spellCheck={false}
                onChange={(e) => setUser(e.target.value)}
                onKeyDown={onEnter}
              />
            </label>
            <p className="pln-hint">
              {`Automatic tries SMB first, then WebDAV. ${SYSTEM} asks for the password and can remember it — Pagelin never sees it.`}
            </p>
            <button
              type="button"
              className="pln-addlib-toggle"
              aria-expanded={examples}
              onClick={() => setExamples((v) => !v)}
            >
              {examples ? "Hide examples" : "Where do I find the address?"}
            </button>
            {examples && (
              <ul className="pln-addlib-examples">
                {EXAMPLES.map((x) => (
                  <li key={x.name}>
                    <button
                      type="button"
                      className="pln-addlib-example"
                      onClick={() => {
                        setAddress(x.address);
                        setChoice(x.choice);
                        setError("");
                        setExamples(false);
                      }}
                    >
                      <span className="pln-addlib-example-name">{x.name}</span>
                      <code className="pln-addlib-example-address">{x.address}</code>
                    </button>
                  </li>
                ))}
              </ul>
            )}
            {progress && (
              <p className="pln-addlib-progress" role="status">
                <span className="pln-spinner" aria-hidden="true" /> {progress}
              </p>
            )}
            {note && <NoticeLine>{note}</NoticeLine>}
            {error && <NoticeLine tone="danger">{error}</NoticeLine>}
            <div className="pln-confirm-buttons">
              {!working && (
                <button
                  type="button"
                  className="pln-btn pln-btn-ghost pln-addlib-back"
                  onClick={() => setStep("choose")}
                >
                  ← Back
                </button>
              )}
              <button type="button" className="pln-btn pln-btn-ghost" disabled={working} onClick={close}>
                Cancel
              </button>
              <button
                type="button"
                className="pln-btn pln-btn-accent"
                disabled={working || !address.trim()}
                onClick={() => void connect()}
              >
                Connect
              </button>
            </div>
          </>
        )}
        {step === "series" && picked && (
          <>
            <h2 id={titleId} className="pln-confirm-title">
              Which series?
            </h2>
            <SeriesPicker
              folder={picked.folder}
              startPicking
              saveLabel="Add library"
              onBack={() => setStep("network")}
              onCancel={close}
              onSave={(names) => {
                close();
                void addLibraryFolder(picked.folder, picked.remote, names);
              }}
            />
          </>
        )}
      </div>
    </div>
  );
}
