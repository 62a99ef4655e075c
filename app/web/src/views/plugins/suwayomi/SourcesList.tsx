// The server's sources, one row per name with its icon and languages. Icons come as data through the icon
// wrapper, so no address with the user's credentials ever reaches an image.
import { useEffect, useState } from "react";
import { iconData, sources, type ServerConnection } from "../../../sources/suwayomi";
import { languagesText, mergeSources, type MergedSource } from "./cardModel";
import { extensionsPage } from "./links";

const icons = new Map<string, Promise<string>>();
const iconOf = (path: string) => {
  if (!icons.has(path)) icons.set(path, iconData(path));
  return icons.get(path)!;
};

function SourceIcon({ path }: { path: string }) {
  const [src, setSrc] = useState("");
  useEffect(() => {
    let current = true;
    if (path) void iconOf(path).then((s) => current && setSrc(s));
    return () => {
      current = false;
    };
  }, [path]);
  return src ? <img className="pln-suwa-source-icon" src={src} alt="" /> : <span className="pln-suwa-source-icon" />;
}

export function SourcesList({
  connection,
  open,
  sectionRef,
}: {
  connection: ServerConnection;
  open: (url: string) => void;
  sectionRef: (el: HTMLElement | null) => void;
}) {
  const [list, setList] = useState<MergedSource[] | null>(null);
  const [loading, setLoading] = useState(true);
  const [round, setRound] = useState(0);
  useEffect(() => {
    let current = true;
    setLoading(true);
    sources()
      .then((s) => current && setList(mergeSources(s)))
      .catch(() => current && setList([]))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [connection.url, round]);

  return (
    <section className="pln-suwa-sources" ref={sectionRef} aria-label="Your sources">
      <div className="pln-suwa-sources-head">
        <h3>Your sources{list && list.length > 0 ? ` · ${list.length}` : ""}</h3>
        <button type="button" className="pln-btn pln-btn-ghost" onClick={() => open(extensionsPage(connection))}>
          Add more sources ↗
        </button>
        <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setRound((r) => r + 1)}>
          Refresh
        </button>
      </div>
      {loading && !list ? (
        <p className="pln-faint">Loading your sources…</p>
      ) : !list || list.length === 0 ? (
        <p className="pln-faint">Couldn't read the source list from Suwayomi.</p>
      ) : (
        <ul className="pln-suwa-source-list">
          {list.map((s) => (
            <li key={s.name}>
              <SourceIcon path={s.icon} />
              <span className="pln-suwa-source-name">{s.name}</span>
              <span className="pln-suwa-source-langs" title={s.langs.join(", ")}>
                {languagesText(s.langs)}
              </span>
            </li>
          ))}
        </ul>
      )}
      <p className="pln-hint">
        “Add more sources” opens the extensions page of Suwayomi, where sources are installed; Refresh reads the list
        again.
      </p>
    </section>
  );
}
