#!/usr/bin/env python3
"""Reads an MHT export with the email package and prints what it holds.

Usage: check_mht.py FILE. Prints one JSON object: the decoded subject, the
content type of the message, its root type, and for each part its location,
type, Base64 line lengths, and its decoded bytes (SHA-256 and Base64)."""
import base64
import email
import email.policy
import hashlib
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    parts = []
    for part in msg.iter_parts():
        # The line break before the next boundary belongs to the boundary.
        payload = part.get_payload(decode=False).rstrip("\r\n")
        lines = payload.split("\r\n") if "\r\n" in payload else payload.split("\n")
        parts.append({
            "location": part["Content-Location"],
            "type": part.get_content_type(),
            "encoding": part["Content-Transfer-Encoding"],
            "lineLengths": sorted(set(len(l) for l in lines[:-1])),
            "lastLine": len(lines[-1]) if lines else 0,
            "sha256": hashlib.sha256(part.get_payload(decode=True)).hexdigest(),
            "data": base64.b64encode(part.get_payload(decode=True)).decode(),
        })
    print(json.dumps({
        "subject": str(msg["Subject"]),
        "contentType": msg.get_content_type(),
        "rootType": msg.get_param("type"),
        "defects": len(msg.defects),
        "parts": parts,
    }))


if __name__ == "__main__":
    main()
