#!/usr/bin/env python3
"""A stand-in for the Zoket service on loopback, for tests of the screen's online link.

It serves the service's HTTP API (pairing, token, account, ticket, browse, and the page a
person's browser opens to approve a code) and the gateway WebSocket, checks every request the
screen makes byte for byte against what the screen must send, and misbehaves on request.

Usage: service_double.py [--tls CERT KEY]

It binds 127.0.0.1 only: a plain port and, with --tls, a TLS port serving the same routes. Its
first output line is {"http": P, "https": Q} (Q is null without --tls). Then it reads one JSON
command a line on standard input and answers each with one JSON line on standard output. It
ends when its standard input closes or on SIGTERM.

Commands (each an object with "do"):
  script   {"route": PATH, "answers": [ANSWER, ...]}: the next answers of that path, in order,
           in place of its default behaviour. PATH is the path without the query.
  approve, deny, revoke: as the person (approve or turn down the code) or the service (revoke
           the token) would.
  set      any of {"token": T, "userCode": U, "deviceCode": D, "clock": SECONDS or null}.
  gateway  {"refuse": STATUS or null, "closeAfterUpgrade": bool, "ignorePings": bool,
           "open": bool (accept any ticket), "badAccept": bool (101 with a wrong key),
           "presence": bool (relay presence between gateway connections)}: how the next
           upgrades are met.
  gw       acts on the newest gateway connection: {"binary": HEX} or {"text": STRING}, with
           "fragments": N to split it; {"size": N, "magic": M} for a binary message of exactly N
           bytes beginning with M ("count": C sends C of them); {"ping": HEX}; {"close": CODE}; {"reset": true} (linger 0);
           {"end": true} (a plain close).
  wait     {"for": KIND, "path": P, "magic": M, "count": N, "timeout": S}: answers once the log
           holds N entries of that kind (request, upgrade, message, ping, pong, close, frame, end),
           matching the path or magic when given, or after S seconds (30 unless given; a
           loaded machine may be slow to send) with "ok" false.
  match    {"seed": S or null, "most": M, "start": T, "delay": D, "time": MS, "id": I,
           "games": [[START, NUMBER, SEED, NAME], ...]}: forgets the match and sets the next
           one (below); the defaults are no seed, 12, 1, 4, 0, 1 and one game [T, 1, I, ""].
  matched  the match so far: {"screens", "released", "confirmed", "latest", "compared",
           "agreed", "desyncs": [TICK, ...]}.
  log      every entry so far, and every mismatch.
  reset    forgets scripts, log, state and the match, and ends gateway and match connections.

The match service (WebSocket path /match, no ticket asked): the first two connections are
screens 1 and 2 of one match, playing slots 1 and 2. Each is welcomed ("VMW1", tick now the
start tick - 1) and told the games ("VMG1"). A tick's order ("VMT1") goes to both screens once
both have sent inputs ("VMI1") for it and for the ticks it is held back by: with a seed, each
tick in turn draws a hold of 0 to "most" ticks, so orders go out late and out of tick order in
the same way on every run. A screen's pad for a tick it sent nothing for (the input delay's
first ticks) is its last earlier one, or none. The screens' hashes ("VMH1") are compared a tick
at a time; when they differ both screens are sent a desync ("VMD1") and the log gets a
"desync" entry. Records that are not as a screen writes them are logged as mismatches.

The presence relay (gateway connections upgraded while "presence" is set): each gets "VRW1"
with its own id (1, 2, ... from the reset), a "VRJ1" for each other one there, and each other
one a "VRJ1" for it; a "VRS1" it sends goes to the others as a one-record "VRP1", and when it
ends the others get "VRL1".

An ANSWER may hold: "status", "body" (text), "size" (a body of that many bytes), "headers"
([[name, value], ...]), "length" (false: no Content-Length, the body ends with the connection),
"truncate" (announce the whole body, send this many bytes, close), "delay" (seconds before
answering), "drip" ("head", "body" or "all": one byte every "every" seconds, 0.5 by default),
"hang" (never answer; with "truncate", say nothing more after the bytes sent), "close" (close without answering), "reset" (close with linger 0), and
"times" (how many requests it answers; 1 by default).
"""

import argparse
import base64
import hashlib
import json
import random
import re
import select
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import traceback
import urllib.parse

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
USER_AGENT = "Zoket-desktop"
MAX_HEAD = 65536

PAIR = "/api/screens/pair/"
TOKEN = "/api/screens/pair/token/"
ME = "/api/screens/me/"
TICKET = "/api/screens/me/ticket/"
BROWSE = "/api/screens/me/browse/"
DEVICE = "/device"
GATEWAY = "/gw"
MATCH = "/match"

# A JSON string exactly as the screen's quoting writes it.
QUOTED = r'"(?:[^"\\\x00-\x1f]|\\[tnr"\\]|\\u00[01][0-9a-f])*"'
PAIR_BODY = re.compile(
    r'\{"platform": (?P<platform>"[a-z]+"), "tier": (?P<tier>"[a-z]*"), '
    r'"name": (?P<name>' + QUOTED + r'), "width": (?P<width>-?[0-9]+), '
    r'"height": (?P<height>-?[0-9]+)(?:, "brand": (?P<brand>' + QUOTED + r'))?\}\Z')
TOKEN_BODY = re.compile(r'\{"device_code": (?P<code>' + QUOTED + r')\}\Z')
BROWSE_BODY = re.compile(r'\{"path": ' + QUOTED + r'\}\Z|\{"flick": -?1\}\Z')
HELLO_BODY = re.compile(
    r'\{"engine": 7, "release": 5, "schema": "[0-9a-f]{16}", '
    r'"kinds": \[(?:"[0-9a-f]{8}"(?:, "[0-9a-f]{8}")*)?\]'
    r'(?:, "tier": "[a-z]{0,8}")?(?:, "resume": "wall")?\}\Z')

REASONS = {101: "Switching Protocols", 200: "OK", 201: "Created", 204: "No Content",
           400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
           426: "Upgrade Required", 429: "Too Many Requests", 500: "Internal Server Error",
           502: "Bad Gateway", 503: "Service Unavailable"}


def dumps(value):
    return json.dumps(value)


def quoted_ok(literal):
    """The literal decodes, and quoting its text again gives the same bytes."""
    try:
        text = json.loads(literal)
    except ValueError:
        return False
    out = ['"']
    for ch in text:
        code = ord(ch)
        if ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif code < 32:
            out.append("\\u%04x" % code)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out) == literal


class Closed(Exception):
    """The peer went away."""


def recv_exact(conn, size):
    data = bytearray()
    while len(data) < size:
        piece = conn.recv(size - len(data))
        if not piece:
            raise Closed()
        data += piece
    return bytes(data)


def read_request(conn):
    """One request as (head lines, body bytes), or None when the peer sent nothing usable."""
    head = bytearray()
    while b"\r\n\r\n" not in head:
        piece = conn.recv(4096)
        if not piece:
            return None
        head += piece
        if len(head) > MAX_HEAD:
            return None
    end = head.index(b"\r\n\r\n")
    rest = bytes(head[end + 4:])
    lines = head[:end].decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.lower() == "content-length":
            try:
                length = int(value.strip())
            except ValueError:
                length = 0
    if length > len(rest):
        rest += recv_exact(conn, length - len(rest))
    return lines, rest[:length]


def send_all(conn, data, drip=0.0):
    if drip <= 0:
        conn.sendall(data)
        return
    for i in range(len(data)):
        conn.sendall(data[i:i + 1])
        time.sleep(drip)


def hang(conn):
    """Says nothing more until the peer gives up."""
    while True:
        readable, _, _ = select.select([conn], [], [], 0.25)
        if readable and not conn.recv(4096):
            return


def reset_close(conn):
    try:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    conn.close()


class Gateway:
    """One upgraded connection: frames in and out, RFC 6455, written by hand."""

    def __init__(self, double, conn, handler=None):
        self.double = double
        self.conn = conn
        self.write_lock = threading.Lock()
        self.close_sent = False
        self.handler = handler  # takes each whole binary message in place of the log
        self.presence = 0  # this connection's presence id; 0: not in the relay

    def send_frame(self, opcode, payload, fin=True):
        head = bytearray([(0x80 if fin else 0) | opcode])
        size = len(payload)
        if size < 126:
            head.append(size)
        elif size < 65536:
            head.append(126)
            head += struct.pack(">H", size)
        else:
            head.append(127)
            head += struct.pack(">Q", size)
        with self.write_lock:
            self.conn.sendall(bytes(head) + payload)

    def send_message(self, opcode, payload, fragments=1):
        fragments = max(1, min(fragments, max(1, len(payload))))
        step = -(-len(payload) // fragments) if payload else 0
        for i in range(fragments):
            piece = payload[i * step:(i + 1) * step] if step else b""
            self.send_frame(opcode if i == 0 else 0, piece, fin=i == fragments - 1)

    def close(self, code):
        if not self.close_sent:
            self.close_sent = True
            self.send_frame(8, struct.pack(">H", code) if code else b"")

    def read_frame(self):
        b0, b1 = recv_exact(self.conn, 2)
        fin, rsv, opcode = b0 & 0x80, b0 & 0x70, b0 & 0x0F
        masked, size = b1 & 0x80, b1 & 0x7F
        if size == 126:
            size = struct.unpack(">H", recv_exact(self.conn, 2))[0]
        elif size == 127:
            size = struct.unpack(">Q", recv_exact(self.conn, 8))[0]
        key = recv_exact(self.conn, 4) if masked else b""
        payload = recv_exact(self.conn, size)
        if masked:
            payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        return bool(fin), rsv, opcode, bool(masked), payload

    def run(self):
        pieces, kind = bytearray(), None
        while True:
            fin, rsv, opcode, masked, payload = self.read_frame()
            if not masked:
                self.double.record({"kind": "frame", "opcode": opcode},
                                   ["unmasked client frame (opcode %d)" % opcode])
                self.close(1002)
                return
            if rsv:
                self.double.record({"kind": "frame", "opcode": opcode},
                                   ["reserved bits set (opcode %d)" % opcode])
            if opcode == 9:
                self.double.record({"kind": "ping", "hex": payload.hex()})
                if not self.double.gateway_mode["ignorePings"]:
                    self.send_frame(10, payload)
            elif opcode == 10:
                self.double.record({"kind": "pong", "hex": payload.hex()})
            elif opcode == 8:
                code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None
                self.double.record({"kind": "close", "code": code})
                self.close(code or 1000)
                return
            elif opcode in (1, 2, 0):
                if opcode != 0:
                    pieces, kind = bytearray(), opcode
                elif kind is None:
                    self.double.record({"kind": "frame", "opcode": 0},
                                       ["continuation without a message"])
                    continue
                pieces += payload
                if fin:
                    data = bytes(pieces)
                    if self.handler is not None and kind == 2:
                        self.handler(self, data)
                        pieces, kind = bytearray(), None
                        continue
                    self.double.record({
                        "kind": "message", "type": "text" if kind == 1 else "binary",
                        "magic": data[:4].decode("latin-1"), "hex": data.hex(), "size": len(data)})
                    if self.presence and kind == 2 and data[:4] == b"VRS1":
                        self.double.relay(self, data)
                    pieces, kind = bytearray(), None
            else:
                self.double.record({"kind": "frame", "opcode": opcode},
                                   ["unknown opcode %d" % opcode])


def end_connection(conn):
    """Closes a connection whose reader may be waiting in it, and wakes that reader."""
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        conn.close()
    except OSError:
        pass


def send_quietly(connection, message):
    """A binary message to a connection that may have gone."""
    try:
        connection.send_message(2, message)
    except OSError:
        pass


def join_record(presence):
    name = ("guest-%d" % presence).encode()
    return b"VRJ1" + struct.pack("<IB", presence, len(name)) + name


def game_record(start, number, seed, name):
    name = name.encode("utf-8")[:64]
    return b"VMG1" + struct.pack("<iiiB", start, number, seed, len(name)) + name


class Match:
    """One match of two screens: its welcome, the inputs each screen sent, the orders released
    and the hashes compared. The double's lock guards it."""

    SCREENS = 2

    def __init__(self, seed=None, most=12, start=1, delay=4, time_ms=0, match_id=1, games=None):
        self.seed, self.most, self.start, self.delay = seed, int(most), int(start), int(delay)
        self.time, self.id = int(time_ms), int(match_id)
        self.games = [tuple(g) for g in games] if games is not None else [
            (self.start, 1, self.id, "")]
        self.screens = []  # screen n is screens[n - 1]; a screen that went stays in its place
        self.gone = set()
        self.rng = random.Random(seed) if seed is not None else None
        self.holds = []  # the hold of each tick from the start tick, drawn in tick order
        self.pads = {s: {} for s in range(1, self.SCREENS + 1)}  # screen: {tick: pad bytes}
        self.latest = {s: None for s in range(1, self.SCREENS + 1)}  # the last tick with inputs
        self.released = set()
        self.low = self.start  # every tick below it was released
        self.hashes = {}  # tick: {screen: hash}
        self.compared = 0
        self.agreed = 0
        self.desyncs = []

    def welcome(self, screen):
        members = b"".join(struct.pack("<BBBB", s, s, s, len(n)) + n
                           for s, n in ((1, b"one"), (2, b"two")))
        return (b"VMW1" + struct.pack("<BhiiiqBBBB", screen, 60, self.start, self.start - 1,
                                      self.id, self.time, self.delay, 0, 0, 2) + members)

    def hold(self, tick):
        while self.rng is not None and len(self.holds) <= tick - self.start:
            self.holds.append(self.rng.randint(0, self.most))
        return self.holds[tick - self.start] if self.rng is not None else 0

    def pad(self, screen, tick):
        """The screen's pad for a tick: what it sent for it, else its last earlier one."""
        sent = self.pads[screen]
        for t in range(tick, self.start - 1, -1):
            if t in sent:
                return sent[t]
        return bytes(8)

    def take(self, screen, data):
        """One record from a screen: what is wrong with it, and a desync record to send."""
        magic = data[:4]
        if magic == b"VMI1":
            if len(data) < 10:
                return ["inputs of %d bytes" % len(data)], None
            first, ticks, entries = struct.unpack("<iBB", data[4:10])
            wrong = []
            if not 1 <= ticks <= 8 or entries > 32 or len(data) != 10 + 9 * ticks * entries:
                return ["inputs of %d ticks, %d entries in %d bytes" % (
                    ticks, entries, len(data))], None
            if first < self.start:
                wrong.append("inputs from tick %d, before the start" % first)
            at = 10
            for t in range(first, first + ticks):
                for _ in range(entries):
                    slot = data[at]
                    if slot != screen:
                        wrong.append("screen %d sent slot %d" % (screen, slot))
                    else:
                        self.pads[screen].setdefault(t, data[at + 1:at + 9])
                    at += 9
            last = first + ticks - 1
            if self.latest[screen] is None or last > self.latest[screen]:
                self.latest[screen] = last
            return wrong, None
        if magic == b"VMH1":
            if len(data) != 16:
                return ["a hash of %d bytes" % len(data)], None
            tick, value = struct.unpack("<iQ", data[4:16])
            seen = self.hashes.setdefault(tick, {})
            if screen in seen:
                return ["tick %d hashed twice" % tick], None
            seen[screen] = value
            if len(seen) < self.SCREENS:
                return [], None
            self.compared += 1
            values = [seen[s] for s in sorted(seen)]
            del self.hashes[tick]
            if all(v == values[0] for v in values):
                self.agreed += 1
                return [], None
            self.desyncs.append(tick)
            return [], (b"VMD1" + struct.pack("<iB", tick, len(values)) +
                        b"".join(struct.pack("<BQ", s, seen[s]) for s in sorted(seen)))
        return ["a record %r that no screen sends" % magic.decode("latin-1")], None

    def release(self):
        """The orders now due, in the order they go out."""
        if any(v is None for v in self.latest.values()):
            return []
        reach = min(self.latest.values())
        out = []
        for tick in range(self.low, reach + 1):
            if tick in self.released or tick + self.hold(tick) > reach:
                continue
            self.released.add(tick)
            out.append(b"VMT1" + struct.pack("<iB", tick, self.SCREENS) + b"".join(
                struct.pack("<B", s) + self.pad(s, tick) for s in range(1, self.SCREENS + 1)))
        while self.low in self.released:
            self.released.discard(self.low)
            self.low += 1
        return out

    def report(self):
        return {"ok": True, "screens": len(self.screens) - len(self.gone),
                "released": self.low - self.start + len(self.released),
                "confirmed": self.low - 1, "latest": [self.latest[s] for s in sorted(self.latest)],
                "compared": self.compared, "agreed": self.agreed, "desyncs": list(self.desyncs)}


class Double:
    def __init__(self):
        self.cond = threading.Condition()
        self.ports = {"http": None, "https": None}
        self.gateways = []
        self.reset()

    # State ------------------------------------------------------------------------------

    def reset(self):
        with self.cond:
            self.scripts = {}
            self.log = []
            self.token = "T1"
            self.revoked = False
            self.user_code = "ABCD-EFGH"
            self.device_code = "D1"
            self.grant = "pending"
            self.clock = None
            self.tickets = 0
            self.ticket = None
            self.ticket_used = True
            self.gateway_mode = {"refuse": None, "closeAfterUpgrade": False, "ignorePings": False,
                                 "open": False, "badAccept": False, "presence": False}
            self.presence_ids = 0
            gateways, self.gateways = self.gateways, []
            screens = self.match.screens if hasattr(self, "match") else []
            self.match = Match()
        for gateway in gateways:
            try:
                gateway.conn.close()
            except OSError:
                pass
        for screen in screens:
            end_connection(screen.conn)

    def record(self, entry, mismatches=()):
        with self.cond:
            entry["n"] = len(self.log) + 1
            entry["at"] = time.time()
            entry["mismatches"] = list(mismatches)
            self.log.append(entry)
            self.cond.notify_all()

    def now(self):
        return self.clock if self.clock is not None else round(time.time(), 3)

    def authorised(self, headers):
        return (not self.revoked) and headers.get("authorization") == "Screen " + self.token

    def take_script(self, path):
        with self.cond:
            answers = self.scripts.get(path)
            if not answers:
                return None
            answer = answers[0]
            answer["times"] = answer.get("times", 1) - 1
            if answer["times"] <= 0:
                answers.pop(0)
            return dict(answer)

    # Checks -----------------------------------------------------------------------------

    def check(self, path, method, version, headers, body):
        """What differs from the request the screen must send, one line a difference."""
        wrong = []
        if version != "HTTP/1.1":
            wrong.append("version %s, not HTTP/1.1" % version)
        significant = [(n, v) for n, v in headers if n.lower() not in ("host", "content-length")]
        json_head = [("User-Agent", USER_AGENT), ("Accept", "application/json")]
        typed = [("Content-Type", "application/json")]
        auth = [(n, v) for n, v in headers if n == "Authorization"]
        if path == PAIR or path == TOKEN:
            expected, verb = json_head + typed, "POST"
            pattern = PAIR_BODY if path == PAIR else TOKEN_BODY
        elif path == ME:
            expected, verb, pattern = json_head + auth[:1], "GET", None
            if body:
                wrong.append("a body on GET %s" % path)
        elif path == TICKET:
            expected, verb = json_head + auth[:1] + (typed if body else []), "POST"
            pattern = HELLO_BODY if body else None
        elif path == BROWSE:
            expected, verb, pattern = json_head + typed + auth[:1], "POST", BROWSE_BODY
        else:
            return wrong
        if method != verb:
            wrong.append("method %s, not %s" % (method, verb))
        if path in (ME, TICKET, BROWSE) and (len(auth) != 1 or not auth[0][1].startswith("Screen ")):
            wrong.append("no \"Authorization: Screen ...\" header")
        if significant != expected:
            wrong.append("headers %s, not %s" % (significant, expected))
        text = body.decode("utf-8", "replace")
        if pattern is not None:
            match = pattern.match(text)
            if not match:
                wrong.append("body %r is not as written by the screen" % text)
            else:
                for group, literal in match.groupdict().items():
                    if literal and literal.startswith('"') and not quoted_ok(literal):
                        wrong.append("%s %s is not quoted as the screen quotes" % (group, literal))
        return wrong

    # HTTP -------------------------------------------------------------------------------

    def serve(self, conn, scheme):
        try:
            conn.settimeout(30)
            request = read_request(conn)
            if request is None:
                return
            lines, body = request
            method, target, version = (lines[0].split(" ") + ["", "", ""])[:3]
            pairs = []
            for line in lines[1:]:
                name, _, value = line.partition(":")
                pairs.append((name, value.strip(" \t")))
            headers = {n.lower(): v for n, v in pairs}
            split = urllib.parse.urlsplit(target)
            path, query = split.path, urllib.parse.parse_qs(split.query)
            entry = {"kind": "request", "method": method, "target": target, "path": path,
                     "version": version, "headers": [list(p) for p in pairs],
                     "body": body.decode("utf-8", "replace"), "size": len(body),
                     "tls": scheme == "https"}
            if path in (GATEWAY, MATCH):
                self.upgrade(conn, scheme, entry, method, headers, match=path == MATCH)
                return
            self.record(entry, self.check(path, method, version, pairs, body))
            answer = self.take_script(path) or self.default(path, scheme, query, headers, body)
            self.answer(conn, answer)
        except (OSError, Closed, ssl.SSLError):
            pass
        except Exception:  # a fault of the double itself: say so, keep serving
            traceback.print_exc()
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def default(self, path, scheme, query, headers, body):
        with self.cond:
            base = "%s://127.0.0.1:%d" % (scheme, self.ports[scheme])
            if path == PAIR:
                self.grant = "pending"
                return {"status": 201, "body": dumps({
                    "device_code": self.device_code, "user_code": self.user_code,
                    "verification_uri": base + DEVICE,
                    "verification_uri_complete": base + DEVICE + "?code=" + self.user_code,
                    "interval": 1, "expires_in": 600})}
            if path == TOKEN:
                try:
                    code = json.loads(body.decode("utf-8")).get("device_code")
                except (ValueError, AttributeError):
                    return {"status": 400, "body": dumps({"error": "invalid_request"})}
                if code != self.device_code or self.grant == "used":
                    return {"status": 400, "body": dumps({"error": "invalid_grant"})}
                if self.grant == "denied":
                    return {"status": 400, "body": dumps({"error": "access_denied"})}
                if self.grant == "pending":
                    return {"status": 400, "body": dumps({"error": "authorization_pending"})}
                self.grant = "used"
                self.revoked = False
                return {"status": 200, "body": dumps({
                    "access_token": self.token, "token_type": "Bearer", "name": "Den",
                    "space": {"name": "Home"}})}
            if path in (ME, TICKET, BROWSE) and not self.authorised(headers):
                return {"status": 401, "body": dumps({"error": "invalid_token"})}
            if path == ME:
                return {"body": dumps({"owner": {"name": "Ada"}, "name": "Den",
                                       "space": {"name": "Home"}})}
            if path == TICKET:
                self.tickets += 1
                self.ticket, self.ticket_used = "K%d" % self.tickets, False
                ws = "wss" if scheme == "https" else "ws"
                return {"body": dumps({"ticket": self.ticket,
                                       "gateway": "%s://127.0.0.1:%d%s" % (
                                           ws, self.ports[scheme], GATEWAY),
                                       "now": self.now()})}
            if path == BROWSE:
                try:
                    asked = json.loads(body.decode("utf-8"))
                except ValueError:
                    asked = {}
                if isinstance(asked, dict) and "flick" in asked:
                    return {"body": dumps({"title": "Next", "at": 3, "of": 7})}
                return {"body": dumps({"shown": asked.get("path") if isinstance(asked, dict)
                                       else None})}
            if path == DEVICE:
                if query.get("code", [""])[0] != self.user_code:
                    return {"status": 404, "body": "<p>No such code</p>", "type": "text/html"}
                denied = query.get("deny", ["0"])[0] == "1"
                self.grant = "denied" if denied else "approved"
                return {"body": "<p>Turned down</p>" if denied else "<p>Added</p>",
                        "type": "text/html"}
            return {"status": 404, "body": dumps({"error": "not_found"})}

    def answer(self, conn, answer):
        if answer.get("delay"):
            time.sleep(float(answer["delay"]))
        if answer.get("close"):
            return
        if answer.get("reset"):
            reset_close(conn)
            return
        if answer.get("hang") and "truncate" not in answer:
            hang(conn)
            return
        status = int(answer.get("status", 200))
        if "size" in answer:
            body = b"x" * int(answer["size"])
        else:
            body = str(answer.get("body", "")).encode("utf-8")
        head = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status")),
                "Content-Type: " + answer.get("type", "application/json")]
        if answer.get("length", True):
            head.append("Content-Length: %d" % len(body))
        head.append("Connection: close")
        head += ["%s: %s" % (n, v) for n, v in answer.get("headers", [])]
        head_bytes = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")
        if "truncate" in answer:
            body = body[:int(answer["truncate"])]
        drip, every = answer.get("drip"), float(answer.get("every", 0.5))
        send_all(conn, head_bytes, every if drip in ("head", "all") else 0)
        send_all(conn, body, every if drip in ("body", "all") else 0)
        if answer.get("hang"):
            hang(conn)

    # Gateway ----------------------------------------------------------------------------

    def upgrade(self, conn, scheme, entry, method, headers, match=False):
        wrong = []
        if method != "GET":
            wrong.append("method %s, not GET" % method)
        if headers.get("upgrade", "").lower() != "websocket":
            wrong.append("no \"Upgrade: websocket\"")
        if "upgrade" not in headers.get("connection", "").lower():
            wrong.append("no \"Connection: Upgrade\"")
        if headers.get("sec-websocket-version") != "13":
            wrong.append("no \"Sec-WebSocket-Version: 13\"")
        key = headers.get("sec-websocket-key", "")
        try:
            if len(base64.b64decode(key, validate=True)) != 16:
                wrong.append("a key that is not 16 bytes")
        except ValueError:
            wrong.append("a key that is not base64")
        entry["kind"] = "upgrade"
        with self.cond:
            if match:
                # A match has two screens; it takes no ticket.
                refuse, good = (409 if len(self.match.screens) >= 2 else None), True
            else:
                refuse = self.gateway_mode["refuse"]
                good = self.gateway_mode["open"] or (
                    self.ticket is not None and not self.ticket_used and
                    headers.get("authorization") == "Bearer " + self.ticket)
                if good and not refuse:
                    self.ticket_used = True
        entry["accepted"] = bool(good and not refuse)
        self.record(entry, wrong)
        if refuse or not good:
            status = int(refuse or 403)
            body = dumps({"error": "refused"}).encode()
            conn.sendall(("HTTP/1.1 %d %s\r\nContent-Type: application/json\r\n"
                          "Content-Length: %d\r\nConnection: close\r\n\r\n" % (
                              status, REASONS.get(status, "Status"), len(body))).encode() + body)
            return
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        if self.gateway_mode["badAccept"] and not match:
            accept = base64.b64encode(hashlib.sha1(key.encode()).digest()).decode()
        answer = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n" % accept).encode()
        if self.gateway_mode["closeAfterUpgrade"] and not match:
            conn.sendall(answer)
            return
        conn.settimeout(None)
        if match:
            self.play_match(conn, answer)
            return
        gateway = Gateway(self, conn)
        with self.cond:
            # Ready for commands before the peer can know it is connected.
            self.gateways.append(gateway)
            relayed = self.gateway_mode["presence"]
        try:
            conn.sendall(answer)
            if relayed:
                self.arrive(gateway)
            gateway.run()
        finally:
            with self.cond:
                if gateway in self.gateways:
                    self.gateways.remove(gateway)
            if gateway.presence:
                self.depart(gateway)
            self.record({"kind": "end"})

    # Presence ---------------------------------------------------------------------------

    def present(self):
        return [g for g in self.gateways if g.presence]

    def arrive(self, gateway):
        """Welcomes a connection into the relay and tells it and the others who is there."""
        with self.cond:
            self.presence_ids += 1
            gateway.presence = self.presence_ids
            send_quietly(gateway, b"VRW1" + struct.pack("<I", gateway.presence))
            for other in self.present():
                if other is not gateway:
                    send_quietly(gateway, join_record(other.presence))
                    send_quietly(other, join_record(gateway.presence))

    def depart(self, gateway):
        with self.cond:
            for other in self.present():
                if other is not gateway:
                    send_quietly(other, b"VRL1" + struct.pack("<I", gateway.presence))

    def relay(self, gateway, data):
        """A screen's own presence ("VRS1"), as a position record for everyone else."""
        if len(data) != 20:
            self.record({"kind": "presence", "size": len(data)},
                        ["a presence record of %d bytes, not 20" % len(data)])
            return
        x, y, z, heading, motion, jumps = struct.unpack("<iiiHBB", data[4:20])
        position = (b"VRP1" + struct.pack("<HH", 1, 0) +
                    struct.pack("<IiiiHBB", gateway.presence, x, y, z, heading, motion & 1, jumps))
        with self.cond:
            for other in self.present():
                if other is not gateway:
                    send_quietly(other, position)

    # The match service ------------------------------------------------------------------

    def play_match(self, conn, answer):
        screen = Gateway(self, conn, self.match_record)
        with self.cond:
            match = self.match
            match.screens.append(screen)
            screen.number = len(match.screens)
            conn.sendall(answer)
            screen.send_message(2, match.welcome(screen.number))
            for game in match.games:
                screen.send_message(2, game_record(*game))
        self.record({"kind": "match", "screen": screen.number})
        try:
            screen.run()
        finally:
            with self.cond:
                if screen in match.screens:
                    match.gone.add(screen.number)
            self.record({"kind": "end"})

    def match_record(self, screen, data):
        with self.cond:
            match = self.match
            if screen not in match.screens:
                return
            wrong, desync = match.take(screen.number, data)
            for message in match.release():
                for peer in match.screens:
                    send_quietly(peer, message)
            if desync is not None:
                for peer in match.screens:
                    send_quietly(peer, desync)
        if wrong:
            self.record({"kind": "match-record", "screen": screen.number,
                         "magic": data[:4].decode("latin-1"), "size": len(data)}, wrong)
        if desync is not None:
            self.record({"kind": "desync", "tick": struct.unpack("<i", desync[4:8])[0],
                         "hex": desync.hex()})

    def act(self, command):
        with self.cond:
            gateway = self.gateways[-1] if self.gateways else None
        if gateway is None:
            return {"ok": False, "error": "no gateway connection"}
        fragments = int(command.get("fragments", 1))
        if "binary" in command:
            gateway.send_message(2, bytes.fromhex(command["binary"]), fragments)
        elif "text" in command:
            gateway.send_message(1, command["text"].encode("utf-8"), fragments)
        elif "size" in command:
            magic = command.get("magic", "").encode("latin-1")
            size = int(command["size"])
            message = (magic + bytes(max(0, size - len(magic))))[:size]
            for _ in range(max(1, int(command.get("count", 1)))):
                gateway.send_message(2, message, fragments)
        elif "ping" in command:
            gateway.send_frame(9, bytes.fromhex(command["ping"]))
        elif "close" in command:
            gateway.close(int(command["close"]))
        elif command.get("reset"):
            reset_close(gateway.conn)
        elif command.get("end"):
            gateway.conn.close()
        else:
            return {"ok": False, "error": "nothing to do on the gateway"}
        return {"ok": True}

    # Control ----------------------------------------------------------------------------

    def matching(self, command):
        kind = command.get("for", "request")
        found = []
        for entry in self.log:
            if entry["kind"] != kind:
                continue
            if "path" in command and entry.get("path") != command["path"]:
                continue
            if "magic" in command and entry.get("magic") != command["magic"]:
                continue
            found.append(entry)
        return found

    def wait(self, command):
        count = int(command.get("count", 1))
        deadline = time.monotonic() + min(float(command.get("timeout", 30)), 120)
        with self.cond:
            while True:
                found = self.matching(command)
                if len(found) >= count:
                    return {"ok": True, "entries": found}
                left = deadline - time.monotonic()
                if left <= 0:
                    return {"ok": False, "error": "timed out waiting for %d %s" % (
                        count, command.get("for", "request")), "entries": found}
                self.cond.wait(left)

    def control(self, command):
        do = command.get("do")
        if do == "script":
            with self.cond:
                self.scripts.setdefault(command["route"], []).extend(
                    dict(a) for a in command.get("answers", []))
        elif do == "approve":
            with self.cond:
                self.grant = "approved"
        elif do == "deny":
            with self.cond:
                self.grant = "denied"
        elif do == "revoke":
            with self.cond:
                self.revoked = True
        elif do == "set":
            with self.cond:
                if "token" in command:
                    self.token, self.revoked = str(command["token"]), False
                if "userCode" in command:
                    self.user_code = str(command["userCode"])
                if "deviceCode" in command:
                    self.device_code = str(command["deviceCode"])
                if "clock" in command:
                    self.clock = command["clock"]
        elif do == "gateway":
            with self.cond:
                for name in ("refuse", "closeAfterUpgrade", "ignorePings", "open", "badAccept",
                             "presence"):
                    if name in command:
                        self.gateway_mode[name] = command[name]
        elif do == "gw":
            return self.act(command)
        elif do == "match":
            with self.cond:
                screens, self.match = self.match.screens, Match(
                    command.get("seed"), command.get("most", 12), command.get("start", 1),
                    command.get("delay", 4), command.get("time", 0), command.get("id", 1),
                    command.get("games"))
            for screen in screens:
                end_connection(screen.conn)
        elif do == "matched":
            with self.cond:
                return self.match.report()
        elif do == "wait":
            return self.wait(command)
        elif do == "log":
            with self.cond:
                entries = list(self.log)
            return {"ok": True, "entries": entries,
                    "mismatches": [m for e in entries for m in e["mismatches"]]}
        elif do == "reset":
            self.reset()
        else:
            return {"ok": False, "error": "unknown command %r" % do}
        return {"ok": True}


def listen(double, scheme, context):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(128)
    double.ports[scheme] = server.getsockname()[1]

    def accept_loop():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            threading.Thread(target=start_one, args=(conn,), daemon=True).start()

    def start_one(conn):
        if context is not None:
            try:
                conn.settimeout(10)
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                return
        double.serve(conn, scheme)

    threading.Thread(target=accept_loop, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    double = Double()
    servers = [listen(double, "http", None)]
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        servers.append(listen(double, "https", context))

    print(dumps(double.ports), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            command = json.loads(line)
            reply = double.control(command) if isinstance(command, dict) else {
                "ok": False, "error": "not a command"}
        except (ValueError, KeyError, TypeError) as problem:
            reply = {"ok": False, "error": "bad command: %s" % problem}
        print(dumps(reply), flush=True)
    for server in servers:
        server.close()


if __name__ == "__main__":
    main()
