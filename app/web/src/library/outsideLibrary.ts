// A folder outside the library can be looked at but not written to: views refuse it when it is chosen,
// in the words the back end refuses a write with.
export const outsideLibraryText = (folder: string) => `Refusing to write outside your library: ${folder}`;
