// Status pill and score badge of a series.
const STATUS_ICON: Record<string, string> = { ongoing: "●", completed: "✓", hiatus: "❚❚", cancelled: "✕" };

export function StatusBadge({ status, overArt = false }: { status: string; overArt?: boolean }) {
  if (!status) return null;
  const key = status.toLowerCase();
  const dim = overArt && (key === "hiatus" || key === "cancelled");
  return (
    <span className={`pln-status${overArt ? " pln-status-art" : ""}${dim ? " pln-status-dim" : ""}`}>
      {STATUS_ICON[key] && <span aria-hidden="true">{STATUS_ICON[key]} </span>}
      {status.toUpperCase()}
    </span>
  );
}

export function ScoreBadge({ score }: { score: number | undefined }) {
  if (!(typeof score === "number" && score > 0)) return null;
  const v = (score / 10).toFixed(1);
  return (
    <span className="pln-score" title={`Rated ${v}/10 on AniList`}>
      <span aria-hidden="true">★</span> {v}
    </span>
  );
}
