// The reader apps connected to the shared library now, with when each was last seen.
import type { ClientRecord } from "../../../api/opds";
import { clientDetail, clientTitle } from "../../../opds/clients";

export function ConnectedDevices({ clients }: { clients: ClientRecord[] }) {
  if (clients.length === 0) return null;
  const now = Date.now();
  return (
    <div className="pln-sharing-devices">
      <h3 className="pln-settings-subhead">Connected devices · {clients.length}</h3>
      <ul>
        {clients.map((c) => (
          <li key={`${c.ip}|${c.name}`} className="pln-sharing-device">
            <span className="pln-sharing-dot" aria-hidden="true" />
            <span className="pln-sharing-device-lines">
              <span className="pln-sharing-device-name">{clientTitle(c)}</span>
              <span className="pln-dim pln-small">{clientDetail(c, now)}</span>
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
