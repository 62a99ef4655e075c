import type { ReactNode } from "react";

/** A tool view's title with the sentence that says what the page is for. */
export function PageHeader({
  title,
  subtitle,
  children,
}: {
  title: string;
  subtitle?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <header className="pln-page-header">
      <div>
        <h1 className="pln-view-title">{title}</h1>
        {subtitle != null && <p className="pln-page-subtitle">{subtitle}</p>}
      </div>
      {children}
    </header>
  );
}
