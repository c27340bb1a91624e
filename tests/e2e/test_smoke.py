def test_executable_starts(run):
    r = run("--version")
    assert r.returncode == 0
