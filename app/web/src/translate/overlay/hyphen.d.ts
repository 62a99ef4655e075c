// The hyphenation package ships no types: each language module offers the same synchronous call.
declare module "hyphen/*" {
  export function hyphenateSync(text: string, options?: { hyphenChar?: string; minWordLength?: number }): string;
}
