#!/usr/bin/python3
"""Another mDNS implementation on the test's loopback, to check what Share announces and how it reads
other announcements.

zeroconf_peer.py resolve FULL_NAME   prints the service as JSON (null when not found): server, port,
                                     addresses and the TXT entries in wire order
zeroconf_peer.py register JSON       registers the services [{name, port, addresses, txt: [[key, value|null]]}],
                                     prints READY and keeps them until SIGTERM, then says goodbye
zeroconf_peer.py ghosts N            announces N new service names a second with nothing behind them (no
                                     service or text record), prints READY after the second batch, and goes on
                                     until SIGTERM
"""
import json
import signal
import socket
import sys
import time

from zeroconf import DNSOutgoing, DNSPointer, IPVersion, ServiceInfo, Zeroconf, const

TYPE = "_pagelin._tcp.local."


def txt_entries(raw):
    out, at = [], 0
    while at < len(raw):
        n = raw[at]
        entry = raw[at + 1:at + 1 + n]
        at += 1 + n
        key, eq, value = entry.partition(b"=")
        out.append([key.decode("utf-8", "replace"), value.decode("utf-8", "replace") if eq else None])
    return out


def main():
    zc = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
    try:
        if sys.argv[1] == "resolve":
            info = zc.get_service_info(TYPE, sys.argv[2], timeout=20000)
            print(json.dumps(None if info is None else {
                "server": info.server, "port": info.port, "addresses": info.parsed_addresses(),
                "txt": txt_entries(info.text)}), flush=True)
            return
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        if sys.argv[1] == "ghosts":
            per_batch, made = int(sys.argv[2]), 0
            for batch in range(1, 600):
                out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
                for _ in range(per_batch):
                    name = f"ghost {made}.{TYPE}"
                    out.add_answer_at_time(DNSPointer(TYPE, const._TYPE_PTR, const._CLASS_IN, const._DNS_OTHER_TTL, name), 0)
                    made += 1
                zc.send(out)
                if batch == 2:
                    print("READY", flush=True)
                time.sleep(1)
            return
        for s in json.loads(sys.argv[2]):
            props = {}
            for key, value in s["txt"]:
                props[key.encode()] = None if value is None else value.encode("utf-8", "surrogateescape")
            zc.register_service(ServiceInfo(
                TYPE, f"{s['name']}.{TYPE}", port=s["port"], properties=props,
                addresses=[socket.inet_aton(a) for a in s["addresses"]], server=f"fake-{s['name'].lower()}.local."))
        print("READY", flush=True)
        signal.pause()
    finally:
        zc.unregister_all_services()
        zc.close()


if __name__ == "__main__":
    main()
