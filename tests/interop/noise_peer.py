#!/usr/bin/python3
"""The other side of a secured connection, written with dissononce (an
independent Noise implementation), for the interoperability tests.

    noise_peer.py responder          listen on loopback; first line: "PORT PUBKEY"
    noise_peer.py initiator PORT KEY connect to PORT and pin the server key KEY

After the handshake the peer sends a text, a keepalive, a binary item and a
30000-byte profile card in two fragments, expects each item echoed back (and
skips keepalives), then expects {"t":"bye"}. Its last line is "OK" and the
handshake hash in hexadecimal, or "FAIL" and the reason.
"""
import logging
import socket
import struct
import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2s import Blake2sHash
from dissononce.processing.handshakepatterns.interactive.XX import XXHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState

logging.getLogger("dissononce").setLevel(logging.ERROR)


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("stream closed")
        data += chunk
    return data


def read_message(sock):
    (n,) = struct.unpack(">H", read_exact(sock, 2))
    return read_exact(sock, n)


def write_message(sock, message):
    sock.sendall(struct.pack(">H", len(message)) + bytes(message))


def handshake(sock, initiator, static):
    hs = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2sHash()), X25519DH())
    hs.initialize(XXHandshakePattern(), initiator, b"", s=static)
    result = None
    for step in range(3):
        ours = (step % 2 == 0) == initiator
        if ours:
            buf = bytearray()
            result = hs.write_message(b"", buf)
            write_message(sock, buf)
        else:
            payload = bytearray()
            result = hs.read_message(read_message(sock), payload)
            if payload:
                raise ValueError("unexpected payload")
    send, receive = result if initiator else (result[1], result[0])
    return hs, send, receive


def main():
    role = sys.argv[1]
    dh = X25519DH()
    static = dh.generate_keypair()
    if role == "responder":
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        print(listener.getsockname()[1], static.public.data.hex(), flush=True)
        listener.settimeout(20)
        sock, _ = listener.accept()
    else:
        sock = socket.create_connection(("127.0.0.1", int(sys.argv[2])), timeout=20)
    sock.settimeout(20)
    hs, send, receive = handshake(sock, role == "initiator", static)
    if role == "initiator" and hs.rs.data.hex() != sys.argv[3]:
        raise ValueError("server key differs from the pinned one")

    def send_frame(plain):
        write_message(sock, send.encrypt_with_ad(b"", bytes(plain)))

    def next_item():
        buffer = b""
        while True:
            plain = receive.decrypt_with_ad(b"", read_message(sock))
            if not plain:
                continue  # keepalive
            if plain[0] == 0xFE:
                if len(plain) != 24000:
                    raise ValueError("bad fragment")
                buffer += plain[1:]
                continue
            return buffer + plain

    card = b'{"card":{"avatar":"ani:' + b"q" * (30000 - 37) + b'"},"t":"card"}'
    assert len(card) == 30000
    items = [b'{"t":"hello","text":"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"}', b"\xff\x01\x02\x03", card]
    send_frame(items[0])
    send_frame(b"")
    send_frame(items[1])
    send_frame(b"\xfe" + card[:23999])
    send_frame(b"")
    send_frame(card[23999:])
    for expected in items:
        got = next_item()
        if got != expected:
            raise ValueError("echo differs: %r" % got[:60])
    bye = next_item()
    if bye != b'{"t":"bye"}':
        raise ValueError("no bye: %r" % bye[:60])
    print("OK", hs.symmetricstate.get_handshake_hash().hex(), flush=True)


try:
    main()
except Exception as error:  # the test reads the reason
    print("FAIL", type(error).__name__, error, flush=True)
    sys.exit(1)
