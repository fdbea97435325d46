#!/usr/bin/env python3
"""The service double checks itself: its default exchanges as a client that sends exactly what
the screen sends, its byte-for-byte checks, and its gateway handshake and framing."""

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
            piece = connection.recv(4096)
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


if __name__ == "__main__":
    unittest.main()
