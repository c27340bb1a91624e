"""Stream tickets and the stream server: POST /phones/{id}/stream-ticket and the
WebSocket GET /phones/{id}/stream (subprotocol "binary"), which plays a script
of real H.264 from ../streams/.

State (key "stream"):
- "token_prefix": tickets carry the token prefix + a number ("tickets": the
  tokens issued, in order). The stream route refuses a token it did not issue
  with a 401 whose body names the token.
- "base_url": the ticket's stream_base_url; None gives the fake's own origin
  (the scheme and host the ticket request came to), "" leaves the key out.
- "ticket_answers": answers for the next ticket requests, in order: None
  issues a ticket, {"status": s, "json": body} refuses.
- "scripts": one script per connection, first in first out; once they are
  used up, "default_script" plays.
- "connections": one record per WebSocket connection: "phone", "query"
  (pairs), "headers" (pairs), "frames" (every client message decoded, in
  order, each with "at": seconds since the handshake), "ended" ("client
  close", "server close", "dropped" or "ended").

A script is a list of steps, or {"handshake": {...}, "steps": [...]}. The
handshake may name another "subprotocol" (None: no header), or a "delay".
Steps, run in order, each an object with one of these keys:
  {"config": [w, h]} or {"config": {"width", "height", "codec", "rotation"}}
                         video configuration (codec "h264" unless given)
  {"play": "quadrants_64x48", "frames": n, "start": k, "interval": s, "pts": p}
                         a stream file as access units: the parameter sets (a
                         configuration unit), the IDR (keyframe), P frames;
                         "start" skips the configuration and k pictures
  {"unit": {"flags": f, "pts": p, "data_b64": ...}}  one access unit
  {"raw_b64": ...}       any binary message
  {"text": ...}          a text message;  {"ws_ping": true}  a WebSocket ping
  {"ime": true|false}    IME state;  {"wake": true|false}  wake state
  {"summaries": text}    automation summaries
  {"sleep": s}
  {"wait_for": {"type": "touch", "count": n, "timeout": s}}  client frames
  {"close": {"code": 1000, "reason": "..."}}  a Close frame; {"drop": true}
                         ends the socket without one
  {"hold": s}            stays open (answering pings) for s seconds, or until
                         the client closes when s is None
A script that runs out of steps holds until the client closes. Pings (0x11)
are answered with a pong at once, whatever the script is doing.
"""
import asyncio
import base64
import pathlib
import socket
import struct
import time

from aiohttp import WSMsgType, hdrs, web

from . import _tokens

STREAMS = pathlib.Path(__file__).resolve().parent.parent / "streams"
CODEC_H264 = 0x68323634


def seed(state):
    state["stream"] = {
        "token_prefix": "st-secret+&/ ",
        "tickets": [],
        "base_url": None,
        "ticket_answers": [],
        "scripts": [],
        "default_script": [{"config": [64, 48]}, {"play": "quadrants_64x48"}],
        "connections": [],
    }


def access_units(name):
    """The stream file `name` (of streams/, or a path) as (flags, data) access units: parameter sets
    and SEI as one configuration unit, then one unit per picture."""
    data = (pathlib.Path(name) if "/" in name else STREAMS / f"{name}.h264").read_bytes()
    starts = []
    i = 0
    while True:
        i = data.find(b"\0\0\1", i)
        if i < 0:
            break
        starts.append(i - 1 if i > 0 and data[i - 1] == 0 else i)
        i += 3
    nals = [data[s:e] for s, e in zip(starts, starts[1:] + [len(data)])]
    units, config = [], b""
    for nal in nals:
        kind = nal[nal.index(b"\0\0\1") + 3] & 0x1F
        if kind in (6, 7, 8):
            config += nal
        elif kind == 5:
            units.append((1, config))
            units.append((2, nal))
            config = b""
        else:
            units.append((0, nal))
    return units


def video_config(width, height, codec=CODEC_H264, rotation=None):
    msg = struct.pack(">BIII", 1, codec, width, height)
    return msg + (struct.pack(">H", rotation) if rotation is not None else b"")


def access_unit(flags, pts, data):
    return struct.pack(">BBQI", 2, flags, pts, len(data)) + data


def decode_client(msg):
    """One client message as a dict."""
    if not msg:
        return {"type": "empty"}
    t = msg[0]
    if t == 0x11:
        sent_at = struct.unpack(">d", msg[1:9])[0] if len(msg) >= 9 else None
        last_pts = struct.unpack(">Q", msg[9:17])[0] if len(msg) >= 17 else None
        return {"type": "ping", "sent_at": sent_at, "last_pts": last_pts}
    if t == 0x12 and len(msg) >= 2:
        sub = msg[1]
        if sub == 1:
            return {"type": "ime_commit", "text": msg[2:].decode("utf-8", "replace")}
        if sub == 2:
            return {"type": "ime_composition", "text": msg[2:].decode("utf-8", "replace")}
        if sub == 3 and len(msg) == 6:
            return {"type": "ime_key", "keycode": struct.unpack(">I", msg[2:6])[0]}
    if t == 0x10 and len(msg) >= 2:
        p = msg[1:]
        kind = p[0]
        if kind == 0x00 and len(p) == 14:
            action, keycode, repeat, meta = struct.unpack(">BIII", p[1:14])
            return {"type": "key", "action": action, "keycode": keycode, "repeat": repeat, "meta": meta}
        if kind == 0x01 and len(p) >= 5:
            n = struct.unpack(">I", p[1:5])[0]
            return {"type": "inject_text", "length": n, "text": p[5:5 + n].decode("utf-8", "replace")}
        if kind == 0x02 and len(p) == 32:
            (action, pointer_id, x, y, w, h, pressure, action_button, buttons) = \
                struct.unpack(">BQiiHHHII", p[1:32])
            return {"type": "touch", "action": action, "pointer_id": pointer_id, "x": x, "y": y,
                    "screen_width": w, "screen_height": h, "pressure": pressure,
                    "action_button": action_button, "buttons": buttons}
        if kind == 0x11 and len(p) == 1:
            return {"type": "request_keyframe"}
    return {"type": "unknown", "hex": msg.hex()}


class _Socket(web.WebSocketResponse):
    """A WebSocket response whose subprotocol answer the script chooses."""

    def __init__(self, subprotocol, **kwargs):
        super().__init__(protocols=("binary",), compress=False, **kwargs)
        self._answer = subprotocol

    def _handshake(self, request):
        headers, protocol, compress, notakeover = super()._handshake(request)
        if self._answer != "binary":
            headers.pop(hdrs.SEC_WEBSOCKET_PROTOCOL, None)
            if self._answer is not None:
                headers[hdrs.SEC_WEBSOCKET_PROTOCOL] = self._answer
        return headers, protocol, compress, notakeover


def setup(app, state):
    state.on_reset(seed)
    authed = _tokens.authed(state)

    @authed
    async def ticket(request, user):
        phone_id = request.match_info["id"]
        if phone_id not in state["phones"]:
            return _tokens.error(404, "not_found", "phone not found")
        s = state["stream"]
        if s["ticket_answers"]:
            answer = s["ticket_answers"].pop(0)
            if answer is not None:
                return web.json_response(answer.get("json", {}), status=answer.get("status", 200))
        token = f"{s['token_prefix']}{len(s['tickets']) + 1}"
        s["tickets"].append(token)
        body = {"token": token, "expires_at": "2030-01-01T00:00:00Z", "stream_webtransport_url": None}
        base = s["base_url"]
        if base is None:
            base = f"{request.scheme}://{request.host}"
        if base != "":
            body["stream_base_url"] = base
        return web.json_response(body)

    async def stream(request):
        s = state["stream"]
        token = request.query.get("token", "")
        if token not in s["tickets"]:
            return _tokens.error(401, "invalid_token", f"stream token {token} is not valid")
        script = s["scripts"].pop(0) if s["scripts"] else s["default_script"]
        if isinstance(script, list):
            script = {"steps": script}
        handshake = script.get("handshake", {})
        if handshake.get("delay"):
            await asyncio.sleep(handshake["delay"])
        record = {"phone": request.match_info["id"], "query": list(request.query.items()),
                  "headers": [(k, v) for k, v in request.headers.items()], "frames": [],
                  "ended": None}
        s["connections"].append(record)
        ws = _Socket(handshake.get("subprotocol", "binary"), autoping=True)
        await ws.prepare(request)
        # Messages go out as they are sent, as a stream server's do.
        sock = request.transport.get_extra_info("socket") if request.transport else None
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        started = time.monotonic()
        frames_seen = asyncio.Event()

        async def read():
            async for msg in ws:
                if msg.type == WSMsgType.BINARY:
                    frame = decode_client(msg.data)
                    frame["at"] = round(time.monotonic() - started, 4)
                    record["frames"].append(frame)
                    frames_seen.set()
                    if frame["type"] == "ping" and msg.data[1:9]:
                        await ws.send_bytes(b"\x03" + msg.data[1:9])
            if record["ended"] is None:
                record["ended"] = "client close" if ws.close_code is not None else "ended"
            frames_seen.set()

        reader = asyncio.ensure_future(read())
        try:
            await play(ws, script.get("steps", []), record, frames_seen, reader)
            if not ws.closed and not reader.done():
                await reader
        except ConnectionResetError:  # the client went while the script was sending
            if record["ended"] is None:
                record["ended"] = "client close" if ws.close_code is not None else "ended"
        except asyncio.CancelledError:
            if record["ended"] is None:
                record["ended"] = "ended"
            raise
        finally:
            if not reader.done():
                reader.cancel()
        return ws

    async def play(ws, steps, record, frames_seen, reader):
        pts = 0
        for step in steps:
            if ws.closed or reader.done():
                return
            if "config" in step:
                c = step["config"]
                if isinstance(c, list):
                    c = {"width": c[0], "height": c[1]}
                codec = c.get("codec", "h264")
                codec = CODEC_H264 if codec == "h264" else int(codec)
                await ws.send_bytes(video_config(c["width"], c["height"], codec, c.get("rotation")))
            elif "play" in step:
                units = access_units(step["play"])
                start = step.get("start", 0)
                if start:
                    units = [u for u in units if u[0] != 1][start:]
                pictures = 0
                limit = step.get("frames")
                pts = step.get("pts", pts)
                for flags, data in units:
                    if flags != 1:
                        if limit is not None and pictures >= limit:
                            break
                        pictures += 1
                    await ws.send_bytes(access_unit(flags, pts, data))
                    if flags != 1:
                        pts += 33
                        if step.get("interval"):
                            await asyncio.sleep(step["interval"])
            elif "unit" in step:
                u = step["unit"]
                await ws.send_bytes(access_unit(u.get("flags", 0), u.get("pts", 0),
                                                base64.b64decode(u["data_b64"])))
            elif "raw_b64" in step:
                await ws.send_bytes(base64.b64decode(step["raw_b64"]))
            elif "text" in step:
                await ws.send_str(step["text"])
            elif "ws_ping" in step:
                await ws.ping()
            elif "ime" in step:
                await ws.send_bytes(struct.pack(">B?II", 5, bool(step["ime"]), 7, 9))
            elif "wake" in step:
                await ws.send_bytes(struct.pack(">B?", 8, bool(step["wake"])))
            elif "summaries" in step:
                await ws.send_bytes(b"\x07" + step["summaries"].encode())
            elif "sleep" in step:
                await asyncio.sleep(step["sleep"])
            elif "wait_for" in step:
                w = step["wait_for"]
                deadline = time.monotonic() + w.get("timeout", 10)

                def count():
                    return sum(1 for f in record["frames"] if f["type"] == w.get("type", f["type"]))
                while count() < w.get("count", 1) and not reader.done():
                    frames_seen.clear()
                    remaining = deadline - time.monotonic()
                    if remaining <= 0:
                        break
                    try:
                        await asyncio.wait_for(frames_seen.wait(), remaining)
                    except asyncio.TimeoutError:
                        break
            elif "close" in step:
                c = step["close"] or {}
                record["ended"] = "server close"
                await ws.close(code=c.get("code", 1000), message=c.get("reason", "").encode())
                return
            elif "drop" in step:
                record["ended"] = "dropped"
                ws._req.transport.abort()
                return
            elif "hold" in step:
                if step["hold"] is None:
                    await reader
                else:
                    try:
                        await asyncio.wait_for(asyncio.shield(reader), step["hold"])
                    except asyncio.TimeoutError:
                        pass

    app.router.add_post("/phones/{id}/stream-ticket", ticket)
    app.router.add_get("/phones/{id}/stream", stream)
