// Room codes as a reader types them: "ab-12 cd" is AB12CD.

export const normaliseCode = (code: string) =>
  code
    .trim()
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, "");
