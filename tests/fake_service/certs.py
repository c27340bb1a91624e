"""Test certificates made with the openssl command-line tool.

A `Certs` folder holds one CA (`ca_file`, the file the client under test trusts
through SSL_CERT_FILE) and server certificates signed by it for localhost and
127.0.0.1. Bad variants for TLS failure tests are made on first use.
EC P-256 keys keep generation fast (a few milliseconds per key).
"""
from __future__ import annotations

import datetime as _dt
import os
import pathlib
import subprocess
import tempfile
import threading

GOOD_NAMES = "DNS:localhost,IP:127.0.0.1"

# name -> how the server certificate of that variant is made
VARIANTS = {
    "good": "signed by the test CA for localhost and 127.0.0.1",
    "expired": "signed by the test CA, valid only in 2020",
    "not_yet_valid": "signed by the test CA, valid only from 2099",
    "wrong_host": "signed by the test CA for wrong.invalid only",
    "self_signed": "self-signed for localhost and 127.0.0.1",
    "unknown_ca": "signed by a CA the client does not trust",
}

_CA_CONFIG = """\
[ca]
default_ca = test_ca
[test_ca]
database = {db}/index.txt
new_certs_dir = {db}
serial = {db}/serial
default_md = sha256
policy = any_name
copy_extensions = none
unique_subject = no
[any_name]
commonName = supplied
[server]
subjectAltName = {names}
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
"""


def _openssl(*args: str, cwd: pathlib.Path) -> None:
    r = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError(f"openssl {args[0]} failed: {r.stderr.decode(errors='replace')}")


def _stamp(t: _dt.datetime) -> str:
    return t.strftime("%Y%m%d%H%M%SZ")


class Certs:
    """A folder of test certificates; `directory` None makes a temporary one."""

    def __init__(self, directory: str | os.PathLike | None = None):
        if directory is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="jv-fake-certs-")
            directory = self._tmp.name
        self.dir = pathlib.Path(directory)
        self.dir.mkdir(parents=True, exist_ok=True)
        self._lock = threading.Lock()
        self._made: dict[str, tuple[pathlib.Path, pathlib.Path]] = {}
        self._make_ca("ca", "jorvanteli test CA")

    @property
    def ca_file(self) -> str:
        """The CA certificate (PEM) that the client should trust."""
        return str(self.dir / "ca.pem")

    def server(self, variant: str = "good") -> tuple[str, str]:
        """(certificate file, key file) of a server certificate variant."""
        if variant not in VARIANTS:
            raise ValueError(f"unknown certificate variant {variant!r}; one of {sorted(VARIANTS)}")
        with self._lock:
            if variant not in self._made:
                self._made[variant] = self._make_server(variant)
            cert, key = self._made[variant]
        return str(cert), str(key)

    def cleanup(self) -> None:
        tmp = getattr(self, "_tmp", None)
        if tmp is not None:
            tmp.cleanup()

    # -- making ---------------------------------------------------------------

    def _make_ca(self, name: str, common_name: str) -> None:
        if (self.dir / f"{name}.pem").exists():
            return
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "3650",
                 "-subj", f"/CN={common_name}",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=self.dir)

    def _make_server(self, variant: str) -> tuple[pathlib.Path, pathlib.Path]:
        cert, key = self.dir / f"server-{variant}.pem", self.dir / f"server-{variant}.key"
        if cert.exists() and key.exists():
            return cert, key
        now = _dt.datetime.now(_dt.timezone.utc).replace(microsecond=0)
        start, end = now - _dt.timedelta(days=1), now + _dt.timedelta(days=365)
        names, signer = GOOD_NAMES, "ca"
        if variant == "expired":
            start, end = _dt.datetime(2020, 1, 1), _dt.datetime(2020, 1, 2)
        elif variant == "not_yet_valid":
            start, end = _dt.datetime(2099, 1, 1), _dt.datetime(2099, 12, 31)
        elif variant == "wrong_host":
            names = "DNS:wrong.invalid"
        elif variant == "unknown_ca":
            signer = "other-ca"
            self._make_ca(signer, "untrusted test CA")
        common_name = "wrong.invalid" if variant == "wrong_host" else "localhost"

        if variant == "self_signed":
            _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", key.name, "-out", cert.name, "-days", "365",
                     "-subj", f"/CN={common_name}", "-addext", f"subjectAltName={names}",
                     cwd=self.dir)
            return cert, key

        _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", key.name, "-out", f"server-{variant}.csr",
                 "-subj", f"/CN={common_name}", cwd=self.dir)
        db = self.dir / f"db-{variant}"
        db.mkdir(exist_ok=True)
        (db / "index.txt").write_text("")
        (db / "serial").write_text(os.urandom(8).hex() + "\n")
        config = self.dir / f"ca-{variant}.cnf"
        config.write_text(_CA_CONFIG.format(db=db, names=names))
        _openssl("ca", "-batch", "-config", config.name, "-cert", f"{signer}.pem",
                 "-keyfile", f"{signer}.key", "-in", f"server-{variant}.csr", "-out", cert.name,
                 "-startdate", _stamp(start), "-enddate", _stamp(end), "-extensions", "server",
                 "-notext", cwd=self.dir)
        return cert, key
