#!/usr/bin/env python3
"""The service double checks itself: its default exchanges as a client that sends exactly what
the screen sends, its byte-for-byte checks, its gateway handshake and framing, the presence it
relays between gateway connections, and the match it plays with two screens."""

import base64
import http.client
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DOUBLE = os.path.join(HERE, "service_double.py")

PAIR_BODY = ('{"platform": "linux", "tier": "hi", "name": "den-pc", "width": 1280, '
             '"height": 720}')
HELLO = ('{"engine": 7, "release": 5, "schema": "6db3f8ca8f41fda1", '
         '"kinds": ["0a1b2c3d", "4e5f6071"], "tier": "hi"}')
# RFC 6455's own example of a key and the accept value that answers it.
SAMPLE_KEY = "dGhlIHNhbXBsZSBub25jZQ=="
SAMPLE_ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="


def make_certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    return cert, key


class ServiceDoubleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.cert, key = make_certificate(cls.folder.name)
        cls.process = subprocess.Popen([sys.executable, DOUBLE, "--tls", cls.cert, key],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ports = json.loads(cls.process.stdout.readline())
        cls.http, cls.https = ports["http"], ports["https"]

    @classmethod
    def tearDownClass(cls):
        cls.process.stdin.close()
        cls.process.wait(timeout=10)
        cls.process.stdout.close()
        cls.folder.cleanup()

    def setUp(self):
        self.command({"do": "reset"})

    def command(self, command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def call(self, method, path, headers, body=b"", port=None, connection=None):
        """A request with exactly these headers, in this order, after Host."""
        connection = connection or http.client.HTTPConnection("127.0.0.1", port or self.http,
                                                              timeout=10)
        connection.putrequest(method, path, skip_accept_encoding=True)
        for name, value in [("User-Agent", "Zoket-desktop")] + headers:
            connection.putheader(name, value)
        if body or method == "POST":
            connection.putheader("Content-Length", str(len(body)))
        connection.endheaders(body)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, data

    def post(self, path, body, token=None, typed=True):
        headers = [("Accept", "application/json")]
        if path.endswith("/ticket/"):
            headers += [("Authorization", "Screen " + token)] if token else []
            headers += [("Content-Type", "application/json")] if body else []
        else:
            headers += [("Content-Type", "application/json")] if typed else []
            headers += [("Authorization", "Screen " + token)] if token else []
        status, data = self.call("POST", path, headers, body.encode())
        return status, json.loads(data)

    def get_me(self, token):
        status, data = self.call("GET", "/api/screens/me/",
                                 [("Accept", "application/json"),
                                  ("Authorization", "Screen " + token)])
        return status, json.loads(data)

    def mismatches(self):
        return self.command({"do": "log"})["mismatches"]

    def test_default_exchanges_follow_the_grant_and_raise_no_mismatch(self):
        status, pair = self.post("/api/screens/pair/", PAIR_BODY)
        self.assertEqual(status, 201)
        device = "http://127.0.0.1:%d/device" % self.http
        self.assertEqual(pair, {"device_code": "D1", "user_code": "ABCD-EFGH",
                                "verification_uri": device,
                                "verification_uri_complete": device + "?code=ABCD-EFGH",
                                "interval": 1, "expires_in": 600})

        token_body = '{"device_code": "D1"}'
        self.assertEqual(self.post("/api/screens/pair/token/", token_body),
                         (400, {"error": "authorization_pending"}))
        status, page = self.call("GET", "/device?code=ABCD-EFGH", [])
        self.assertEqual(status, 200)
        status, token = self.post("/api/screens/pair/token/", token_body)
        self.assertEqual(status, 200)
        self.assertEqual((token["access_token"], token["name"], token["space"]["name"]),
                         ("T1", "Den", "Home"))
        self.assertEqual(self.post("/api/screens/pair/token/", token_body),
                         (400, {"error": "invalid_grant"}))

        status, me = self.get_me("T1")
        self.assertEqual((status, me["owner"]["name"]), (200, "Ada"))

        self.command({"do": "set", "clock": 1000})
        for n in (1, 2):
            status, ticket = self.post("/api/screens/me/ticket/", HELLO, token="T1")
            self.assertEqual(status, 200)
            self.assertEqual(ticket, {"ticket": "K%d" % n, "now": 1000,
                                      "gateway": "ws://127.0.0.1:%d/gw" % self.http})

        status, flick = self.post("/api/screens/me/browse/", '{"flick": 1}', token="T1")
        self.assertEqual((status, flick), (200, {"title": "Next", "at": 3, "of": 7}))
        self.assertEqual(self.post("/api/screens/me/browse/", '{"path": "/start"}',
                                   token="T1")[0], 200)

        self.command({"do": "revoke"})
        self.assertEqual(self.get_me("T1")[0], 401)
        self.assertEqual(self.post("/api/screens/me/ticket/", HELLO, token="T1")[0], 401)
        self.assertEqual(self.mismatches(), [])

    def test_a_turned_down_code_answers_access_denied(self):
        self.post("/api/screens/pair/", PAIR_BODY)
        self.assertEqual(self.call("GET", "/device?code=ABCD-EFGH&deny=1", [])[0], 200)
        self.assertEqual(self.post("/api/screens/pair/token/", '{"device_code": "D1"}'),
                         (400, {"error": "access_denied"}))

    def test_the_tls_port_serves_the_same_routes(self):
        context = ssl.create_default_context(cafile=self.cert)
        connection = http.client.HTTPSConnection("127.0.0.1", self.https, context=context,
                                                 timeout=10)
        status, data = self.call("POST", "/api/screens/me/ticket/",
                                 [("Accept", "application/json"),
                                  ("Authorization", "Screen T1"),
                                  ("Content-Type", "application/json")],
                                 HELLO.encode(), connection=connection)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(data)["gateway"], "wss://127.0.0.1:%d/gw" % self.https)

    def test_flags_requests_that_differ_from_what_the_screen_sends(self):
        cases = [
            ("a reordered pair body", "/api/screens/pair/",
             '{"tier": "hi", "platform": "linux", "name": "den-pc", "width": 1280, '
             '"height": 720}', None, True),
            ("a pair body without spaces", "/api/screens/pair/",
             '{"platform":"linux","tier":"hi","name":"den-pc","width":1280,"height":720}',
             None, True),
            ("a name quoted with an escaped slash", "/api/screens/pair/",
             PAIR_BODY.replace('"den-pc"', '"den\\/pc"'), None, True),
            ("a token body without its Content-Type", "/api/screens/pair/token/",
             '{"device_code": "D1"}', None, False),
            ("a ticket with a hello of another engine", "/api/screens/me/ticket/",
             HELLO.replace('"engine": 7', '"engine": 8'), "T1", True),
        ]
        for name, path, body, token, typed in cases:
            with self.subTest(name):
                self.command({"do": "reset"})
                self.post(path, body, token=token, typed=typed)
                self.assertNotEqual(self.mismatches(), [], name)

    def test_scripted_answers_come_first_then_the_defaults(self):
        self.command({"do": "script", "route": "/api/screens/me/",
                      "answers": [{"status": 503, "body": "busy", "times": 2}]})
        statuses = []
        for _ in range(3):
            status, _ = self.call("GET", "/api/screens/me/", [("Accept", "application/json"),
                                                               ("Authorization", "Screen T1")])
            statuses.append(status)
        self.assertEqual(statuses, [503, 503, 200])

    def test_wait_answers_when_the_request_came_or_when_its_time_is_up(self):
        self.call("GET", "/elsewhere", [])
        self.assertTrue(self.command({"do": "wait", "path": "/elsewhere", "timeout": 5})["ok"])
        self.assertFalse(self.command({"do": "wait", "path": "/elsewhere", "count": 2,
                                       "timeout": 0.2})["ok"])

    # The gateway ----------------------------------------------------------------------

    def upgrade(self, authorization):
        connection = socket.create_connection(("127.0.0.1", self.http), timeout=10)
        head = ("GET /gw HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                % SAMPLE_KEY)
        if authorization:
            head += "Authorization: %s\r\n" % authorization
        connection.sendall((head + "\r\n").encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            piece = connection.recv(1)  # a byte at a time: the first frames may follow at once
            if not piece:
                break
            answer += piece
        return connection, answer.decode("latin-1")

    def status_line(self, authorization):
        connection, answer = self.upgrade(authorization)
        connection.close()
        return answer.split("\r\n")[0]

    def ticket(self):
        return self.post("/api/screens/me/ticket/", HELLO, token="T1")[1]["ticket"]

    def frame(self, opcode, payload, masked=True):
        head = bytes([0x80 | opcode, (0x80 if masked else 0) | len(payload)])
        if not masked:
            return head + payload
        mask = b"\x01\x02\x03\x04"
        return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))

    def test_the_gateway_takes_only_the_newest_unused_ticket(self):
        self.assertEqual(self.status_line(None), "HTTP/1.1 403 Forbidden")
        older = self.ticket()
        newest = self.ticket()
        self.assertEqual(self.status_line("Bearer " + older), "HTTP/1.1 403 Forbidden")
        connection, answer = self.upgrade("Bearer " + newest)
        self.assertTrue(answer.startswith("HTTP/1.1 101 "), answer)
        self.assertIn("\r\nSec-WebSocket-Accept: %s\r\n" % SAMPLE_ACCEPT, answer)
        connection.close()
        self.assertEqual(self.status_line("Bearer " + newest), "HTTP/1.1 403 Forbidden")

    def test_the_gateway_answers_pings_and_logs_messages_by_magic(self):
        connection, _ = self.upgrade("Bearer " + self.ticket())
        connection.sendall(self.frame(9, b"hi"))
        self.assertEqual(connection.recv(4), b"\x8a\x02hi")
        connection.sendall(self.frame(2, b"VKA1\x07\x00\x00\x00"))
        message = self.command({"do": "wait", "for": "message", "magic": "VKA1"})
        self.assertTrue(message["ok"])
        self.assertEqual(message["entries"][0]["hex"], "564b413107000000")
        self.assertEqual(self.command({"do": "gw", "binary": "564b5731"}), {"ok": True})
        self.assertEqual(connection.recv(6), b"\x82\x04VKW1")
        connection.close()
        self.assertEqual(self.mismatches(), [])

    def receive(self, connection, size):
        data = b""
        while len(data) < size:
            piece = connection.recv(size - len(data))
            if not piece:
                break
            data += piece
        return data

    def test_gateway_actions_put_their_frames_on_the_wire(self):
        cases = [
            ({"binary": "0102", "fragments": 2}, bytes.fromhex("020101" "800102")),
            ({"text": "hi"}, bytes.fromhex("81026869")),
            ({"size": 6, "magic": "VKW1"}, bytes.fromhex("8206564b57310000")),
            ({"size": 200}, bytes.fromhex("827e00c8") + bytes(200)),
            ({"ping": "aa"}, bytes.fromhex("8901aa")),
            ({"close": 1001}, bytes.fromhex("880203e9")),
        ]
        connection, _ = self.upgrade("Bearer " + self.ticket())
        for action, frames in cases:
            with self.subTest(action):
                self.assertEqual(self.command(dict(action, do="gw")), {"ok": True})
                self.assertEqual(self.receive(connection, len(frames)), frames)
        connection.close()

    def test_the_gateway_misbehaves_as_set(self):
        self.command({"do": "gateway", "refuse": 503})
        self.ticket()
        self.assertEqual(self.status_line("Bearer K1"), "HTTP/1.1 503 Service Unavailable")

        self.command({"do": "gateway", "refuse": None, "closeAfterUpgrade": True})
        connection, answer = self.upgrade("Bearer " + self.ticket())
        self.assertTrue(answer.startswith("HTTP/1.1 101 "), answer)
        self.assertEqual(connection.recv(16), b"")
        connection.close()

        self.command({"do": "gateway", "closeAfterUpgrade": False, "ignorePings": True})
        connection, _ = self.upgrade("Bearer " + self.ticket())
        connection.sendall(self.frame(9, b"hi"))
        self.assertTrue(self.command({"do": "wait", "for": "ping"})["ok"])
        self.command({"do": "gw", "text": "next"})
        self.assertEqual(self.receive(connection, 6), b"\x81\x04next")
        connection.close()

    def test_an_unmasked_client_frame_is_flagged(self):
        connection, _ = self.upgrade("Bearer " + self.ticket())
        connection.sendall(self.frame(2, b"VKE1", masked=False))
        closing = connection.recv(4)
        self.assertEqual(closing[:2], b"\x88\x02")
        self.assertEqual(struct.unpack(">H", closing[2:4])[0], 1002)
        connection.close()
        self.assertTrue(any("unmasked" in m for m in self.mismatches()))

    # The presence relay ---------------------------------------------------------------

    def read_message(self, connection):
        """One whole unmasked message from the double: (opcode, payload)."""
        b0, b1 = self.receive(connection, 2)
        size = b1 & 0x7F
        if size == 126:
            size = struct.unpack(">H", self.receive(connection, 2))[0]
        elif size == 127:
            size = struct.unpack(">Q", self.receive(connection, 8))[0]
        return b0 & 0x0F, self.receive(connection, size)

    def binary(self, connection):
        opcode, payload = self.read_message(connection)
        self.assertEqual(opcode, 2)
        return payload

    def test_presence_goes_between_gateway_connections(self):
        self.command({"do": "gateway", "open": True, "presence": True})
        first, _ = self.upgrade(None)
        self.assertEqual(self.binary(first), b"VRW1" + struct.pack("<I", 1))
        second, _ = self.upgrade(None)
        self.assertEqual(self.binary(second), b"VRW1" + struct.pack("<I", 2))
        self.assertEqual(self.binary(second), b"VRJ1\x01\x00\x00\x00\x07guest-1")
        self.assertEqual(self.binary(first), b"VRJ1\x02\x00\x00\x00\x07guest-2")

        # Motion 3 is running in the air; a position's flags keep only the running bit.
        own = b"VRS1" + struct.pack("<iiiHBB", 1024, -2048, 77, 0x4000, 3, 5)
        first.sendall(self.frame(2, own))
        self.assertEqual(self.binary(second), b"VRP1" + struct.pack("<HH", 1, 0) + struct.pack(
            "<IiiiHBB", 1, 1024, -2048, 77, 0x4000, 1, 5))
        self.assertEqual(self.command({"do": "wait", "for": "message", "magic": "VRS1"})[
            "entries"][0]["hex"], own.hex())

        first.sendall(self.frame(2, own[:19]))
        self.assertTrue(self.command({"do": "wait", "for": "presence"})["ok"])
        self.assertEqual(self.mismatches(), ["a presence record of 19 bytes, not 20"])
        first.sendall(self.frame(8, struct.pack(">H", 1000)))
        self.assertEqual(self.read_message(first)[0], 8)
        self.assertEqual(self.binary(second), b"VRL1" + struct.pack("<I", 1))
        first.close()
        second.close()

    def test_without_presence_the_gateway_says_nothing_first(self):
        self.command({"do": "gateway", "open": True})
        connection, _ = self.upgrade(None)
        self.command({"do": "gw", "binary": "564b5731"})
        self.assertEqual(self.binary(connection), b"VKW1")
        connection.close()

    # The match service ----------------------------------------------------------------

    def screen(self):
        connection = socket.create_connection(("127.0.0.1", self.http), timeout=10)
        connection.sendall(("GET /match HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                            "Sec-WebSocket-Version: 13\r\n\r\n" % SAMPLE_KEY).encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += connection.recv(1)
        self.assertTrue(answer.startswith(b"HTTP/1.1 101 "), answer)
        return connection

    @staticmethod
    def inputs(first, slot, pads):
        """A screen's inputs record: one entry a tick, its pads' first bytes as given."""
        return b"VMI1" + struct.pack("<iBB", first, len(pads), 1) + b"".join(
            bytes([slot, pad]) + bytes(7) for pad in pads)

    def masked(self, payload):
        head = bytearray([0x82])
        if len(payload) < 126:
            head.append(0x80 | len(payload))
        else:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        mask = b"\x01\x02\x03\x04"
        return bytes(head) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))

    def orders(self, connection, count):
        """The next `count` orders as (tick, [(slot, first pad byte), ...])."""
        out = []
        for _ in range(count):
            data = self.binary(connection)
            self.assertEqual(data[:4], b"VMT1")
            tick, n = struct.unpack("<iB", data[4:9])
            self.assertEqual(len(data), 9 + 9 * n)
            out.append((tick, [(data[9 + 9 * i], data[10 + 9 * i]) for i in range(n)]))
        return out

    def test_the_match_welcomes_two_screens_and_orders_a_tick_once_both_sent_it(self):
        self.command({"do": "match", "start": 100, "delay": 2, "time": 1700000000123, "id": 9,
                      "games": [[100, 1, 44, "arena"], [400, 0, 0, ""]]})
        screens = [self.screen(), self.screen()]
        members = b"\x01\x01\x01\x03one\x02\x02\x02\x03two"
        for number, connection in enumerate(screens, 1):
            welcome = self.binary(connection)
            self.assertEqual(welcome, b"VMW1" + struct.pack(
                "<BhiiiqBBBB", number, 60, 100, 99, 9, 1700000000123, 2, 0, 0, 2) + members)
            self.assertEqual(self.binary(connection),
                             b"VMG1" + struct.pack("<iiiB", 100, 1, 44, 5) + b"arena")
            self.assertEqual(self.binary(connection), b"VMG1" + struct.pack("<iiiB", 400, 0, 0, 0))
        third = socket.create_connection(("127.0.0.1", self.http), timeout=10)
        third.sendall(("GET /match HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                       "Sec-WebSocket-Version: 13\r\n\r\n" % SAMPLE_KEY).encode())
        self.assertTrue(third.recv(4096).startswith(b"HTTP/1.1 409 "))
        third.close()

        # The input delay's first ticks were never sampled: they order the pad last sent
        # before them, none at all here. Nothing goes out until both screens sent a tick.
        screens[0].sendall(self.masked(self.inputs(102, 1, [5, 6, 7])))
        screens[1].sendall(self.masked(self.inputs(102, 2, [9])))
        expected = [(100, [(1, 0), (2, 0)]), (101, [(1, 0), (2, 0)]), (102, [(1, 5), (2, 9)])]
        for connection in screens:
            self.assertEqual(self.orders(connection, 3), expected)
        # Inputs sent again for ticks already ordered change nothing.
        screens[1].sendall(self.masked(self.inputs(102, 2, [1, 3, 4])))
        for connection in screens:
            self.assertEqual(self.orders(connection, 2),
                             [(103, [(1, 6), (2, 3)]), (104, [(1, 7), (2, 4)])])
        report = self.command({"do": "matched"})
        self.assertEqual((report["screens"], report["confirmed"], report["latest"]),
                         (2, 104, [104, 104]))
        for connection in screens:
            connection.close()
        self.assertEqual(self.mismatches(), [])

    def seeded_orders(self, seed, ticks=60, most=12):
        """Both screens send one tick at a time; the order ticks in the order they came."""
        self.command({"do": "match", "seed": seed})
        screens = [self.screen(), self.screen()]
        for connection in screens:
            for _ in range(2):
                self.binary(connection)
        came = []
        for tick in range(1, ticks + 1):
            for slot, connection in enumerate(screens, 1):
                connection.sendall(self.masked(self.inputs(tick, slot, [tick & 255])))
            # Every tick at least `most` before the newest inputs has gone out by now.
            while not set(range(1, tick - most + 1)) <= set(came):
                came.append(self.orders(screens[1], 1)[0][0])
        report = self.command({"do": "matched"})
        for connection in screens:
            connection.close()
        return came, report

    def test_a_seed_holds_orders_back_by_up_to_12_ticks_the_same_way_each_time(self):
        came, report = self.seeded_orders(5)
        self.assertEqual(len(set(came)), len(came), "each tick once")
        self.assertNotEqual(came, sorted(came), "some orders overtook others")
        self.assertGreaterEqual(report["confirmed"], 48)
        again, _ = self.seeded_orders(5)
        self.assertEqual(again[:40], came[:40])
        other, _ = self.seeded_orders(6)
        self.assertNotEqual(other[:40], came[:40])
        unseeded, _ = self.seeded_orders(None, 20, 0)
        self.assertEqual(unseeded, list(range(1, 21)), "no seed: no hold")

    def test_hashes_that_differ_are_a_desync_sent_to_both_screens(self):
        self.command({"do": "match"})
        screens = [self.screen(), self.screen()]
        for connection in screens:
            for _ in range(2):
                self.binary(connection)
        hashed = [(10, 0x1122334455667788, 0x1122334455667788), (20, 7, 8)]
        for tick, one, two in hashed:
            screens[0].sendall(self.masked(b"VMH1" + struct.pack("<iQ", tick, one)))
            screens[1].sendall(self.masked(b"VMH1" + struct.pack("<iQ", tick, two)))
        self.assertTrue(self.command({"do": "wait", "for": "desync"})["ok"])
        desync = b"VMD1" + struct.pack("<iB", 20, 2) + struct.pack("<BQBQ", 1, 7, 2, 8)
        for connection in screens:
            self.assertEqual(self.binary(connection), desync)
        report = self.command({"do": "matched"})
        self.assertEqual((report["compared"], report["agreed"], report["desyncs"]), (2, 1, [20]))
        for connection in screens:
            connection.close()
        self.assertEqual(self.mismatches(), [])

    def test_match_records_not_as_a_screen_writes_them_are_mismatches(self):
        cases = [
            ("another screen's slot", self.inputs(5, 2, [1]), "screen 1 sent slot 2"),
            ("inputs a byte short", self.inputs(5, 1, [1])[:-1],
             "inputs of 1 ticks, 1 entries in 18 bytes"),
            ("nine ticks", self.inputs(5, 1, [1] * 9), "inputs of 9 ticks, 1 entries in 91 bytes"),
            ("a short hash", b"VMH1" + bytes(11), "a hash of 15 bytes"),
            ("the same tick hashed twice", b"VMH1" + struct.pack("<iQ", 3, 1),
             "tick 3 hashed twice"),
            ("a press", b"VKE1" + bytes(24), "a record 'VKE1' that no screen sends"),
        ]
        self.command({"do": "match"})
        connection = self.screen()
        connection.sendall(self.masked(b"VMH1" + struct.pack("<iQ", 3, 1)))
        for count, (name, record, mismatch) in enumerate(cases, 1):
            with self.subTest(name):
                connection.sendall(self.masked(record))
                got = self.command({"do": "wait", "for": "match-record", "count": count})
                self.assertTrue(got["ok"], name)
                self.assertEqual(got["entries"][-1]["mismatches"], [mismatch], name)
        connection.close()


if __name__ == "__main__":
    unittest.main()
