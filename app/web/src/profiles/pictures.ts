// Profile pictures and banners made ready for upload on a canvas: the centred square JPEG, the centred 3:1
// banner, and GIFs sent as they are within their size limits (a picture GIF with the still of its first frame).

export const PICTURE_ACCEPT = "image/png,image/jpeg,image/webp,image/gif,.png,.jpg,.jpeg,.webp,.gif";
export const PICTURE_MAX_PX = 512;
export const PICTURE_QUALITY = 0.88;
export const PICTURE_GIF_MAX_BYTES = 4_000_000;
export const BANNER_MAX_WIDTH = 1500;
export const BANNER_QUALITY = 0.86;
export const BANNER_GIF_MAX_BYTES = 3_000_000;

export const UNREADABLE = "That file couldn't be read.";
export const GIF_TOO_BIG = "That GIF is too big (4 MB max).";
export const BANNER_GIF_TOO_BIG = "That GIF is too big for a banner (3 MB max).";
export const PHOTO_UPDATED = "Photo updated.";
export const ANIMATED_PHOTO_ON = "Animated photo is on.";
export const BANNER_UPDATED = "Banner updated.";
export const PHOTO_REMOVED = "Photo removed. Your mascot is back.";

/** The part of the image to draw and the size to draw it at. */
export interface Crop {
  sx: number;
  sy: number;
  sw: number;
  sh: number;
  width: number;
  height: number;
}

/** The centred square, scaled to the smaller of its side and 512 px. */
export function squareCrop(w: number, h: number): Crop {
  const side = Math.min(w, h);
  const size = Math.min(side, PICTURE_MAX_PX);
  return { sx: (w - side) / 2, sy: (h - side) / 2, sw: side, sh: side, width: size, height: size };
}

/** The centred 3:1 area (as wide as fits), scaled to at most 1500 px wide. */
export function bannerCrop(w: number, h: number): Crop {
  const sw = Math.min(w, 3 * h);
  const sh = sw / 3;
  const width = Math.max(1, Math.round(Math.min(sw, BANNER_MAX_WIDTH)));
  return { sx: (w - sw) / 2, sy: (h - sh) / 2, sw, sh, width, height: Math.max(1, Math.round(width / 3)) };
}

/** A decoded picture and its size. */
export interface Decoded {
  source: CanvasImageSource;
  width: number;
  height: number;
}

/** How pictures are read and drawn; the browser's own unless a test gives another. */
export interface PictureCodec {
  dataUrl: (file: Blob) => Promise<string>;
  decode: (dataUrl: string) => Promise<Decoded>;
  jpeg: (picture: Decoded, crop: Crop, quality: number) => string;
}

const PICTURE_TYPES = /^image\/(png|jpeg|webp|gif)$/;
const PICTURE_NAMES = /\.(png|jpe?g|webp|gif)$/i;

const isGif = (file: File) => file.type === "image/gif" || (!file.type && /\.gif$/i.test(file.name));
const isPicture = (file: File) => PICTURE_TYPES.test(file.type) || (!file.type && PICTURE_NAMES.test(file.name));

export const browserCodec: PictureCodec = {
  dataUrl: (file) =>
    new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () =>
        typeof reader.result === "string" ? resolve(reader.result) : reject(new Error(UNREADABLE));
      reader.onerror = () => reject(new Error(UNREADABLE));
      reader.readAsDataURL(file);
    }),
  decode: (src) =>
    new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () =>
        img.naturalWidth > 0 && img.naturalHeight > 0
          ? resolve({ source: img, width: img.naturalWidth, height: img.naturalHeight })
          : reject(new Error(UNREADABLE));
      img.onerror = () => reject(new Error(UNREADABLE));
      img.src = src;
    }),
  jpeg: (picture, c, quality) => {
    const canvas = document.createElement("canvas");
    canvas.width = c.width;
    canvas.height = c.height;
    const g = canvas.getContext("2d");
    if (!g) throw new Error(UNREADABLE);
    g.imageSmoothingQuality = "high";
    g.drawImage(picture.source, c.sx, c.sy, c.sw, c.sh, 0, 0, c.width, c.height);
    const url = canvas.toDataURL("image/jpeg", quality);
    if (!url.startsWith("data:image/jpeg")) throw new Error(UNREADABLE);
    return url;
  },
};

/** Every failure of reading, decoding or drawing is the one sentence. */
async function readable<T>(work: () => Promise<T> | T): Promise<T> {
  try {
    return await work();
  } catch {
    throw new Error(UNREADABLE);
  }
}

export interface AvatarUpload {
  image: string;
  still?: string;
  animated: boolean;
}

export async function avatarUpload(file: File, codec: PictureCodec = browserCodec): Promise<AvatarUpload> {
  if (!isPicture(file)) throw new Error(UNREADABLE);
  const gif = isGif(file);
  if (gif && file.size > PICTURE_GIF_MAX_BYTES) throw new Error(GIF_TOO_BIG);
  return readable(async () => {
    const url = await codec.dataUrl(file);
    const picture = await codec.decode(url);
    const square = codec.jpeg(picture, squareCrop(picture.width, picture.height), PICTURE_QUALITY);
    return gif ? { image: url, still: square, animated: true } : { image: square, animated: false };
  });
}

export async function bannerUpload(file: File, codec: PictureCodec = browserCodec): Promise<string> {
  if (!isPicture(file)) throw new Error(UNREADABLE);
  if (isGif(file)) {
    if (file.size > BANNER_GIF_MAX_BYTES) throw new Error(BANNER_GIF_TOO_BIG);
    // Sent as it is, once it is known to be a picture at all.
    return readable(async () => {
      const url = await codec.dataUrl(file);
      await codec.decode(url);
      return url;
    });
  }
  return readable(async () => {
    const picture = await codec.decode(await codec.dataUrl(file));
    return codec.jpeg(picture, bannerCrop(picture.width, picture.height), BANNER_QUALITY);
  });
}
