export default function LibraryView() {
  return (
    <div className="pln-view pln-library">
      <h1 className="pln-view-title">Library</h1>
    </div>
  );
}
