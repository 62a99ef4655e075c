// Settings "Account": who is signed in, with the account's page and sign-out; signed out, the way in.
import type { AccountState } from "../../../account/useAccount";
import { AccountWho } from "../AccountWho";
import { useProfile } from "../../../frameState/context";
import { ownPicture } from "../../shared/ProfilePicture";
import { Section } from "../Section";
import { useSiteConfigured } from "../../../site/siteStatus";

export function AccountSection({ account }: { account: AccountState }) {
  const { user } = account;
  const picture = ownPicture(useProfile()?.me ?? null);
  const site = useSiteConfigured();
  return (
    <Section id="account" title="Account" hint={site ? "Progress and follows sync to this account." : undefined}>
      {user ? (
        <div className="pln-account-card">
          <AccountWho user={user} line={user.email || "Linked desktop account"} picture={picture} />
          <span className="pln-account-actions">
            <button type="button" className="pln-btn" onClick={() => account.manageAccount()}>
              Manage account
            </button>
            <button type="button" className="pln-btn pln-btn-ghost" onClick={account.signOut}>
              Sign out
            </button>
          </span>
        </div>
      ) : !site ? (
        <div className="pln-account-card">
          <p className="pln-account-who">
            This build comes without the Pagelin site, so there is no account to sign in to.
          </p>
        </div>
      ) : (
        <div className="pln-account-card">
          <p className="pln-account-who">
            You're not signed in. Sign in to sync your reading progress and follows across your devices.
          </p>
          <button type="button" className="pln-btn pln-btn-accent" onClick={account.showSignIn}>
            Sign in
          </button>
        </div>
      )}
    </Section>
  );
}
