// Whether the window is shown and has the focus: motion that only decorates stops while it is not.
import { useEffect, useState } from "react";

export function useWindowActive(): boolean {
  // Taken as focused at first: a window that never got the focus (no window manager) sends no blur.
  const [focused, setFocused] = useState(true);
  const [shown, setShown] = useState(() => !document.hidden);
  useEffect(() => {
    const onFocus = () => setFocused(true);
    const onBlur = () => setFocused(false);
    const onVisibility = () => setShown(!document.hidden);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);
  return focused && shown;
}
