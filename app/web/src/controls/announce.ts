// Sentences for assistive technology only: one polite live region, made on first use.
let region: HTMLElement | null = null;

export function announce(text: string): void {
  if (!region || !region.isConnected) {
    region = document.createElement("div");
    region.className = "pln-sr-only";
    region.setAttribute("role", "status");
    region.setAttribute("aria-live", "polite");
    document.body.append(region);
  }
  // Emptied first, so that the same sentence twice is read twice.
  region.textContent = "";
  const r = region;
  queueMicrotask(() => (r.textContent = text));
}
