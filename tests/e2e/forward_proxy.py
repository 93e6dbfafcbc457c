#!/usr/bin/python3
"""A small HTTP forward proxy on loopback for the proxy tests.

Plain HTTP only (no CONNECT): each request comes with its whole address
("GET http://service.selvaro.test:47815/ HTTP/1.1"), is sent on to the host
the --map option names for it, and its answer comes back. A host not in the
map is one the proxy cannot resolve: 502. A mapped host that refuses the
connection: 502 too, as a proxy answers when it cannot reach the service.
With --credentials USER:PASSWORD, a request without that Proxy-Authorization
(Basic) gets 407 with a Proxy-Authenticate challenge.

Every request is recorded as one JSON line in --record: the method, the
address, whether it carried credentials and whether they were right (never
the credentials themselves), and the status answered. Listens on 127.0.0.1,
on --port (0: any free one), and writes the port to --ready-file once it
listens. Ends on SIGTERM or SIGINT.
"""

import argparse
import base64
import http.client
import http.server
import json
import signal
import sys
import threading
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from standin_service import serve  # noqa: E402  (found through the line above)

# Headers for one hop only: never passed on (RFC 9110, 7.6.1), nor the proxy's own.
HOP_HEADERS = {"connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "proxy-connection", "te",
               "trailer", "transfer-encoding", "upgrade"}
REALM = "selvaro-e2e"


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "SelvaroTestProxy/1"
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self._forward()

    do_POST = do_HEAD = do_OPTIONS = do_PUT = do_DELETE = do_GET

    def _forward(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        record = {"method": self.command, "address": self.path,
                  "credentials": self.headers.get("Proxy-Authorization") is not None}
        if self.server.credentials is not None:
            record["signed_in"] = self.headers.get("Proxy-Authorization") == self.server.credentials
            if not record["signed_in"]:
                self._answer(record, 407, b"proxy sign-in needed\n",
                             [("Proxy-Authenticate", f'Basic realm="{REALM}"')])
                return
        address = urllib.parse.urlsplit(self.path)
        if address.scheme != "http" or not address.hostname:
            self._answer(record, 400, b"only plain http addresses\n")
            return
        target = self.server.hosts.get(address.hostname.lower())
        if target is None:
            self._answer(record, 502, f"cannot resolve {address.hostname}\n".encode())
            return
        path = address.path or "/"
        if address.query:
            path += "?" + address.query
        headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_HEADERS}
        upstream = http.client.HTTPConnection(target, address.port or 80, timeout=10)
        try:
            upstream.request(self.command, path, body=body or None, headers=headers)
            response = upstream.getresponse()
            content = response.read()
        except OSError as error:
            self._answer(record, 502, f"cannot reach {address.hostname}: {error}\n".encode())
            return
        finally:
            upstream.close()
        passed = [(k, v) for k, v in response.getheaders()
                  if k.lower() not in HOP_HEADERS and k.lower() != "content-length"]
        self._answer(record, response.status, content, passed)

    def _answer(self, record, status, body, headers=()):
        record["status"] = status
        self.server.record(record)
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), format % args))
        sys.stderr.flush()


class ForwardProxy(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, hosts, credentials, record_path):
        super().__init__(("127.0.0.1", port), Handler)
        self.hosts = hosts
        self.credentials = credentials
        self._record_path = record_path
        self._lock = threading.Lock()

    def record(self, entry):
        with self._lock, open(self._record_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default: any free one)")
    parser.add_argument("--map", action="append", default=[], metavar="NAME=ADDRESS",
                        help="a host name the proxy resolves, to the address it connects to")
    parser.add_argument("--credentials", metavar="USER:PASSWORD", help="the sign-in the proxy asks for")
    parser.add_argument("--record", type=Path, required=True, help="JSON lines, one per request")
    parser.add_argument("--ready-file", type=Path, required=True, help="written with the port once listening")
    args = parser.parse_args(argv)

    hosts = {}
    for entry in args.map:
        name, _, address = entry.partition("=")
        hosts[name.lower()] = address
    credentials = None
    if args.credentials is not None:
        credentials = "Basic " + base64.b64encode(args.credentials.encode("utf-8")).decode("ascii")
    args.record.touch()
    server = ForwardProxy(args.port, hosts, credentials, args.record)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    return serve(server, args.ready_file)


if __name__ == "__main__":
    sys.exit(main())
