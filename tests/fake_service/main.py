#!/usr/bin/python3
"""Runs the fake service as a process for test programs in other languages.

Prints one JSON line {"http_url", "https_url", "ca_file"} on standard output,
then serves until standard input closes (or SIGTERM). The control plane under
/_fake/ scripts it; see README.md.
"""
import json
import os
import pathlib
import signal
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))

from fake_service import FakeService  # noqa: E402


def main() -> int:
    cert_dir = sys.argv[1] if len(sys.argv) > 1 else None
    service = FakeService(cert_dir).start()
    signal.signal(signal.SIGTERM, lambda *_: os.close(0))
    try:
        sys.stdout.write(json.dumps(service.info()) + "\n")
        sys.stdout.flush()
        while True:
            try:
                if not os.read(0, 4096):
                    break
            except OSError:
                break
    finally:
        service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
