// A reader's picture: mascot URLs drawn from the built-in set, the username's mascot when there is none or
// the picture fails to load, and the still of an animated picture while motion is reduced.
import { useEffect, useState } from "react";
import { mascotForName, mascotPicture, profilePicture } from "../../profiles/mascots";
import { reducedMotion } from "../../theme/settings";

interface Props {
  image: string | null | undefined;
  still?: string | null;
  username: string;
  size?: number;
  className?: string;
}

export function ProfilePicture({ image, still, username, size = 40, className = "" }: Props) {
  const wanted = profilePicture({ username, image_url: image, still_url: still }, reducedMotion());
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [wanted]);
  return (
    <img
      className={`pln-pf-picture ${className}`}
      src={failed ? mascotPicture(mascotForName(username).id) : wanted}
      alt=""
      width={size}
      height={size}
      draggable={false}
      onError={() => setFailed(true)}
    />
  );
}

/** The signed-in user's picture for the rail and the account card: null until the profile has loaded. */
export const ownPicture = (me: Parameters<typeof profilePicture>[0] | null): string | null =>
  me ? profilePicture(me, reducedMotion()) : null;
