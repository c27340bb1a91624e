"""Where a screenshot goes when its path is more than a plain file: standard output and
error as the shell set them up, descriptors handed over at start, objects planted in a
shared folder, named pipes, append-only folders, default names that are taken already,
and never the MCP server's protocol output."""
import json
import os
import pathlib
import re
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import time

import pytest

from conftest import BIN, SLOW_FSYNC, SLOW_TEMPORARY_CREATE, default_stop_signals
from fixtures.mcp import call, lines_in
from fixtures.screen import play, read_png

NOBODY = ["setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups"]


@pytest.fixture
def shoot(fake_env, signed_in, tmp_path):
    """Runs `screenshot ph-1 ARGS...` signed in at the fake, in tmp_path (or cwd), with the
    given standard output and error (pipes by default) and descriptors to hand over."""
    signed_in()

    def _shoot(*args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=(), redirect=None, cwd=tmp_path,
               preexec_fn=None):
        command = [BIN, "screenshot", "ph-1", *args]
        if redirect:  # as a shell hands descriptors over, e.g. "5>&1"
            command = ["sh", "-c", f'exec "$@" {redirect}', "sh", *command]
        return subprocess.run(command, env=fake_env, cwd=cwd, stdout=stdout, stderr=stderr, pass_fds=pass_fds,
                              preexec_fn=preexec_fn, timeout=60)
    return _shoot


def error_of(ran):
    return json.loads(ran.stdout)["error"]


@pytest.mark.parametrize("target,fd,sink", [
    ("/dev/stdout", 1, "append"),
    ("log.txt", 1, "append"),  # the very file standard output appends to
    ("/proc/self/fd/1", 1, "pipe"),
    ("/dev/fd/1", 1, "pipe"),
    ("/dev/stderr", 2, "append"),
    ("/dev/stderr", 2, "pipe"),
])
def test_standard_output_and_error_are_written_as_the_shell_set_them_up(shoot, stream, tmp_path, target, fd, sink):
    stream["scripts"] = [play()]
    log = tmp_path / "log.txt"
    if sink == "append":
        log.write_bytes(b"kept\n")
        inode = log.stat().st_ino
        with open(log, "ab") as appended:
            r = shoot("-o", target, **{"stdout" if fd == 1 else "stderr": appended})
        written = log.read_bytes()
        assert written.startswith(b"kept\n") and log.stat().st_ino == inode  # added to, not replaced
        png = written[len(b"kept\n"):]
    else:
        r = shoot("-o", target)
        png = r.stdout if fd == 1 else r.stderr
    assert r.returncode == 0
    # The picture alone, whole; the other stream as without -o.
    assert read_png(png)[:2] == (64, 48)
    other = r.stderr if fd == 1 else r.stdout
    assert other == (b"" if fd == 1 else f"Saved 64x48 screenshot to {target}\n".encode())


def test_standard_output_by_name_is_refused_with_json_before_anything_is_sent(shoot, fake):
    r = shoot("-o", "/dev/stdout", "--json")
    assert r.returncode == 1
    assert error_of(r) == {"code": "invalid_argument", "message":
                           "-o /dev/stdout writes the PNG to stdout, which --json needs for its answer; pass a file"}
    assert fake.requests() == []


@pytest.mark.parametrize("target,redirect", [("/dev/fd/5", "5>&1"), ("/dev/stderr", "2>&1")])
@pytest.mark.parametrize("as_json", [False, True])
def test_a_descriptor_that_writes_where_standard_output_does_is_standard_output(shoot, stream, fake, tmp_path,
                                                                              target, redirect, as_json):
    stream["scripts"] = [play()]
    out = tmp_path / "out"
    with open(out, "wb") as file:
        r = shoot("-o", target, *(["--json"] if as_json else []), stdout=file, redirect=redirect)
    assert r.stderr == b""
    if as_json:
        # Refused as -o - is, before anything is sent: the answer is the document alone.
        assert (r.returncode, json.loads(out.read_bytes())["error"]) == (1, {"code": "invalid_argument", "message":
            f"-o {target} writes the PNG to stdout, which --json needs for its answer; pass a file"})
        assert fake.requests() == []
    else:
        # The picture alone, with no "Saved" line after it.
        assert r.returncode == 0
        assert read_png(out.read_bytes())[:2] == (64, 48)


def test_dev_null_is_written_as_a_device_where_standard_output_is_dev_null_too(shoot, stream, fake_env):
    stream["scripts"] = [play(), play()]
    with open(os.devnull, "wb") as null:
        r = shoot("-o", "/dev/null", "--json", stdout=null)
        # The MCP server whose protocol goes to /dev/null as well.
        m = subprocess.run([BIN, "mcp"], input=lines_in([call(1, "screenshot", {"phone": "ph-1", "path": "/dev/null"})]),
                           stdout=null, stderr=subprocess.PIPE, env=fake_env, timeout=60)
    assert (r.returncode, r.stderr) == (0, b"")
    assert (m.returncode, m.stderr) == (0, b"")
    assert len(stream["connections"]) == 2  # neither was refused before the phone was asked


def test_a_descriptor_handed_over_at_start_is_written_and_others_are_refused(shoot, stream, fake, tmp_path):
    stream["scripts"] = [play()]
    log = tmp_path / "log.txt"
    log.write_bytes(b"kept\n")
    fd = os.open(log, os.O_WRONLY | os.O_APPEND)
    try:
        r = shoot("-o", f"/dev/fd/{fd}", pass_fds=(fd,))
    finally:
        os.close(fd)
    assert r.returncode == 0, r.stderr
    assert read_png(log.read_bytes()[len(b"kept\n"):])[:2] == (64, 48)

    sent = len(fake.requests())
    for target, message in [
        ("/dev/stdin", "/dev/stdin is standard input, where a screenshot cannot be written; pass a file"),
        ("/dev/fd/9", "/dev/fd/9 names descriptor 9, which was not open when jorvanteli started; pass a file"),
    ]:
        r = shoot("-o", target, "--json")
        assert (r.returncode, error_of(r)) == (1, {"code": "invalid_argument", "message": message})
    assert len(fake.requests()) == sent


@pytest.mark.skipif(os.geteuid() != 0, reason="planting a link as another user needs root")
def test_a_link_planted_by_another_user_in_a_shared_folder_is_not_followed(shoot, stream):
    stream["scripts"] = [play()]
    base = pathlib.Path(tempfile.mkdtemp(prefix="jv-shared-"))
    try:
        base.chmod(0o755)  # so that nobody reaches the shared folder
        shared = base / "pub"
        shared.mkdir()
        shared.chmod(0o1777)
        mine = base / "mine.txt"
        mine.write_bytes(b"mine")
        planted = shared / "shot.png"
        subprocess.run(["setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups",
                        "ln", "-s", str(mine), str(planted)], check=True, timeout=30)
        r = shoot("-o", str(planted), "--json")
        assert (r.returncode, error_of(r)) == (1, {"code": "io_error", "message": f"write {planted}: Permission denied"})
        assert mine.read_bytes() == b"mine" and planted.is_symlink()
    finally:
        shutil.rmtree(base)


def nothing_in(fd):
    try:
        return os.read(fd, 65536) == b""
    except BlockingIOError:
        return True


def filled_pipe():
    """A pipe whose blocking write end has no room left; nobody reads it. Returns (read end, write end)."""
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    while True:
        try:
            os.write(write_end, bytes(65536))
        except BlockingIOError:
            break
    os.set_blocking(write_end, True)
    return read_end, write_end


@pytest.mark.skipif(os.geteuid() != 0, reason="planting objects as another user needs root")
@pytest.mark.parametrize("planted,plant,target", [
    ("a FIFO with a reader", ["mkfifo", "shot.png"], "shot.png"),
    ("a link to a folder", ["ln", "-s", "{victim}", "sub"], "sub/shot.png"),
    ("a file anyone may write", ["sh", "-c", "umask 0; printf theirs > shot.png"], "shot.png"),
])
def test_what_another_user_planted_in_a_shared_folder_is_refused(shoot, stream, tmp_path, planted, plant, target):
    stream["scripts"] = [play()]
    shared = tmp_path / "pub"  # under tmp_path, which nobody else may enter: only its own work is there
    shared.mkdir()
    shared.chmod(0o1777)
    victim = tmp_path / "mine"
    victim.mkdir()
    subprocess.run(NOBODY + [part.format(victim=victim) for part in plant], cwd=shared, check=True, timeout=30)
    reader = os.open(shared / "shot.png", os.O_RDONLY | os.O_NONBLOCK) if "FIFO" in planted else None
    try:
        r = shoot("-o", str(shared / target), "--json")
        assert reader is None or nothing_in(reader)
    finally:
        if reader is not None:
            os.close(reader)
    assert (r.returncode, error_of(r)) == (1, {"code": "io_error", "message":
                                              f"write {shared / target}: Permission denied"}), planted
    assert list(victim.iterdir()) == []
    if "file" in planted:
        st = (shared / "shot.png").stat()
        assert ((shared / "shot.png").read_bytes(), st.st_mode & 0o7777, st.st_uid) == (b"theirs", 0o666, 65534)


@pytest.fixture
def shoot_as_nobody(fake_env, signed_in, tmp_path):
    """Runs `screenshot ph-1 ARGS...` as nobody, signed in at the fake, in a folder of
    its own that nobody may enter; yields (run, folder)."""
    if os.geteuid() != 0:
        pytest.skip("running as another user needs root")
    if subprocess.run(NOBODY + ["test", "-x", BIN]).returncode != 0:
        pytest.skip("nobody may not run the built program from here")
    base = pathlib.Path(tempfile.mkdtemp(prefix="jv-nobody-"))
    try:
        base.chmod(0o755)
        config = base / "config"
        shutil.copytree(pathlib.Path(signed_in()).parent.parent, config)
        shutil.copy(fake_env["SSL_CERT_FILE"], base / "ca.pem")
        for path in [config, *config.rglob("*")]:
            os.chown(path, 65534, 65534)
        env = dict(fake_env, JORVANTELI_CONFIG_DIR=str(config), SSL_CERT_FILE=str(base / "ca.pem"), HOME=str(base))

        def _run(*args):
            return subprocess.run(NOBODY + [BIN, "screenshot", "ph-1", *args], env=env, cwd=base,
                                  capture_output=True, timeout=60)
        yield _run, base
    finally:
        shutil.rmtree(base)


def placed_file(base, content, owner, group, mode):
    """base/shared/notes.png with that content, owner, group and mode, in a folder where anyone may
    add and rename files (it is not sticky)."""
    folder = base / "shared"
    folder.mkdir()
    folder.chmod(0o777)
    target = folder / "notes.png"
    target.write_bytes(content)
    os.chown(target, owner, group)
    target.chmod(mode)
    return target


@pytest.mark.parametrize("what,owner,mode,written", [
    ("the user's own read-only file", 65534, 0o444, False),
    ("another user's file", 0, 0o644, False),
    ("another user's file the user may write", 0, 0o666, True),  # and still theirs
])
def test_a_file_is_written_only_where_the_user_may_write_it(shoot_as_nobody, stream, what, owner, mode, written):
    run, base = shoot_as_nobody
    stream["scripts"] = [play()]
    target = placed_file(base, b"theirs", owner, owner, mode)
    folder = target.parent
    r = run("-o", str(target), "--json")
    st = target.stat()
    if written:
        assert r.returncode == 0, r.stdout
        assert (read_png(target.read_bytes())[:2], st.st_uid, st.st_mode & 0o7777) == ((64, 48), owner, mode), what
    else:
        assert (r.returncode, error_of(r)) == (1, {"code": "io_error", "message": f"write {target}: Permission denied"})
        assert (target.read_bytes(), st.st_uid, st.st_mode & 0o7777) == (b"theirs", owner, mode), what
    assert sorted(p.name for p in folder.iterdir()) == ["notes.png"]  # no temporary file left


def kept_state(path):
    """What a write must not change of a file beside its content: owner, group, mode,
    links, and extended attributes (an ACL among them)."""
    st = os.lstat(path)
    return {"owner": st.st_uid, "group": st.st_gid, "mode": st.st_mode & 0o7777, "links": st.st_nlink,
            "attributes": {name: os.getxattr(path, name) for name in os.listxattr(path)}}


@pytest.mark.parametrize("what,owner,group,mode,prepare,renamed", [
    ("root's file that an ACL lets nobody write", 0, 0, 0o644,
     lambda target: subprocess.run(["setfacl", "-m", "u:nobody:rw", str(target)], check=True, timeout=30), False),
    ("nobody's file with a second link", 65534, 65534, 0o644,
     lambda target: os.link(target, target.with_name("other.png")), False),
    ("nobody's file of another group", 65534, 0, 0o664, None, False),
    ("nobody's file with an attribute of its own", 65534, 65534, 0o644,
     lambda target: os.setxattr(target, "user.origin", b"phone"), False),
    ("nobody's file without the ACL its folder now gives new files", 65534, 65534, 0o644,
     lambda target: subprocess.run(["setfacl", "-d", "-m", "u:root:r", str(target.parent)], check=True, timeout=30),
     False),
    ("nobody's file in root's folder that nobody may write", 65534, 65534, 0o644,
     lambda target: target.parent.chmod(0o755), False),
    ("nobody's plain file", 65534, 65534, 0o640, None, True),
])
def test_a_written_file_keeps_its_owner_group_links_and_attributes(shoot_as_nobody, stream, what, owner, group,
                                                                   mode, prepare, renamed):
    run, base = shoot_as_nobody
    stream["scripts"] = [play()]
    target = placed_file(base, b"old", owner, group, mode)
    folder = target.parent
    if prepare:
        prepare(target)
    before, inode = kept_state(target), target.stat().st_ino
    r = run("-o", str(target), "--json")
    assert r.returncode == 0, r.stdout
    # Only the user's own plain file is replaced, atomically: a new inode with the same mode.
    assert (kept_state(target), target.stat().st_ino != inode) == (before, renamed), what
    for name in sorted(p.name for p in folder.iterdir()):  # every name shows the picture; no temporary file
        assert read_png((folder / name).read_bytes())[:2] == (64, 48), name


def limited_file_size():
    """Limits the process that runs next to 16 bytes of a file, as `ulimit -f` does, with
    SIGXFSZ at its default, as a shell leaves it: a write past the limit raises it."""
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))


OLD = b"the old picture, longer than the limit"


@pytest.mark.parametrize("front", ["cli", "mcp"])
@pytest.mark.parametrize("target_is", ["new", "own", "in place"])
def test_a_file_size_limit_fails_the_write_and_leaves_no_temporary_file(fake_env, signed_in, fake, tmp_path,
                                                                        front, target_is):
    signed_in()
    fake.state["stream"]["scripts"] = [play()]
    target = tmp_path / "shot.png"
    if target_is != "new":
        target.write_bytes(OLD)
    if target_is == "in place":
        os.link(target, tmp_path / "other.png")  # a second name: written where it is
    if front == "cli":
        r = subprocess.run([BIN, "screenshot", "ph-1", "-o", str(target), "--json"], env=fake_env, cwd=tmp_path,
                           capture_output=True, preexec_fn=limited_file_size, timeout=60)
        assert r.returncode == 1, r
        error = json.loads(r.stdout)["error"]
    else:
        request = call(1, "screenshot", {"phone": "ph-1", "path": str(target)})
        r = subprocess.run([BIN, "mcp"], input=lines_in([request]), env=fake_env, cwd=tmp_path, capture_output=True,
                           preexec_fn=limited_file_size, timeout=60)
        assert r.returncode == 0, r
        answer = json.loads(r.stdout)["result"]
        assert answer["isError"] is True
        error = answer["structuredContent"]["error"]
    if target_is == "in place":
        assert error == {"code": "io_error", "message":
                         f"write {target}: File too large; it may have been partly written"}
        assert target.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and target.stat().st_size == 16  # the picture's start
    else:
        assert error == {"code": "io_error", "message": f"write {target}: File too large"}
        if target_is == "own":
            assert target.read_bytes() == OLD
        else:
            assert not target.exists()
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.endswith(".tmp")) == []


def saved_path(ran, as_json):
    """The path a successful screenshot says it wrote."""
    assert ran.returncode == 0, ran.stderr
    if as_json:
        return json.loads(ran.stdout)["path"]
    return re.fullmatch(r"Saved 64x48 screenshot to (.+)\n", ran.stdout.decode()).group(1)


@pytest.mark.parametrize("as_json", [False, True])
def test_default_names_never_replace_a_screenshot_of_the_same_second(shoot, stream, tmp_path, as_json):
    stream["scripts"] = [play() for _ in range(3)]
    said = [saved_path(shoot(*(["--json"] if as_json else [])), as_json) for _ in range(3)]
    # Within one second the name gets "-2", "-3", ... in the order of the runs.
    seconds = [re.fullmatch(r"jorvanteli-ph1-(\d+)(?:-\d+)?\.png", name).group(1) for name in said]
    assert said == [f"jorvanteli-ph1-{t}.png" if seconds[:i].count(t) == 0 else
                    f"jorvanteli-ph1-{t}-{seconds[:i].count(t) + 1}.png" for i, t in enumerate(seconds)]
    # Each run names the file it wrote, whole, and nothing else is left.
    assert sorted(p.name for p in tmp_path.iterdir() if p.name != "config") == sorted(said)
    for name in said:
        assert read_png((tmp_path / name).read_bytes())[:2] == (64, 48), name


@pytest.fixture
def append_only(tmp_path):
    """tmp_path/kept with the append-only attribute (chattr +a): files can be made there, but
    nothing can be renamed or removed."""
    folder = tmp_path / "kept"
    folder.mkdir()
    if subprocess.run(["chattr", "+a", str(folder)], capture_output=True, timeout=30).returncode != 0:
        pytest.skip("this file system or user cannot make a folder append-only")
    try:
        yield folder
    finally:
        subprocess.run(["chattr", "-a", str(folder)], check=True, timeout=30)


@pytest.mark.parametrize("target_is", ["new", "own", "default"])
def test_an_append_only_folder_gets_the_picture_and_nothing_else(shoot, stream, append_only, target_is):
    stream["scripts"] = [play(), play()]
    shot = append_only / "shot.png"
    if target_is == "default":  # two in a row, in the same second or not
        names = [saved_path(shoot("--json", cwd=append_only), True) for _ in range(2)]
    else:
        if target_is == "own":
            shot.write_bytes(OLD)
            inode = shot.stat().st_ino
        assert saved_path(shoot("-o", str(shot), "--json"), True) == str(shot)
        names = ["shot.png"]
        if target_is == "own":
            assert shot.stat().st_ino == inode  # written where it is
    assert sorted(p.name for p in append_only.iterdir()) == sorted(names)  # no temporary file
    for name in names:
        assert read_png((append_only / name).read_bytes())[:2] == (64, 48), name


@pytest.mark.parametrize("target_is,message", [
    ("new", "File too large; it may have been partly written"),  # made there, and it stays
    ("own", "File too large; it may have been partly written"),  # written where it is
    ("a block device's node", "Operation not permitted"),  # it can be neither replaced nor removed
])
def test_a_failed_write_in_an_append_only_folder_leaves_nothing_but_its_target(shoot, stream, append_only,
                                                                              target_is, message):
    stream["scripts"] = [play()]
    shot = append_only / "shot.png"
    if target_is == "own":
        shot.write_bytes(OLD)
    if target_is.startswith("a block"):
        if os.geteuid() != 0:
            pytest.skip("making a device node needs root")
        os.mknod(shot, stat.S_IFBLK | 0o600, os.makedev(7, 0))
    r = shoot("-o", str(shot), "--json", preexec_fn=None if target_is.startswith("a block") else limited_file_size)
    assert (r.returncode, error_of(r)) == (1, {"code": "io_error", "message": f"write {shot}: {message}"})
    assert [p.name for p in append_only.iterdir()] == ["shot.png"]
    if target_is.startswith("a block"):
        assert stat.S_ISBLK(shot.stat().st_mode)
    else:
        assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and shot.stat().st_size == 16  # the picture's start


@pytest.mark.parametrize("preload,marker,old,args", [
    (SLOW_FSYNC, "JV_SLOW_FSYNC_MARKER", None, ["-o", "shot.png"]),  # while the picture is flushed
    # Right after the temporary file is made: over the user's own file, which is
    # replaced by way of one, and under the default name.
    (SLOW_TEMPORARY_CREATE, "JV_SLOW_CREATE_MARKER", OLD, ["-o", "shot.png"]),
    (SLOW_TEMPORARY_CREATE, "JV_SLOW_CREATE_MARKER", OLD, []),
], ids=["flushed", "just made", "just made under the default name"])
def test_a_stop_while_the_picture_waits_in_its_temporary_file_leaves_no_temporary_file(
        fake_env, signed_in, fake, tmp_path, preload, marker, old, args):
    signed_in()
    fake.state["stream"]["scripts"] = [play()]
    shots = tmp_path / "shots"
    shots.mkdir()
    if old:
        (shots / "shot.png").write_bytes(old)
    waiting = tmp_path / "waiting"
    env = dict(fake_env, LD_PRELOAD=preload, **{marker: str(waiting)})
    proc = subprocess.Popen([BIN, "screenshot", "ph-1", *args], env=env, cwd=shots, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=default_stop_signals)
    try:
        deadline = time.monotonic() + 30
        while not waiting.exists() and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        assert waiting.exists(), proc.communicate(timeout=30)
        # The picture waits in its temporary file.
        assert [p.name for p in shots.iterdir() if p.name.endswith(".tmp")] != []
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == -signal.SIGTERM  # a shell's status 143
    assert [(p.name, p.read_bytes()) for p in shots.iterdir()] == ([("shot.png", old)] if old else [])


def test_a_named_pipe_without_a_reader_fails_instead_of_waiting(shoot, stream, tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    stream["scripts"] = [play(), play()]
    r = shoot("-o", str(fifo), "--json")
    assert (r.returncode, error_of(r)) == (1, {"code": "io_error", "message": f"write {fifo}: nothing reads the FIFO"})

    # A reader that takes nothing, of a pipe that is full: the write gives up after the
    # command's --timeout.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    filler = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    try:
        while True:
            try:
                os.write(filler, bytes(65536))
            except BlockingIOError:
                break
        r = shoot("-o", str(fifo), "--timeout", "1", "--json")
    finally:
        os.close(filler)
        os.close(reader)
    assert (r.returncode, error_of(r)) == (1, {"code": "io_error", "message":
        f"write {fifo}: nothing read it within the time limit; it may have been partly written"})


@pytest.mark.parametrize("target,redirect,as_json,stderr_read", [
    ("/dev/stderr", None, False, False),
    ("/dev/fd/5", "5>&2", False, False),
    # The answer finds no room on standard output (/dev/full): the failure line stands in for it.
    ("/dev/stderr", None, True, False),
    ("/dev/fd/{unread}", None, False, True),
])
def test_a_descriptor_that_nobody_reads_fails_the_command_without_waiting_on_standard_error(
        shoot, stream, fake, fake_env, target, redirect, as_json, stderr_read):
    stream["scripts"] = [play()]
    # A newer release on record, so that a notice follows the failure line.
    del fake_env["JORVANTELI_NO_UPDATE_CHECK"]
    fake_env["JORVANTELI_UPDATE_URL"] = fake.http_url + "/cli/latest.json"
    state = pathlib.Path(fake_env["JORVANTELI_CONFIG_DIR"]) / "update-check.json"
    state.parent.mkdir(parents=True, exist_ok=True)
    state.write_text(json.dumps({"checked_at_ms": int(time.time() * 1000), "latest_version": "0.1.8"}))
    read_end, unread = filled_pipe()
    full = open("/dev/full", "wb")
    try:
        # The subprocess's own timeout catches a hang on the full pipe.
        target = target.format(unread=unread)
        r = shoot("-o", target, "--timeout", "3", *(["--json"] if as_json else []),
                  stdout=full if as_json else subprocess.PIPE, stderr=subprocess.PIPE if stderr_read else unread,
                  pass_fds=(unread,), redirect=redirect)
    finally:
        full.close()
        os.close(unread)
        os.close(read_end)
    assert r.returncode == 1
    if stderr_read:  # room on standard error: the failure line and the notice as ever
        assert r.stderr == (f"jorvanteli: write {target}: nothing read it within the time limit; "
                            "it may have been partly written\n"
                            "jorvanteli 0.1.8 is available (you have 0.1.7): run jorvanteli update\n").encode()


def test_mcp_refuses_a_path_to_its_protocol_output(fake_env, signed_in, fake, tmp_path):
    signed_in()
    fake.state["stream"]["scripts"] = [play() for _ in range(3)]
    protocol = tmp_path / "protocol.jsonl"
    paths = ["/dev/stdout", "/proc/self/fd/1", str(protocol)]
    with open(protocol, "wb") as out:
        r = subprocess.run([BIN, "mcp"], input=lines_in([call(i, "screenshot", {"phone": "ph-1", "path": p})
                                                         for i, p in enumerate(paths)]),
                           stdout=out, stderr=subprocess.PIPE, env=fake_env, timeout=60)
    assert (r.returncode, r.stderr) == (0, b"")
    answers = [json.loads(line)["result"] for line in protocol.read_bytes().splitlines()]
    assert [(a["isError"], a["structuredContent"]) for a in answers] == [
        (True, {"error": {"code": "invalid_argument", "message":
                          f"path {p} is this server's standard output, which carries the protocol; pass a file"}})
        for p in paths]
    assert fake.requests() == []


def test_mcp_writes_a_path_to_its_standard_error(fake_env, signed_in, fake):
    signed_in()
    fake.state["stream"]["scripts"] = [play()]
    r = subprocess.run([BIN, "mcp"], input=lines_in([call(1, "screenshot", {"phone": "ph-1", "path": "/dev/stderr"})]),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=fake_env, timeout=60)
    assert r.returncode == 0
    assert json.loads(r.stdout)["result"]["isError"] is False
    assert read_png(r.stderr)[:2] == (64, 48)


def test_mcp_a_standard_error_that_nobody_reads_fails_the_screenshot_and_the_server_goes_on(
        fake_env, signed_in, fake, mcp_session, tmp_path):
    signed_in()
    fake.state["stream"]["scripts"] = [play(), play()]
    read_end, write_end = filled_pipe()
    try:
        server = mcp_session(env=fake_env, stderr=write_end)
        stalled = server.ask(call(1, "screenshot", {"phone": "ph-1", "path": "/dev/stderr", "timeout_secs": 1}), 60)
        assert stalled["result"]["structuredContent"] == {"error": {"code": "io_error", "message":
            "write /dev/stderr: nothing read it within the time limit; it may have been partly written"}}
        saved = tmp_path / "after.png"
        after = server.ask(call(2, "screenshot", {"phone": "ph-1", "path": str(saved)}), 60)
        assert after["result"]["isError"] is False
        assert read_png(saved.read_bytes())[:2] == (64, 48)
    finally:
        os.close(write_end)
        os.close(read_end)
