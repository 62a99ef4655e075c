// The player's root part (the library at start, the phone remote, the media keys, the video frame), mounted
// while Music is on.
import { useMusicRoot } from "../music/useMusic";

export default function MusicRoot() {
  useMusicRoot();
  return null;
}
