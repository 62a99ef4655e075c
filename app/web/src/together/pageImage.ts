// A page image made ready for the stream: decoded by the web view, fitted in 2000 px and encoded as JPEG.
import { imageSrc } from "../api/pages";
import { fitSide, type EncodedImage } from "./pageFrames";

export const JPEG_QUALITY = 0.85;

export async function encodePageImage(src: string): Promise<EncodedImage> {
  const img = new Image();
  img.src = imageSrc(src);
  await img.decode();
  const { w, h } = fitSide(img.naturalWidth, img.naturalHeight);
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const g = canvas.getContext("2d");
  if (!g) throw new Error("No canvas");
  g.drawImage(img, 0, 0, w, h);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", JPEG_QUALITY));
  if (!blob) throw new Error("No JPEG");
  return { bytes: new Uint8Array(await blob.arrayBuffer()), w, h };
}
