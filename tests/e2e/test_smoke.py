def test_executable_starts(run):
    r = run()
    assert r.returncode == 0
