// The sign-in overlay: covers the window with the desktop link screen while nobody is signed in.
import { useModalDialog } from "../../controls/focusTrap";
import type { AccountState } from "../../account/useAccount";
import { openInBrowser } from "../../account/useAccount";
import { LinkScreen } from "./LinkScreen";
import "./signIn.css";

interface Props {
  account: AccountState;
  onClose: () => void;
  /** Told once the link is approved; `signup` when the user created the account from here. */
  onLinked: (signup: boolean) => void;
}

export default function SignInOverlay({ account, onClose, onLinked }: Props) {
  const { dialogProps } = useModalDialog();
  return (
    <div {...dialogProps} aria-labelledby="pln-desklink-title" className="pln-signin">
      <button type="button" className="pln-btn pln-btn-ghost pln-signin-close" onClick={onClose}>
        Close ✕
      </button>
      <LinkScreen
        start={account.startDesktopLink}
        poll={account.pollDesktopLink}
        openPage={openInBrowser}
        onLinked={onLinked}
      />
    </div>
  );
}
