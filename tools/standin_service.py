#!/usr/bin/python3
"""Stand-in for the remote AI Selvaro service, on loopback.

Serves the chat page at "/" and the quick-question box at "/quick", both in
Korean and without any external resource. Every page reports its
DOMContentLoaded back with POST /__report (and, for the benchmark, which
element took the focus and what a form sent, under "page" rather than
"path", as they are not loads); the reports are kept in memory with
the time they arrived (time.monotonic) and can be read with GET /__reports and
cleared with POST /__reports/clear; each report keeps the Cookie header it
came with. POST /__login sets a cookie with a 30-day lifetime and a session
cookie, as a login to the real service would. Pages of the end-to-end suite are served
from the test-page directory under /__test/<name>, so they can exercise the
script bridge inside the program and report what happened.

Used by the demo run and by the end-to-end tests; stdlib only.
"""

import argparse
import http.server
import json
import mimetypes
import os
import re
import socket
import sys
import threading
import time
import urllib.parse
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parent.parent
DEFAULT_PORT = 47815
MAX_REPORT_BYTES = 64 * 1024
# Test pages are addressed by a plain file name: no directories, no dot files.
TEST_PAGE_NAME = re.compile(r"[A-Za-z0-9_-][A-Za-z0-9_.-]{0,99}")

# Set by POST /__login, as the real service's login would.
KEPT_COOKIE = "selvaro_login=kept"
SESSION_COOKIE = "selvaro_visit=session"

# Sent by every page of the service once its document is parsed.
REPORT_SCRIPT = """
(function () {
  function report(fields) {
    fetch('/__report', {method: 'POST', body: JSON.stringify(fields)}).catch(function () {});
  }
  document.addEventListener('DOMContentLoaded', function () {
    report({event: 'DOMContentLoaded', path: location.pathname, t: performance.now()});
  });
  // What a benchmark needs to see of typing ("page", not "path": these are not loads).
  document.addEventListener('focusin', function (event) {
    if (event.target.id) report({event: 'focus', page: location.pathname, id: event.target.id, t: performance.now()});
  });
  document.addEventListener('submit', function (event) {
    var field = event.target.querySelector('input, textarea');
    report({event: 'submit', page: location.pathname, value: field ? field.value : null});
  }, true);
})();
"""

MAIN_PAGE = """<!DOCTYPE html>
<html lang="ko">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>AI Selvaro</title>
<style>
  * { box-sizing: border-box; }
  html, body { margin: 0; height: 100%; }
  body { display: flex; font-family: "Noto Sans CJK KR", "NanumGothic", "Malgun Gothic", sans-serif;
         color: #1b2430; background: #f4f6f9; }
  aside { width: 280px; background: #1e3a5f; color: #e8eef6; display: flex; flex-direction: column; }
  aside header { padding: 20px; font-size: 20px; font-weight: 700; letter-spacing: 0.5px; }
  aside header span { display: inline-block; width: 32px; height: 32px; line-height: 32px; margin-right: 8px;
                      text-align: center; border-radius: 7px; background: #fff; color: #1e3a5f; }
  aside button.new { margin: 0 16px 16px; padding: 10px; border: 1px solid #4f6f96; border-radius: 8px;
                     background: transparent; color: inherit; font: inherit; cursor: pointer; }
  aside h2 { margin: 8px 20px; font-size: 12px; font-weight: 600; color: #9fb3cc; }
  aside ul { list-style: none; margin: 0; padding: 0 8px; overflow-y: auto; flex: 1; }
  aside li { padding: 10px 12px; border-radius: 8px; font-size: 14px; white-space: nowrap; overflow: hidden;
             text-overflow: ellipsis; cursor: pointer; }
  aside li:hover, aside li.current { background: #2c4f7c; }
  aside footer { padding: 14px 20px; font-size: 12px; color: #9fb3cc; border-top: 1px solid #2c4f7c; }
  main { flex: 1; display: flex; flex-direction: column; min-width: 0; }
  main > header { padding: 16px 28px; border-bottom: 1px solid #dde3ea; background: #fff; }
  main > header h1 { margin: 0; font-size: 18px; }
  main > header p { margin: 4px 0 0; font-size: 13px; color: #5b6b7f; }
  #log { flex: 1; overflow-y: auto; padding: 24px 28px; }
  .msg { max-width: 760px; margin: 0 0 16px; padding: 14px 18px; border-radius: 12px; line-height: 1.6;
         font-size: 15px; white-space: pre-wrap; }
  .msg.user { margin-left: auto; background: #1e3a5f; color: #fff; }
  .msg.assistant { background: #fff; border: 1px solid #dde3ea; }
  form { display: flex; gap: 10px; padding: 16px 28px 24px; background: #f4f6f9; }
  textarea { flex: 1; resize: none; height: 56px; padding: 14px 16px; border: 1px solid #c5cfdb;
             border-radius: 12px; font: inherit; font-size: 15px; }
  form button { width: 96px; border: 0; border-radius: 12px; background: #1e3a5f; color: #fff;
                font: inherit; font-weight: 600; cursor: pointer; }
</style>
<script>
""" + REPORT_SCRIPT + """
</script>
</head>
<body>
<aside>
  <header><span>셀</span>AI Selvaro</header>
  <button class="new" type="button" id="new-chat">+ 새 질문</button>
  <h2>최근 질문</h2>
  <ul id="recent">
    <li class="current">개인정보 보호법 개정안의 주요 변경 사항</li>
    <li>법령 개정 시 부칙 경과규정 작성 방법</li>
    <li>시행령 위임 범위를 벗어난 조항 검토</li>
    <li>조례 제정과 상위법 저촉 여부 판단</li>
    <li>입법예고 기간 단축 사유 정리</li>
    <li>신구조문 대비표 작성 요령</li>
  </ul>
  <footer>입법 업무 지원 AI · 답변은 참고용입니다</footer>
</aside>
<main>
  <header>
    <h1>개인정보 보호법 개정안의 주요 변경 사항</h1>
    <p>법령 · 행정규칙 · 자치법규를 근거로 답변합니다</p>
  </header>
  <section id="log" aria-live="polite">
    <div class="msg user">개인정보 보호법 개정안에서 달라진 점을 요약해 주세요.</div>
    <div class="msg assistant">이번 개정안의 주요 내용은 다음과 같습니다.
1. 개인정보 전송 요구권 신설
2. 자동화된 결정에 대한 정보주체의 거부·설명 요구권 도입
3. 과징금 산정 기준을 전체 매출액 기준으로 변경

각 조항의 신구조문 대비표가 필요하시면 말씀해 주세요.</div>
  </section>
  <form id="ask">
    <textarea id="question" placeholder="법령 개정, 입법 절차 등 궁금한 점을 입력하세요" aria-label="질문"></textarea>
    <button type="submit">보내기</button>
  </form>
</main>
<script>
(function () {
  var log = document.getElementById('log');
  var question = document.getElementById('question');
  function add(kind, text) {
    var div = document.createElement('div');
    div.className = 'msg ' + kind;
    div.textContent = text;
    log.appendChild(div);
    log.scrollTop = log.scrollHeight;
  }
  document.getElementById('ask').addEventListener('submit', function (event) {
    event.preventDefault();
    var text = question.value.trim();
    if (!text) return;
    add('user', text);
    question.value = '';
    add('assistant', '관련 법령을 검토하고 있습니다. (시험용 서비스에서는 답변이 제공되지 않습니다.)');
  });
  question.addEventListener('keydown', function (event) {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      document.getElementById('ask').requestSubmit();
    }
  });
  document.getElementById('new-chat').addEventListener('click', function () {
    log.textContent = '';
    question.focus();
  });
})();
</script>
</body>
</html>
"""

QUICK_PAGE = """<!DOCTYPE html>
<html lang="ko">
<head>
<meta charset="utf-8">
<title>AI Selvaro 빠른 질문</title>
<style>
  * { box-sizing: border-box; }
  html, body { margin: 0; height: 100%; overflow: hidden; }
  body { display: flex; flex-direction: column; justify-content: center; gap: 10px; padding: 0 20px;
         font-family: "Noto Sans CJK KR", "NanumGothic", "Malgun Gothic", sans-serif;
         background: #1e3a5f; color: #e8eef6; }
  label { font-size: 13px; font-weight: 600; }
  form { display: flex; gap: 8px; }
  input { flex: 1; min-width: 0; height: 44px; padding: 0 14px; border: 0; border-radius: 10px;
          font: inherit; font-size: 15px; }
  button { width: 72px; border: 0; border-radius: 10px; background: #fff; color: #1e3a5f;
           font: inherit; font-weight: 700; cursor: pointer; }
  p { margin: 0; font-size: 12px; color: #9fb3cc; min-height: 1em; }
</style>
<script>
""" + REPORT_SCRIPT + """
</script>
</head>
<body>
<label for="q">AI Selvaro에게 빠르게 질문하기</label>
<form id="ask">
  <input id="q" type="text" autofocus autocomplete="off" placeholder="예: 법령 개정 시 부칙은 어떻게 쓰나요?">
  <button type="submit">질문</button>
</form>
<p id="status">Enter로 보내기</p>
<script>
document.getElementById('ask').addEventListener('submit', function (event) {
  event.preventDefault();
  var input = document.getElementById('q');
  if (!input.value.trim()) return;
  document.getElementById('status').textContent = '질문을 접수했습니다: ' + input.value.trim();
  input.value = '';
});
</script>
</body>
</html>
"""

PAGES = {"/": MAIN_PAGE, "/quick": QUICK_PAGE}


class Reports:
    """What the pages reported, in arrival order; shared by the handler threads."""

    def __init__(self):
        self._lock = threading.Lock()
        self._items = []

    def add(self, report):
        with self._lock:
            self._items.append(report)

    def snapshot(self):
        with self._lock:
            return list(self._items)

    def clear(self):
        with self._lock:
            self._items.clear()


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "SelvaroStandin/1"
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path in PAGES:
            self._send(200, PAGES[path].encode("utf-8"), "text/html; charset=utf-8")
        elif path == "/__reports":
            body = json.dumps(self.server.reports.snapshot(), ensure_ascii=False).encode("utf-8")
            self._send(200, body, "application/json; charset=utf-8")
        elif path.startswith("/__test/"):
            self._send_test_page(path[len("/__test/"):])
        elif path == "/__download":
            self._send_download(urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query))
        else:
            self._send(404, b"not found\n", "text/plain; charset=utf-8")

    def do_POST(self):
        path = self.path.split("?", 1)[0]
        if path == "/__report":
            self._receive_report()
        elif path == "/__reports/clear":
            self._read_body()
            self.server.reports.clear()
            self._send(204)
        elif path == "/__login":
            # What a login does to the browser: a cookie for 30 days and one for the session.
            self._read_body()
            self._send(204, extra_headers=[
                ("Set-Cookie", f"{KEPT_COOKIE}; Max-Age={30 * 24 * 3600}; Path=/; HttpOnly; SameSite=Lax"),
                ("Set-Cookie", f"{SESSION_COOKIE}; Path=/; HttpOnly; SameSite=Lax")])
        else:
            self._read_body()
            self._send(404, b"not found\n", "text/plain; charset=utf-8")

    def do_OPTIONS(self):
        # Pages of another origin (the program's own, say) may report too.
        if self.path.split("?", 1)[0] == "/__report":
            self._send(204, extra_headers=[("Access-Control-Allow-Methods", "POST"),
                                           ("Access-Control-Allow-Headers", "Content-Type")])
        else:
            self._send(404, b"not found\n", "text/plain; charset=utf-8")

    def _receive_report(self):
        received = time.monotonic()
        body = self._read_body()
        if body is None:
            self._send(413, b"report too large\n", "text/plain; charset=utf-8")
            return
        try:
            report = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError):
            self._send(400, b"report is not JSON\n", "text/plain; charset=utf-8")
            return
        if not isinstance(report, dict):
            self._send(400, b"report is not a JSON object\n", "text/plain; charset=utf-8")
            return
        report["received"] = received
        report["origin"] = self.headers.get("Origin")
        report["cookie"] = self.headers.get("Cookie")
        self.server.reports.add(report)
        self._send(204)

    def _send_test_page(self, name):
        if not TEST_PAGE_NAME.fullmatch(name):
            self._send(404, b"not found\n", "text/plain; charset=utf-8")
            return
        directory = self.server.test_pages
        # Only names that are really in the directory are served.
        try:
            entries = set(os.listdir(directory))
        except OSError:
            entries = set()
        file = directory / name
        if name not in entries or not file.is_file():
            self._send(404, b"not found\n", "text/plain; charset=utf-8")
            return
        content_type = mimetypes.guess_type(name)[0] or "application/octet-stream"
        if content_type.startswith("text/") or content_type in ("application/javascript", "application/json"):
            content_type += "; charset=utf-8"
        self._send(200, file.read_bytes(), content_type)

    def _send_download(self, query):
        """A file to download: ?name= the name the server gives (as filename*, UTF-8), &size= its bytes
        (1000), &cut=1 to end the transfer halfway, after promising every byte."""
        name = query.get("name", ["download.bin"])[0]
        size = int(query.get("size", ["1000"])[0])
        body = bytes(i % 251 for i in range(size))
        disposition = (f"attachment; filename=\"{name.encode('ascii', 'replace').decode()}\"; "
                       f"filename*=UTF-8''{urllib.parse.quote(name, safe='')}")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", disposition)
        self.send_header("Content-Length", str(size))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if query.get("cut") == ["1"]:
            self.wfile.write(body[:size // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.wfile.write(body)

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_REPORT_BYTES:
            self.close_connection = True
            return None
        return self.rfile.read(length) if length > 0 else b""

    def _send(self, status, body=b"", content_type=None, extra_headers=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        for name, value in extra_headers or ():
            self.send_header(name, value)
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("%.3f %s %s\n" % (time.monotonic(), self.address_string(), format % args))
        sys.stderr.flush()


class StandinServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, test_pages):
        super().__init__(("127.0.0.1", port), Handler)
        self.reports = Reports()
        self.test_pages = test_pages


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=DEFAULT_PORT, help="port on 127.0.0.1 (default %(default)s)")
    parser.add_argument("--test-pages", type=Path, default=REPO_ROOT / "tests" / "e2e" / "pages",
                        help="directory served under /__test/ (default: tests/e2e/pages)")
    parser.add_argument("--ready-file", type=Path, help="written once the service is listening")
    args = parser.parse_args(argv)

    try:
        server = StandinServer(args.port, args.test_pages.resolve())
    except OSError as error:
        print(f"standin_service: cannot listen on 127.0.0.1:{args.port}: {error}", file=sys.stderr)
        return 1
    print(f"standin_service: serving http://127.0.0.1:{server.server_address[1]}/", file=sys.stderr, flush=True)
    return serve(server, args.ready_file)


def serve(server, ready_file=None):
    """Serves until interrupted, once the port is written to `ready_file` (if any)."""
    if ready_file:
        # Written whole, then renamed, so a watcher never sees a partial file.
        partial = ready_file.with_name(ready_file.name + ".partial")
        partial.write_text(f"{server.server_address[1]}\n")
        os.replace(partial, ready_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
