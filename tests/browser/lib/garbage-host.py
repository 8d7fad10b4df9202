#!/usr/bin/env python3
# A host that is out of step with the browser, registered in the real host's
# place: the first time it is started it reads one request and answers it
# with MODE's garbage; every later start runs the real host (the wrapper
# named on its command line before the browser's own arguments), so that a
# test sees the extension recover with a fresh host.
#
# Usage (from a generated script): garbage-host.py MODE WRAPPER MARKER ARGS...
import json
import os
import struct
import sys


def frame(body):
    return struct.pack("=I", len(body)) + body


def answer(mode, request):
    if mode == "not-json":
        return frame(b"not json")
    if mode == "another-id":
        return frame(json.dumps({"id": request["id"] + 1000,
                                 "envelope": "{}"}).encode())
    if mode == "envelope-no-text":
        return frame(json.dumps({"id": request["id"],
                                 "envelope": {"status": 0}}).encode())
    if mode == "length-past-limit":
        return struct.pack("=I", 0xFFFFFFFF) + b"{}"
    if mode == "no-answer":
        return b""
    raise ValueError(f"unknown mode {mode}")


def main():
    mode, wrapper, marker = sys.argv[1:4]
    if os.path.exists(marker):
        os.execv(wrapper, [wrapper] + sys.argv[4:])
    stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
    (length,) = struct.unpack("=I", stdin.read(4))
    garbage = answer(mode, json.loads(stdin.read(length)))
    # Marked before it is written: the browser may start the next host as
    # soon as it reads it. A host that fails before this leaves no mark.
    open(marker, "w").close()
    stdout.write(garbage)
    stdout.flush()
    if mode != "no-answer":
        # Stays until the browser closes the port, as a host does.
        stdin.read()


main()
