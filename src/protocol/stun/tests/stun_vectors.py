#!/usr/bin/env python3
"""Writes STUN test vectors with Python's own hmac, zlib and struct, independent of the C++
codec. Its output is stun_vectors.inc: python3 stun_vectors.py > stun_vectors.inc
With --fuzz-seeds DIR it writes the same messages, under the fuzz target's key, as seeds."""
import hmac, hashlib, struct, zlib, ipaddress, os, sys

COOKIE = 0x2112A442
KEY = b"probe-key-0123456789"
TID = bytes(range(1, 13))


def attr(kind, value):
    pad = (-len(value)) % 4
    return struct.pack(">HH", kind, len(value)) + value + b"\0" * pad


def header(kind, length, tid=TID):
    return struct.pack(">HHI", kind, length, COOKIE) + tid


def message(kind, parts, tid=TID):
    """parts: bytes of ready attributes, or "MI" / "FP" / ("MI", length) to compute here."""
    body = b""
    for part in parts:
        if isinstance(part, bytes):
            body += part
            continue
        name = part if isinstance(part, str) else part[0]
        if name == "MI":
            size = 32 if isinstance(part, str) else part[1]
            digest = hmac.new(KEY, header(kind, len(body) + 4 + size, tid) + body, hashlib.sha256).digest()
            body += attr(0x001C, digest[:size])
        else:
            crc = zlib.crc32(header(kind, len(body) + 8, tid) + body) ^ 0x5354554E
            body += attr(0x8028, struct.pack(">I", crc))
    return header(kind, len(body), tid) + body


def xor_mapped(ip, port, tid=TID, family=None, extra=b""):
    addr = ipaddress.ip_address(ip).packed
    mask = struct.pack(">I", COOKIE) + tid
    fam = family or (1 if len(addr) == 4 else 2)
    value = bytes([0, fam]) + struct.pack(">H", port ^ 0x2112)
    value += bytes(a ^ m for a, m in zip(addr, mask)) + extra
    return attr(0x0020, value)


def vectors():
    return {
        "request": message(0x0001, ["MI", "FP"]),
        "success_v4": message(0x0101, [xor_mapped("192.0.2.1", 5000), "MI", "FP"]),
        "success_v6": message(0x0101, [xor_mapped("2001:db8::7", 443), "MI", "FP"]),
        "unknown_attributes_skipped": message(
            0x0101, [attr(0x0003, b"\x01"), attr(0x8022, b"tavren"), xor_mapped("198.51.100.9", 1), "MI", "FP"]),
        "fingerprint_before_integrity": message(0x0001, ["FP", "MI"]),
        "attribute_after_integrity": message(0x0001, ["MI", attr(0x8022, b"soft"), "FP"]),
        "truncated_integrity": message(0x0001, [("MI", 20), "FP"]),
        "success_without_mapped": message(0x0101, ["MI", "FP"]),
        "v4_family_with_v6_length": message(
            0x0101, [xor_mapped("192.0.2.1", 5000, extra=bytes(12)), "MI", "FP"]),
        "unsupported_method": message(0x0011, ["MI", "FP"]),
        "without_fingerprint": message(0x0001, ["MI"]),
        "later_mapped_replaces_earlier": message(
            0x0101, [xor_mapped("192.0.2.1", 5000), xor_mapped("203.0.113.5", 6000), "MI", "FP"]),
    }

if len(sys.argv) == 3 and sys.argv[1] == "--fuzz-seeds":
    KEY = b"fuzz"
    os.makedirs(sys.argv[2], exist_ok=True)
    for name, data in vectors().items():
        with open(os.path.join(sys.argv[2], name), "wb") as seed:
            seed.write(data)
else:
    for name, data in vectors().items():
        print(f'{{"{name}", "{data.hex()}"}},')
