// The cover dialog: the volume's first page next to a candidate cover, from MangaDex or a chosen file.
import { useEffect, useState } from "react";
import {
  chooseCoverFile,
  coverFilePreview,
  coverUrlPreview,
  findVolumeCovers,
  volumeCoverInfo,
  type PageEditResult,
  type VolumeCoverInfo,
} from "../../api/pageEdit";
import { imageSrc } from "../../api/pages";
import { setVolumeCover } from "../../pageEdit/pageEditJobs";
import { useModalDialog } from "../../controls/focusTrap";
import type { CoverTarget } from "../../frameState/context";
import { errorText } from "../../transport/errors";
import "./pages.css";

type Search = { state: "searching" | "loading" | "found" | "none" } | { state: "error"; error: string };
interface Candidate {
  preview: string;
  url?: string;
  file?: string;
}

interface Props {
  target: CoverTarget;
  onClose: () => void;
  onDone: (r: PageEditResult) => void;
}

const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;

export default function CoverDialog({ target, onClose, onDone }: Props) {
  const { titleId, dialogProps } = useModalDialog();
  const [info, setInfo] = useState<VolumeCoverInfo | null>(null);
  const [search, setSearch] = useState<Search>({ state: "searching" });
  const [mangadex, setMangadex] = useState<Candidate | null>(null);
  const [chosen, setChosen] = useState<Candidate | null>(null);
  const [saving, setSaving] = useState(false);
  const [alert, setAlert] = useState("");

  useEffect(() => {
    let alive = true;
    volumeCoverInfo(target.path, target.indices).then(
      (i) =>
        alive &&
        setInfo(i ?? { editable: false, reason: "Covers need the desktop app.", hasCover: false, current: "" }),
      (e) => alive && setInfo({ editable: false, reason: errorText(e), hasCover: false, current: "" }),
    );
    (async () => {
      let pairs: [number, string][];
      try {
        pairs = await findVolumeCovers(target.seriesTitle, target.volCount, [target.n]);
      } catch (e) {
        if (alive) setSearch({ state: "error", error: errorText(e) });
        return;
      }
      const url = pairs.find(([n]) => Number(n) === target.n)?.[1];
      if (!alive) return;
      if (!url) {
        setSearch({ state: "none" });
        return;
      }
      setSearch({ state: "loading" });
      try {
        const preview = await coverUrlPreview(url);
        if (!alive) return;
        const c = { preview, url };
        setMangadex(c);
        setChosen((old) => old ?? c);
        setSearch({ state: "found" });
      } catch (e) {
        if (alive) setSearch({ state: "error", error: `Couldn't load MangaDex's cover. ${errorText(e)}` });
      }
    })();
    return () => {
      alive = false;
    };
  }, [target]);

  const editable = !!info?.editable;
  const hasCover = editable && !!info?.hasCover;
  const close = () => {
    if (!saving) onClose();
  };

  const chooseFile = async () => {
    setAlert("");
    try {
      const file = await chooseCoverFile();
      if (!file) return;
      const preview = await coverFilePreview(file);
      setChosen({ preview, file });
    } catch (e) {
      setAlert(errorText(e));
    }
  };

  const save = async () => {
    if (!chosen || saving) return;
    setAlert("");
    setSaving(true);
    try {
      const r = await setVolumeCover({
        path: target.path,
        indices: target.indices,
        url: chosen.url ?? null,
        file: chosen.file ?? null,
        title: target.title,
      });
      setSaving(false);
      if (r) onDone(r);
    } catch (e) {
      setAlert(errorText(e));
      setSaving(false);
    }
  };

  const lead = !info
    ? "Checking the volume…"
    : !editable
      ? info.reason
      : info.hasCover
        ? "This volume already has a cover. The new one replaces it, and you can undo it afterwards."
        : "The cover goes in as the volume's first page, so the library, the reader and your file browser show it. You can undo it afterwards.";
  const waiting =
    search.state === "searching"
      ? "Looking for this volume's cover on MangaDex…"
      : search.state === "loading"
        ? "Loading MangaDex's cover…"
        : search.state === "none"
          ? "No cover found on MangaDex for this volume."
          : search.state === "error"
            ? search.error
            : "";

  return (
    <div className="pln-modal-backdrop" onClick={(e) => e.target === e.currentTarget && close()}>
      <div
        {...dialogProps}
        className="pln-modal pln-cover-dialog"
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            close();
          }
        }}
      >
        <div className="pln-confirm-eyebrow">{target.title}</div>
        <h2 id={titleId} className="pln-confirm-title">
          {hasCover ? "Change cover" : "Add cover"}
        </h2>
        <p className="pln-confirm-body">{lead}</p>
        <div className="pln-cover-frames">
          <figure className="pln-cover-frame">
            <figcaption>Now</figcaption>
            <div className="pln-cover-box">
              {info?.current ? (
                <img src={imageSrc(info.current)} alt="The volume's first page" />
              ) : (
                <span className="pln-dim">No first page</span>
              )}
            </div>
          </figure>
          <figure className="pln-cover-frame">
            <figcaption>{chosen?.file ? "Your image" : "New cover"}</figcaption>
            <div className="pln-cover-box">
              {chosen ? (
                <img src={chosen.preview} alt="The new cover" />
              ) : (
                <span className="pln-dim pln-cover-wait">{waiting}</span>
              )}
            </div>
            <div className="pln-cover-source">
              {chosen?.file ? fileName(chosen.file) : chosen ? "From MangaDex" : ""}
              {chosen?.file && mangadex && (
                <button type="button" className="pln-link-btn" onClick={() => setChosen(mangadex)}>
                  Use MangaDex's
                </button>
              )}
            </div>
          </figure>
        </div>
        {alert && (
          <p className="pln-cover-alert" role="alert">
            {alert}
          </p>
        )}
        <div className="pln-confirm-buttons">
          {editable && (
            <button
              type="button"
              className="pln-btn pln-cover-choose"
              disabled={saving}
              onClick={() => void chooseFile()}
            >
              {chosen?.file ? "Choose another image…" : "Choose an image from your files…"}
            </button>
          )}
          <span className="pln-pe-spacer" />
          <button type="button" className="pln-btn" disabled={saving} onClick={close}>
            {editable ? "Cancel" : "Close"}
          </button>
          {editable && (
            <button
              type="button"
              className="pln-btn pln-btn-accent"
              disabled={!chosen || saving}
              onClick={() => void save()}
            >
              {saving ? "Saving…" : hasCover ? "Replace cover" : "Add cover"}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
