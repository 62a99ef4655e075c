// The operations of the flip-book package the reader uses (the package ships no declarations).
declare module "page-flip" {
  export interface FlipSettings {
    startPage: number;
    size: "fixed" | "stretch";
    width: number;
    height: number;
    minWidth: number;
    maxWidth: number;
    minHeight: number;
    maxHeight: number;
    drawShadow: boolean;
    flippingTime: number;
    usePortrait: boolean;
    autoSize: boolean;
    maxShadowOpacity: number;
    showCover: boolean;
    mobileScrollSupport: boolean;
    clickEventForward: boolean;
    useMouseEvents: boolean;
    swipeDistance: number;
    showPageCorners: boolean;
    disableFlipByClick: boolean;
  }
  export interface FlipEvent<T = unknown> {
    data: T;
  }
  export class PageFlip {
    constructor(block: HTMLElement, settings: Partial<FlipSettings>);
    loadFromHTML(items: HTMLElement[]): void;
    getCurrentPageIndex(): number;
    getPageCount(): number;
    getOrientation(): "portrait" | "landscape";
    turnToPage(page: number): void;
    flipNext(corner?: "top" | "bottom"): void;
    flipPrev(corner?: "top" | "bottom"): void;
    flip(page: number, corner?: "top" | "bottom"): void;
    update(): void;
    destroy(): void;
    /** "read" while no page moves; "user_fold", "fold_corner" or "flipping" otherwise. */
    getState(): string;
    /** Its renderer: flipRender.ts drives it a frame at a time. */
    getRender(): unknown;
    on(event: "flip" | "changeOrientation" | "changeState" | "init", cb: (e: FlipEvent) => void): this;
  }
}
