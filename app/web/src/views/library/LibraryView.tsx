// Until the full library view lands: how many series the library holds and what the scan is doing.
import { useLibraryApi } from "../../shell/context";

export default function LibraryView() {
  const { series, loaded, folders } = useLibraryApi();
  return (
    <div className="pln-view pln-library">
      <h1 className="pln-view-title">Library</h1>
      <p className="pln-library-count" aria-live="polite">
        {loaded ? `${series.length} series` : "Loading…"}
      </p>
      {folders.scanStatus && (
        <p className="pln-scan-status" role="status">
          {folders.scanStatus}
        </p>
      )}
    </div>
  );
}
