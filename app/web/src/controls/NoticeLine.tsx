import type { ReactNode } from "react";

export function NoticeLine({ tone = "info", children }: { tone?: "info" | "warning" | "danger"; children: ReactNode }) {
  return (
    <div className={`pln-notice pln-notice-${tone}`} role={tone === "info" ? "status" : "alert"}>
      <span className="pln-notice-icon" aria-hidden="true">
        {tone === "info" ? "ⓘ" : "⚠"}
      </span>
      <span>{children}</span>
    </div>
  );
}
