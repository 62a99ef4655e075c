// Another reader's full-page profile, with the way back to the view it was opened from.
import { ReaderProfileBody } from "./ReaderProfileBody";
import { useCommunity, useLibraryRoot } from "../../frameState/context";
import { viewTitle } from "../../frameState/viewCatalogue";
import "./profile.css";

export default function UserView() {
  const community = useCommunity();
  const { openSeries } = useLibraryRoot();
  const page = community.userPage;
  const from = page?.from ?? null;
  return (
    <div className="pln-view pln-profile-page">
      <button
        type="button"
        className="pln-btn pln-btn-ghost pln-small pln-profile-back"
        onClick={community.leaveReaderPage}
      >
        {from ? `‹ Back to ${viewTitle(from, openSeries?.title)}` : "‹ Back"}
      </button>
      {page ? (
        <ReaderProfileBody key={page.name} name={page.name} variant="full" ctx={community.readerContext} />
      ) : (
        <p className="pln-pf-state">No reader is open.</p>
      )}
    </div>
  );
}
