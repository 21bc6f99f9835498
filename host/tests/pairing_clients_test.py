#!/usr/bin/env python3
"""The discovery and pairing routes against clients this project did not write.

Runs the same checks once with curl and once with python's ssl module, each against a
fresh server (the pair limiter counts per address), with client certificates made by the
openssl command. Usage: pairing_clients_test.py <path of qv_host_pairing_tool>
"""

import hashlib
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

DECISION_LIMIT_MS = 3000
TOOL_START_LIMIT_S = 60

INFO = "/kavrel/quorvane/info"
HELLO = "/kavrel/quorvane/hello"
PAIR = "/kavrel/quorvane/pair"

failures = []


PAIR_REFILL_S = 6  # the pairing limit: 10 per 60 s, one token back every 6 s


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def make_identity(folder, name):
    cert = os.path.join(folder, name + ".crt")
    key = os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=" + name],
                   check=True, capture_output=True)
    der = subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER"], check=True,
                         capture_output=True).stdout
    return {"cert": cert, "key": key, "fingerprint": hashlib.sha1(der).hexdigest()}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, tool, port):
        self.process = subprocess.Popen([tool, str(port), str(DECISION_LIMIT_MS)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if not line or line[0] != "READY":
            raise RuntimeError("server did not start: %r" % line)
        self.port, self.fingerprint, self.preferences = int(line[1]), line[2], line[3]

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


# --- the two clients: (status, headers dict, body bytes) ------------------------------

def curl_request(port, method, path, body=None, identity=None):
    with tempfile.NamedTemporaryFile() as out, tempfile.NamedTemporaryFile() as head:
        command = ["curl", "-sk", "--max-time", "20", "-o", out.name, "-D", head.name,
                   "-w", "%{http_code}"]
        if method == "HEAD":
            command.append("-I")
        else:
            command += ["-X", method]
        if identity:
            command += ["--cert", identity["cert"], "--key", identity["key"]]
        if body is not None:
            command += ["-H", "content-type: application/json", "--data-binary", body]
        url = "https://127.0.0.1:%d%s" % (port, path)
        command.append(url)
        if method == "HEAD":
            # Twice over one connection: a body sent after the head would break the second.
            command += ["-o", out.name, url]
            codes = subprocess.run(command, capture_output=True, text=True).stdout
            return int(codes[:3] or 0), {}, b"" if codes == "200200" else codes.encode()
        status = subprocess.run(command, capture_output=True, text=True).stdout
        headers = {}
        for line in open(head.name, encoding="latin-1").read().splitlines()[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                headers[k.strip().lower()] = v.strip()
        return int(status or 0), headers, open(out.name, "rb").read()


def python_request(port, method, path, body=None, identity=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    if identity:
        context.load_cert_chain(identity["cert"], identity["key"])
    data = (body or "").encode()
    request = ("%s %s HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\n"
               "content-length: %d\r\ncontent-type: application/json\r\n\r\n"
               % (method, path, len(data))).encode() + data
    with socket.create_connection(("127.0.0.1", port), timeout=20) as raw:
        with context.wrap_socket(raw) as tls:
            tls.sendall(request)
            received = b""
            while True:
                piece = tls.recv(65536)
                if not piece:
                    break
                received += piece
    head, _, rest = received.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        k, v = line.split(":", 1)
        headers[k.strip().lower()] = v.strip()
    # Everything after the head, as sent: HEAD must have nothing here.
    return status, headers, rest


def message(body):
    return json.loads(body).get("message")


def register(identity, fingerprint=None, alias="Laptop", port=5000):
    return {"alias": alias, "deviceModel": "Linux", "deviceType": "linux",
            "fingerprint": fingerprint or identity["fingerprint"], "port": port,
            "version": "L10"}


def pair_body(identity, alias="Laptop"):
    return json.dumps({"info": register(identity, alias=alias), "pairId": "issued-to-host"})


def run_checks(name, request, tool, peer, other):
    server = Server(tool, free_port())
    port = server.port
    label = lambda what: "%s: %s" % (name, what)
    try:
        status, headers, body = request(port, "GET", INFO)
        check(status == 200, label("info 200"))
        dto = json.loads(body)
        check(dto == {"alias": "Host", "deviceModel": "Windows", "deviceType": "windows",
                      "fingerprint": server.fingerprint, "port": port, "version": "L10"},
              label("info body is the host RegisterDto: %r" % dto))
        check(headers.get("content-type", "").startswith("application/json"),
              label("info content type"))

        status, _, body = request(port, "GET", INFO + "?deviceId=" + server.fingerprint)
        check(status == 412 and message(body) == "Self-discovered", label("own fingerprint 412"))

        status, headers, body = request(port, "HEAD", INFO)
        check(status == 200 and body == b"", label("HEAD of info has no body (%r)" % body[:40]))

        status, _, body = request(port, "GET", "/kavrel/quorvane/missing")
        check(status == 404 and body == b"Route not found", label("unknown route 404"))

        hello = json.dumps(register(peer, fingerprint=other["fingerprint"]))
        status, _, body = request(port, "POST", HELLO, hello, peer)
        check(status == 405 and message(body) == "Not allowed",
              label("hello with a fingerprint that is not the presented certificate's: 405"))
        status, _, body = request(port, "POST", HELLO, json.dumps(register(peer)), peer)
        check(status == 200 and json.loads(body)["fingerprint"] == server.fingerprint,
              label("hello with the presented certificate: 200"))

        first_pair = time.monotonic()
        status, _, body = request(port, "POST", PAIR, pair_body(peer), None)
        check(status == 403 and message(body) == "Pairing request declined",
              label("pair without a certificate: 403"))
        pairs = 1

        status, _, body = request(port, "POST", PAIR, pair_body(peer), peer)
        pairs += 1
        check(status == 200, label("approved pair 200 (%d %r)" % (status, body)))
        if status == 200:
            reply = json.loads(body)
            check(reply["info"]["fingerprint"] == server.fingerprint, label("PairDto info"))
            stored = json.load(open(server.preferences))["values"]["devices"]["stringList"]
            devices = [json.loads(text) for text in stored]
            check([d["fingerprint"] for d in devices] == [peer["fingerprint"]],
                  label("device stored under devices"))
            check(devices[0]["id"] == reply["pairId"], label("reply carries the stored id"))

        held = {}
        waiter = threading.Thread(target=lambda: held.update(
            reply=request(port, "POST", PAIR, pair_body(other, "Tablet"), other)))
        waiter.start()
        time.sleep(0.7)
        pairs += 1
        status, _, body = request(port, "POST", PAIR, pair_body(other, "Tablet"), other)
        pairs += 1
        check(status == 429 and message(body) == "Blocked by another session",
              label("same fingerprint while pending: 429"))
        status, _, body = request(port, "POST", PAIR, pair_body(peer), peer)
        pairs += 1
        check(status == 409 and message(body) == "Blocked by another session",
              label("another device while pending: 409"))
        waiter.join()
        check(held["reply"][0] == 403, label("held request declined at the limit"))

        while pairs < 10:
            status, _, _ = request(port, "POST", PAIR, pair_body(peer), None)
            check(status != 429, label("pair request %d of 10 is not limited" % (pairs + 1)))
            pairs += 1
        # Ten a minute, refilled one every 6 s: on a slow machine the requests so far may have
        # earned tokens back, and the limit then shows that many requests later.
        earned = int((time.monotonic() - first_pair) / PAIR_REFILL_S)
        for _ in range(earned + 1):
            status, _, body = request(port, "POST", PAIR, pair_body(peer), peer)
            if status == 429:
                break
        check(status == 429 and message(body) == "Too many requests",
              label("pair requests past ten a minute: 429 (got %d %r)" % (status, body[:80])))

        second = subprocess.run([tool, str(port), str(DECISION_LIMIT_MS)], input="",
                                capture_output=True, text=True, timeout=TOOL_START_LIMIT_S)
        check(second.returncode == 2 and "START FAILED" in second.stdout and
              "in use" in second.stdout.lower(),
              label("a second server on the same port fails with the bind error: %r"
                    % second.stdout))
    finally:
        server.stop()


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        peer = make_identity(folder, "peer")
        other = make_identity(folder, "other")
        run_checks("curl", curl_request, tool, peer, other)
        run_checks("python ssl", python_request, tool, peer, other)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
