// The Organize page: the source (a library series, several, or any folder) and the review-and-run panel
// with the format, the file-name pattern, the volume preview, the run and its history. Its state is
// useOrganizePage's; the window's Organize state holds what outlives the page.
import { useState } from "react";
import { plural } from "../../controls/format";
import { HistoryDialog } from "../../controls/HistoryDialog";
import { useToasts } from "../../controls/toasts";
import { useLibraryRoot } from "../../frameState/context";
import { useOrganizePage } from "../../organize/useOrganizePage";
import { useSiteConfigured } from "../../site/siteStatus";
import { OutsideLibrary } from "../shared/OutsideLibrary";
import { ReviewPanel } from "./ReviewPanel";
import { SourcePanel } from "./SourcePanel";
import "./organize.css";

export default function OrganizeView() {
  const { library, openSeries, covers } = useLibraryRoot();
  const toasts = useToasts();
  const page = useOrganizePage({
    series: library.source,
    firstRoot: library.folders.roots[0],
    openSeriesPath: openSeries?.path,
    toast: (text, kind) => toasts.push(text, kind),
  });
  const { st, o } = page;
  const [historyOpen, setHistoryOpen] = useState(false);
  // Without the site there is no catalog to match volumes against.
  const site = useSiteConfigured();

  return (
    <div className="pln-page pln-organize">
      <header className="pln-page-header">
        <h1>Organize</h1>
        <p className="pln-dim">
          {site
            ? "Turn loose chapter folders or archives into clean, catalog-matched volumes."
            : "Turn loose chapter folders or archives into clean volumes."}{" "}
          Every step is recorded and can be undone.
        </p>
      </header>
      {o.orgRefused && (
        <OutsideLibrary
          folder={o.orgRefused}
          onAdd={() => {
            const folder = o.orgRefused;
            st.clearOrgRefused();
            void library.folders
              .addLibraryFolder(folder, null, null, { stay: true })
              .then((added) => added && page.adopt(folder));
          }}
          onDismiss={st.clearOrgRefused}
        />
      )}
      {o.orgError && (
        <div className="pln-org-error" role="alert">
          {o.orgError}
        </div>
      )}
      <div className="pln-org-panels">
        <SourcePanel list={page.list} working={page.working} covers={covers} onBrowse={page.browse} />
        <ReviewPanel page={page} onHistory={() => setHistoryOpen(true)} />
      </div>
      {historyOpen && (
        <HistoryDialog
          history={o.orgHistory}
          heading="Recent organize operations"
          note="Undo removes the volumes a run packed."
          meta={(r) =>
            `${r.volumes} ${(r.format || "cbz").toUpperCase()} ${plural(r.volumes, "volume")} · ${new Date(r.at).toLocaleString()}`
          }
          confirmText={(r) =>
            `Delete the ${r.volumes} ${(r.format || "cbz").toUpperCase()} ${plural(r.volumes, "volume")} this run packed? Your chapters aren't touched.`
          }
          onUndo={(r) => void st.undoOrganizeHistory(r)}
          onClose={() => setHistoryOpen(false)}
        />
      )}
    </div>
  );
}
