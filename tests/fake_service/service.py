"""The fake service: an aiohttp server on 127.0.0.1 over HTTP and HTTPS.

Every request outside the control prefix is recorded. Its answer is, in this
order: the next queued answer for (method, path), else the route that a module
of `routes/` registered, else a 404 that names the request.

The same object is driven in-process from pytest (`FakeService`) and over HTTP
from other test programs through the control plane under /_fake/ (see main.py
and README.md).
"""
from __future__ import annotations

import asyncio
import base64
import collections
import dataclasses
import json as _json
import socket
import ssl
import threading
import warnings
from typing import Any, Callable, Iterable

from aiohttp import web
from multidict import CIMultiDict

from .certs import Certs, VARIANTS
from . import routes as _routes

CONTROL_PREFIX = "/_fake/"

# TLS variants that fake_service can serve besides its good HTTPS endpoint.
TLS_VARIANTS = sorted(set(VARIANTS) - {"good"}) + ["tls1_1"]


# -- answers and recorded requests --------------------------------------------

@dataclasses.dataclass
class Answer:
    """One scripted answer. `close` drops the connection instead of answering;
    `delay` (seconds) waits before answering or dropping."""
    status: int = 200
    headers: list[tuple[str, str]] = dataclasses.field(default_factory=list)
    body: bytes = b""
    close: bool = False
    delay: float = 0.0

    @classmethod
    def make(cls, status: int = 200, body: bytes | str | None = None, *, json: Any = None,
             headers: dict[str, str] | Iterable[tuple[str, str]] | None = None,
             close: bool = False, delay: float = 0.0) -> "Answer":
        pairs = list(headers.items()) if isinstance(headers, dict) else list(headers or [])
        if json is not None:
            if body is not None:
                raise ValueError("give body or json, not both")
            body = _json.dumps(json, separators=(",", ":"), ensure_ascii=False)
            if not any(k.lower() == "content-type" for k, _ in pairs):
                pairs.append(("Content-Type", "application/json"))
        if isinstance(body, str):
            body = body.encode()
        return cls(status=status, headers=pairs, body=body or b"", close=close, delay=delay)

    @classmethod
    def from_json(cls, d: dict) -> "Answer":
        """The control plane's form: status, headers ([[name, value]] or {name: value}),
        one of body (text) / body_b64 / json, close, delay."""
        body = None
        if d.get("body_b64") is not None:
            body = base64.b64decode(d["body_b64"])
        elif d.get("body") is not None:
            body = d["body"]
        return cls.make(int(d.get("status", 200)), body, json=d.get("json"),
                        headers=[tuple(h) for h in d["headers"]] if isinstance(d.get("headers"), list)
                        else d.get("headers"),
                        close=bool(d.get("close", False)), delay=float(d.get("delay", 0.0)))

    def to_json(self) -> dict:
        return {"status": self.status, "headers": [list(h) for h in self.headers],
                "body_b64": base64.b64encode(self.body).decode(), "close": self.close,
                "delay": self.delay}


@dataclasses.dataclass
class Request:
    """A recorded request, exactly as it arrived."""
    seq: int
    method: str
    path: str                       # percent-decoded
    raw_path: str                   # as sent, without the query
    query: list[tuple[str, str]]    # decoded pairs, in order
    raw_query: str
    headers: list[tuple[str, str]]  # in order, names spelled as sent
    body: bytes
    scheme: str                     # "http" or "https"
    answered_by: str = ""           # "queue", "route" or "unrouted"

    def header(self, name: str) -> str | None:
        """The first header of that name (any letter case), or None."""
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def header_values(self, name: str) -> list[str]:
        return [v for k, v in self.headers if k.lower() == name.lower()]

    def text(self) -> str:
        return self.body.decode()

    def json(self) -> Any:
        return _json.loads(self.body)

    def to_json(self) -> dict:
        try:
            text = self.body.decode()
        except UnicodeDecodeError:
            text = None
        return {"seq": self.seq, "method": self.method, "path": self.path,
                "raw_path": self.raw_path, "query": [list(q) for q in self.query],
                "raw_query": self.raw_query, "headers": [list(h) for h in self.headers],
                "body": text, "body_b64": base64.b64encode(self.body).decode(),
                "scheme": self.scheme, "answered_by": self.answered_by}


class State(dict):
    """Shared state of the route modules. Modules seed it with `on_reset(fn)`;
    `reset()` empties it and runs the seeds again."""

    def __init__(self):
        super().__init__()
        self._seeds: list[Callable[[State], None]] = []

    def on_reset(self, seed: Callable[["State"], None]) -> None:
        self._seeds.append(seed)
        seed(self)

    def reset(self) -> None:
        self.clear()
        for seed in self._seeds:
            seed(self)


# -- the service ---------------------------------------------------------------

class FakeService:
    """The fake service in a background thread with its own event loop.

    `routes`: route modules to load (objects with setup(app, state)); None loads
    every module of the routes package.
    """

    def __init__(self, cert_dir=None, routes: Iterable[Any] | None = None):
        self.certs = Certs(cert_dir)
        self.state = State()
        self._route_modules = list(routes) if routes is not None else _routes.discover()
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._queued: dict[tuple[str, str], collections.deque] = {}
        self._records: list[Request] = []
        self._seq = 0
        self._loop: asyncio.AbstractEventLoop | None = None
        self._thread: threading.Thread | None = None
        self._runner: web.AppRunner | None = None
        self._stop: asyncio.Event | None = None
        self._record_event: asyncio.Event | None = None
        self._tls_urls: dict[str, str] = {}
        self.http_url = self.https_url = ""
        self.app: web.Application | None = None

    # -- lifecycle ---------------------------------------------------------

    def start(self) -> "FakeService":
        ready = threading.Event()
        failure: list[BaseException] = []

        def main():
            try:
                asyncio.run(self._serve(ready))
            except BaseException as e:  # reported to start()
                failure.append(e)
                ready.set()

        self._thread = threading.Thread(target=main, name="fake-service", daemon=True)
        self._thread.start()
        ready.wait()
        if failure:
            raise failure[0]
        return self

    def stop(self) -> None:
        if self._loop and self._stop:
            self._loop.call_soon_threadsafe(self._stop.set)
        if self._thread:
            self._thread.join(10)
        self.certs.cleanup()

    def __enter__(self) -> "FakeService":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    @property
    def ca_file(self) -> str:
        return self.certs.ca_file

    def info(self) -> dict:
        return {"http_url": self.http_url, "https_url": self.https_url, "ca_file": self.ca_file}

    # -- scripting ---------------------------------------------------------

    def queue(self, method: str, path: str, status: int = 200, body: bytes | str | None = None, *,
              json: Any = None, headers=None, times: int | None = 1, close: bool = False,
              delay: float = 0.0) -> None:
        """Queue an answer for (method, path); answers of one route go out in FIFO
        order, each `times` times (None: for ever). `path` has no query."""
        self.queue_answer(method, path, Answer.make(status, body, json=json, headers=headers,
                                                    close=close, delay=delay), times)

    def queue_answer(self, method: str, path: str, answer: Answer, times: int | None = 1) -> None:
        if times is not None and times < 1:
            raise ValueError("times must be at least 1, or None for ever")
        with self._lock:
            self._queued.setdefault((method.upper(), path), collections.deque()).append([answer, times])

    def pending(self) -> list[tuple[str, str, Answer]]:
        """Queued answers that no request has taken yet."""
        with self._lock:
            return [(m, p, a) for (m, p), q in self._queued.items() for a, _ in q]

    def requests(self, method: str | None = None, path: str | None = None) -> list[Request]:
        """Recorded requests in arrival order, optionally only those of a method and/or path
        (matched against the decoded or the raw path)."""
        with self._lock:
            return [r for r in self._records if _matches(r, method, path)]

    def only(self, method: str, path: str) -> Request:
        """The one request of (method, path); fails unless exactly one arrived."""
        found = self.requests(method, path)
        assert len(found) == 1, f"expected one {method} {path}, got {len(found)}: " + \
            ", ".join(f"{r.method} {r.raw_path}" for r in self.requests())
        return found[0]

    def wait_for(self, method: str | None = None, path: str | None = None, count: int = 1,
                 timeout: float = 10.0) -> list[Request]:
        """Block until `count` matching requests have arrived; returns them.
        Raises TimeoutError when they do not arrive in time."""
        with self._changed:
            ok = self._changed.wait_for(
                lambda: sum(_matches(r, method, path) for r in self._records) >= count, timeout)
            found = [r for r in self._records if _matches(r, method, path)]
        if not ok:
            raise TimeoutError(f"{count} x {method or '*'} {path or '*'} not seen; got {len(found)}")
        return found

    def reset(self) -> None:
        """Forget queued answers and recorded requests and reseed the state."""
        with self._lock:
            self._queued.clear()
            self._records.clear()
        self.state.reset()

    def tls_url(self, variant: str) -> str:
        """The https URL of an extra endpoint with a bad certificate or old TLS
        (one of TLS_VARIANTS); it serves the same routes and queue."""
        if variant not in self._tls_urls:
            fut = asyncio.run_coroutine_threadsafe(self._add_tls_site(variant), self._loop)
            fut.result(30)
        return self._tls_urls[variant]

    # -- serving -----------------------------------------------------------

    async def _serve(self, ready: threading.Event) -> None:
        self._loop = asyncio.get_running_loop()
        self._stop = asyncio.Event()
        self._record_event = asyncio.Event()
        self.app = web.Application(middlewares=[self._middleware], client_max_size=64 << 20)
        self._add_control_routes(self.app)
        for module in self._route_modules:
            module.setup(self.app, self.state)
        self._runner = web.AppRunner(self.app, access_log=None, handle_signals=False)
        await self._runner.setup()
        port = await self._add_site(None)
        self.http_url = f"http://127.0.0.1:{port}"
        cert, key = self.certs.server("good")
        port = await self._add_site(_server_context(cert, key))
        self.https_url = f"https://127.0.0.1:{port}"
        ready.set()
        await self._stop.wait()
        await self._runner.cleanup()

    async def _add_site(self, context: ssl.SSLContext | None) -> int:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", 0))
        site = web.SockSite(self._runner, sock, ssl_context=context)
        await site.start()
        return sock.getsockname()[1]

    async def _add_tls_site(self, variant: str) -> str:
        if variant not in self._tls_urls:
            if variant not in TLS_VARIANTS:
                raise ValueError(f"unknown TLS variant {variant!r}; one of {TLS_VARIANTS}")
            cert, key = self.certs.server("good" if variant == "tls1_1" else variant)
            context = _server_context(cert, key, tls1_1_only=variant == "tls1_1")
            port = await self._add_site(context)
            self._tls_urls[variant] = f"https://127.0.0.1:{port}"
        return self._tls_urls[variant]

    def _record(self, request: web.Request, body: bytes) -> Request:
        raw_path, _, raw_query = request.raw_path.partition("?")
        with self._changed:
            self._seq += 1
            rec = Request(
                seq=self._seq, method=request.method, path=request.path, raw_path=raw_path,
                query=list(request.rel_url.query.items()), raw_query=raw_query,
                headers=[(k.decode("latin-1"), v.decode("latin-1")) for k, v in request.raw_headers],
                body=body, scheme="https" if request.transport and
                request.transport.get_extra_info("sslcontext") else "http")
            self._records.append(rec)
            self._changed.notify_all()
        self._record_event.set()
        self._record_event = asyncio.Event()
        return rec

    def _take_queued(self, rec: Request) -> Answer | None:
        with self._lock:
            for key in ((rec.method, rec.raw_path), (rec.method, rec.path)):
                q = self._queued.get(key)
                if q:
                    entry = q[0]
                    if entry[1] is not None:
                        entry[1] -= 1
                        if entry[1] == 0:
                            q.popleft()
                    if not q:
                        del self._queued[key]
                    return entry[0]
        return None

    @web.middleware
    async def _middleware(self, request: web.Request, handler):
        if request.path.startswith(CONTROL_PREFIX):
            return await handler(request)
        rec = self._record(request, await request.read())
        answer = self._take_queued(rec)
        if answer is not None:
            rec.answered_by = "queue"
            return await _send(request, answer)
        if request.match_info.http_exception is not None:
            rec.answered_by = "unrouted"
            return web.json_response(
                {"error": "fake_unrouted",
                 "message": f"fake service: no route and no queued answer for "
                            f"{request.method} {rec.raw_path}"}, status=404)
        rec.answered_by = "route"
        return await handler(request)

    # -- control plane -----------------------------------------------------

    def _add_control_routes(self, app: web.Application) -> None:
        p = CONTROL_PREFIX
        app.router.add_get(p + "info", self._c_info)
        app.router.add_post(p + "queue", self._c_queue)
        app.router.add_get(p + "requests", self._c_requests)
        app.router.add_post(p + "wait", self._c_wait)
        app.router.add_get(p + "pending", self._c_pending)
        app.router.add_post(p + "reset", self._c_reset)
        app.router.add_get(p + "state", self._c_get_state)
        app.router.add_post(p + "state", self._c_set_state)
        app.router.add_post(p + "tls", self._c_tls)

    async def _c_info(self, request: web.Request) -> web.Response:
        return web.json_response(self.info())

    async def _c_queue(self, request: web.Request) -> web.Response:
        d = await request.json()
        items = d if isinstance(d, list) else [d]
        for item in items:
            self.queue_answer(item["method"], item["path"], Answer.from_json(item),
                              item.get("times", 1))
        return web.json_response({"queued": len(items)})

    async def _c_requests(self, request: web.Request) -> web.Response:
        q = request.rel_url.query
        found = self.requests(q.get("method"), q.get("path"))
        return web.json_response({"requests": [r.to_json() for r in found]})

    async def _c_wait(self, request: web.Request) -> web.Response:
        d = await request.json()
        method, path, count = d.get("method"), d.get("path"), int(d.get("count", 1))
        deadline = self._loop.time() + float(d.get("timeout", 10.0))
        while True:
            event = self._record_event
            found = self.requests(method, path)
            if len(found) >= count:
                return web.json_response({"requests": [r.to_json() for r in found]})
            remaining = deadline - self._loop.time()
            if remaining <= 0:
                return web.json_response({"requests": [r.to_json() for r in found]}, status=408)
            try:
                await asyncio.wait_for(event.wait(), remaining)
            except asyncio.TimeoutError:
                pass

    async def _c_pending(self, request: web.Request) -> web.Response:
        return web.json_response({"pending": [dict(a.to_json(), method=m, path=p)
                                              for m, p, a in self.pending()]})

    async def _c_reset(self, request: web.Request) -> web.Response:
        self.reset()
        return web.json_response({"reset": True})

    async def _c_get_state(self, request: web.Request) -> web.Response:
        return web.Response(text=_json.dumps(self.state, default=repr),
                            content_type="application/json")

    async def _c_set_state(self, request: web.Request) -> web.Response:
        """Merges the posted object into the state (top-level keys replaced)."""
        self.state.update(await request.json())
        return await self._c_get_state(request)

    async def _c_tls(self, request: web.Request) -> web.Response:
        d = await request.json()
        try:
            url = await self._add_tls_site(d["variant"])
        except ValueError as e:
            return web.json_response({"error": str(e)}, status=400)
        return web.json_response({"url": url})


def _matches(r: Request, method: str | None, path: str | None) -> bool:
    return (method is None or r.method == method.upper()) and \
        (path is None or path in (r.path, r.raw_path))


async def _send(request: web.Request, answer: Answer) -> web.StreamResponse:
    if answer.delay:
        await asyncio.sleep(answer.delay)
    if answer.close:
        # No answer at all: the client sees the connection end.
        request.transport.abort()
        raise asyncio.CancelledError()
    # Scripted headers as given; aiohttp adds Content-Length, Date, Server and,
    # unless one is scripted, Content-Type application/octet-stream.
    response = web.Response(status=answer.status, body=answer.body,
                            headers=CIMultiDict(answer.headers))
    return response


def _server_context(cert: str, key: str, tls1_1_only: bool = False) -> ssl.SSLContext:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if tls1_1_only:
        # OpenSSL 3 refuses TLS 1.1 below security level 0.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = ssl.TLSVersion.TLSv1_1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
    return context
