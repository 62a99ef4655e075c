// The highlight ring drawn over the element the controller points at.
const RING_ID = "pagelin-gamepad-ring";

export function showRing(el: HTMLElement): void {
  let ring = document.getElementById(RING_ID);
  if (!ring) {
    ring = document.createElement("div");
    ring.id = RING_ID;
    ring.className = "pln-gamepad-ring";
    ring.setAttribute("aria-hidden", "true");
    document.body.appendChild(ring);
  }
  const r = el.getBoundingClientRect();
  Object.assign(ring.style, {
    left: `${r.left - 3}px`,
    top: `${r.top - 3}px`,
    width: `${r.width + 6}px`,
    height: `${r.height + 6}px`,
    borderRadius: getComputedStyle(el).borderRadius || "6px",
    display: "block",
  });
}

export function hideRing(): void {
  const ring = document.getElementById(RING_ID);
  if (ring) ring.style.display = "none";
}
