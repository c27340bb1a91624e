"""Releases of the command-line client: the manifest at /cli/latest.json and the
archives beside it, built when they are asked for.

A test describes the release in `state["release"]` (a plain JSON object, so that the
control plane can set it too):

    {"version": "0.1.8",
     "builds": [{"os": "linux", "arch": "x86_64",
                 "file": "jorvanteli-0.1.8-linux-x86_64.tar.gz",   # .tar.gz or .zip decides
                 "format": "gnu",          # tar: "gnu", "pax" or "ustar"; zip: "deflate" or "store"
                 "member": "jorvanteli",   # path of the program inside the archive
                 "prints": "jorvanteli 0.1.8",  # what the program answers to --version
                 "script": None,           # or the program's whole text instead
                 "extra": [["README", "text"]],  # more members, before the program
                 "size": None, "sha256": None}],  # manifest values in place of the real ones
     "manifest": None}                     # raw manifest text in place of the built one

With no release described, /cli/latest.json answers 404. `build_archive` and `manifest`
are usable from tests too.
"""
import gzip
import hashlib
import io
import json
import tarfile
import zipfile

from aiohttp import web

_EPOCH = 1_700_000_000  # fixed times, so that a build's bytes never change


def program_text(build):
    if build.get("script") is not None:
        return build["script"]
    prints = build.get("prints", "jorvanteli 0.1.8")
    return f'#!/bin/sh\nprintf "%s\\n" "{prints}"\n'


def build_archive(build):
    """The archive bytes of one build."""
    members = [(name, text.encode()) for name, text in build.get("extra", [])]
    if build.get("member", "jorvanteli") is not None:
        members.append((build.get("member", "jorvanteli"), program_text(build).encode()))
    out = io.BytesIO()
    if build["file"].endswith(".zip"):
        method = zipfile.ZIP_STORED if build.get("format") == "store" else zipfile.ZIP_DEFLATED
        with zipfile.ZipFile(out, "w", compression=method) as z:
            for name, data in members:
                info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
                info.external_attr = 0o100755 << 16
                info.compress_type = method
                z.writestr(info, data)
    else:
        fmt = {"gnu": tarfile.GNU_FORMAT, "pax": tarfile.PAX_FORMAT,
               "ustar": tarfile.USTAR_FORMAT}[build.get("format", "gnu")]
        with tarfile.open(fileobj=out, mode="w", format=fmt) as t:
            for name, data in members:
                info = tarfile.TarInfo(name)
                info.size, info.mode, info.mtime = len(data), 0o755, _EPOCH
                t.addfile(info, io.BytesIO(data))
        return gzip.compress(out.getvalue(), mtime=_EPOCH)
    return out.getvalue()


def manifest(release):
    """The manifest document of a release description."""
    artifacts = []
    for build in release.get("builds", []):
        data = build_archive(build)
        artifacts.append({
            "os": build.get("os", "linux"), "arch": build.get("arch", "x86_64"),
            "file": build["file"],
            "sha256": build["sha256"] if build.get("sha256") is not None
            else hashlib.sha256(data).hexdigest(),
            "size": build["size"] if build.get("size") is not None else len(data)})
    return {"version": release["version"], "artifacts": artifacts}


def setup(app, state):
    state.on_reset(lambda s: s.setdefault("release", None))

    async def latest(request):
        release = state.get("release")
        if not release:
            return web.json_response({"error": "not_found", "message": "no release"}, status=404)
        if release.get("manifest") is not None:
            return web.Response(text=release["manifest"], content_type="application/json")
        return web.Response(text=json.dumps(manifest(release)), content_type="application/json")

    async def archive(request):
        release = state.get("release") or {}
        for build in release.get("builds", []):
            if build["file"] == request.match_info["file"]:
                return web.Response(body=build_archive(build),
                                    content_type="application/octet-stream")
        return web.json_response({"error": "not_found", "message": "no such file"}, status=404)

    app.router.add_get("/cli/latest.json", latest)
    app.router.add_get("/cli/{file}", archive)
