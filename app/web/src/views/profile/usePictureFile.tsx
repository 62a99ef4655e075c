// A hidden file input for the picture and banner uploads, with the busy flag while one is sent.
import { useRef, useState, type ChangeEvent } from "react";

export const PICTURE_TYPES = "image/png,image/jpeg,image/webp,image/gif";

export function usePictureFile(send: (file: File) => Promise<void>) {
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);
  const onChange = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    setBusy(true);
    try {
      await send(file);
    } finally {
      setBusy(false);
    }
  };
  const field = (
    <input
      ref={input}
      type="file"
      accept={PICTURE_TYPES}
      hidden
      onChange={(e) => void onChange(e)}
      data-testid="picture-file"
    />
  );
  return { busy, pick: () => input.current?.click(), field };
}
