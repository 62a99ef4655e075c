// The narrator's commands: a page's bubbles, the speech server, and the voice package. The audio answers
// arrive as ArrayBuffers.
import { call, desktopOnly, invokeWithProgress } from "../transport/command";
import type { OcrBox } from "./learn";

const DESKTOP_ONLY = desktopOnly("The narrator needs the desktop app.");

/** One bubble of `ocr_page`'s answer, as Learn reads it too. */
export type OcrBubble = OcrBox;

export interface KokoroStatus {
  installed: boolean;
  voices: string[];
  bytes: number;
  supported: boolean;
}

export interface InstallProgress {
  phase: string;
  done: number;
  total: number;
}

export interface PageAt {
  path: string;
  chapterIndex: number;
  pageIndex: number;
  rtl: boolean;
}

export const ocrPage = (page: PageAt, lang: string) => call<OcrBubble[]>("ocr_page", { ...page, lang }, DESKTOP_ONLY);

export const ttsVoices = (url: string) => call<string[]>("tts_voices", { url }, DESKTOP_ONLY);

export interface ServerSpeech {
  url: string;
  model: string;
  voice: string;
  text: string;
  speed: number;
}
export const ttsSpeak = (args: ServerSpeech) => call<ArrayBuffer>("tts_speak", { ...args }, DESKTOP_ONLY);

export const kokoroStatus = () => call<KokoroStatus>("kokoro_status", undefined, DESKTOP_ONLY);
export const kokoroRemove = () => call<KokoroStatus>("kokoro_remove", undefined, DESKTOP_ONLY);
export const kokoroInstall = (onProgress: (p: InstallProgress) => void) =>
  invokeWithProgress<KokoroStatus, InstallProgress>("kokoro_install", {}, "kokoro:install", onProgress);

export interface PackageSpeech {
  voice: string;
  text: string;
  speed: number;
}
export const kokoroSpeak = (args: PackageSpeech) => call<ArrayBuffer>("kokoro_speak", { ...args }, DESKTOP_ONLY);
