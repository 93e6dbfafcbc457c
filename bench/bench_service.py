#!/usr/bin/python3
"""The stand-in service (tools/standin_service.py) as the benchmark runs it: the same pages and
reports, with bench/page_state.js in the main page, and:

  GET  /__bench/events      an event stream the main page holds open: "hello" with the
                            connection's number first, then what /__bench/ask-state sends
  POST /__bench/ask-state   sends "state" down every open stream, and every page holding
                            one reports its state
"""

import argparse
import itertools
import queue
import sys
import threading
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH_DIR.parent / "tools"))
import standin_service  # noqa: E402

MAIN_PAGE = standin_service.MAIN_PAGE.replace(
    "</body>", "<script>\n" + (BENCH_DIR / "page_state.js").read_text(encoding="utf-8") + "</script>\n</body>")


class Streams:
    """The open event streams: a queue of messages for each, by connection number."""

    def __init__(self):
        self._lock = threading.Lock()
        self._numbers = itertools.count(1)
        self._queues = {}

    def open(self):
        with self._lock:
            number = next(self._numbers)
            self._queues[number] = queue.Queue()
            return number, self._queues[number]

    def close(self, number):
        with self._lock:
            self._queues.pop(number, None)

    def send(self, event):
        with self._lock:
            for messages in self._queues.values():
                messages.put(event)


class BenchHandler(standin_service.Handler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/":
            self._send(200, MAIN_PAGE.encode("utf-8"), "text/html; charset=utf-8")
        elif path == "/__bench/events":
            self._stream()
        else:
            super().do_GET()

    def do_POST(self):
        if self.path.split("?", 1)[0] == "/__bench/ask-state":
            self._read_body()
            self.server.streams.send("state")
            self._send(204)
        else:
            super().do_POST()

    def _stream(self):
        number, messages = self.server.streams.open()
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            event = "hello"
            while True:
                self.wfile.write(f"event: {event}\ndata: {number}\n\n".encode())
                self.wfile.flush()
                event = messages.get()
        except OSError:
            pass  # the page went away
        finally:
            self.server.streams.close(number)
            self.close_connection = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=standin_service.DEFAULT_PORT)
    parser.add_argument("--ready-file", type=Path, help="written once the service is listening")
    args = parser.parse_args()
    try:
        server = standin_service.StandinServer(args.port, standin_service.REPO_ROOT / "tests" / "e2e" / "pages")
    except OSError as error:
        print(f"bench_service: cannot listen on 127.0.0.1:{args.port}: {error}", file=sys.stderr)
        return 1
    server.RequestHandlerClass = BenchHandler
    server.streams = Streams()
    return standin_service.serve(server, args.ready_file)


if __name__ == "__main__":
    sys.exit(main())
