// A cover image that falls back to a placeholder when there is none or it does not load.
import { useEffect, useState } from "react";

/** The URL an image loads: the host may route its own scheme's URLs through its bridge. */
function loadable(src: string): string {
  const convert = (window.__PAGELIN_INTERNALS__ as { convertSchemeUrl?: (u: string) => string } | undefined)?.convertSchemeUrl;
  return convert ? convert(src) : src;
}

export function Cover({ src, placeholder, className = "" }: { src: string; placeholder: string; className?: string }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [src]);
  if (!src || failed)
    return (
      <div className={`pln-cover-ph ${className}`} aria-hidden="true" data-src={src || undefined}>
        {placeholder}
      </div>
    );
  return <img className={`pln-cover-img ${className}`} src={loadable(src)} alt="" loading="lazy" draggable={false} onError={() => setFailed(true)} />;
}
