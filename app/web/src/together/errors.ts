// The room service's error codes and the sentences the reader sees for them.

export const ROOM_ERRORS = {
  auth: "Sign in to start a room.",
  notfound: "No room with that code. Check it with the host.",
  full: "That room is full.",
  busy: "Read Together is busy right now. Try again in a few minutes.",
  rooms: "You already have a room open. Close it to start another.",
  toomany: "Too many Read Together windows open from this connection.",
  bad: "Something went wrong. Try again.",
  network: "Read Together can't be reached right now. Rooms come back on their own.",
  password: "This room has a password.",
  badpassword: "Wrong password. Check it with the host.",
  kicked: "The host removed you from the room.",
  slow: "Too many wrong passwords. Try again in a few minutes.",
  tries: "Too many tries from this connection. Wait a minute and try again.",
  closed: "The host closed the room.",
  replaced: "You opened this room somewhere else, so this window left it.",
} as const;

/** Read Together's service didn't answer: said in place of what can't be tried. */
export const ROOMS_AWAY =
  "Read Together can't be reached right now, so rooms can't start or be joined. They come back on their own.";

export type RoomErrorCode = keyof typeof ROOM_ERRORS;

/** Codes whose own server text is shown when the server sends one. */
const SERVER_WORDED = new Set<string>(["full", "busy", "rooms"]);

const isCode = (code: string): code is RoomErrorCode => Object.hasOwn(ROOM_ERRORS, code);

/** The sentence for an error frame or a rooms lookup: the table's, the server's own words where it may word
 *  it (with a full stop), and for a code we don't know the server's text, else "Something went wrong". */
export function roomErrorSentence(code: string, message?: unknown): string {
  const text = typeof message === "string" ? message.trim() : "";
  if (isCode(code)) {
    if (!SERVER_WORDED.has(code) || !text) return ROOM_ERRORS[code];
    return /[.!?…]$/.test(text) ? text : `${text}.`;
  }
  return text || ROOM_ERRORS.bad;
}

/** A rooms lookup's failure: its code, and the sentence as its message. */
export class RoomLookupError extends Error {
  constructor(readonly code: string) {
    super(roomErrorSentence(code));
  }
}
