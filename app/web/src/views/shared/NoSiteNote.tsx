// A page that shows only the site's data, in a build without a site: what is left out, in one sentence.
import { NO_SITE_TEXT } from "../../site/siteStatus";

export function NoSiteNote({ title }: { title: string }) {
  return (
    <div className="pln-empty" role="status">
      <h2>{title}</h2>
      <p>{NO_SITE_TEXT}</p>
    </div>
  );
}
