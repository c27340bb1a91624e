"""The marketplace end to end: pages, install, publish and unpublish."""


def test_market_pages_and_query(jv, fake):
    r = jv("macros", "market", "--limit", "2")
    assert r.code == 0
    assert r.out == (
        "ID     NAME       GAME  INSTALLS  VERIFIED  PRIVATE\n"
        "pub-1  listing 1  demo  10\n"
        "pub-2  listing 2  demo  20        yes\n"
        "(more: --cursor 2)\n")
    assert fake.requests("GET", "/marketplace")[-1].raw_query == "limit=2"
    doc = jv("macros", "market", "--cursor", "4", "--limit", "2", "--json").json()
    assert fake.requests("GET", "/marketplace")[-1].raw_query == "cursor=4&limit=2"
    assert list(doc) == ["published"]
    assert doc["published"] == [{
        "capabilities": [], "created_at": "2024-01-01T00:00:00Z", "description": "", "game": "demo",
        "has_options": False, "id": "pub-5", "installs": 50, "mine": False, "name": "listing 5",
        "network_hosts": [], "source_hidden": False, "updated_at": "2024-01-01T00:00:00Z", "verified": False,
        "version": 1}]
    # No options: no query at all, and the service picks the page size.
    assert jv("macros", "market", "--json").json()["next_cursor"] == "2"
    last = fake.requests("GET", "/marketplace")[-1]
    assert (last.raw_query, last.raw_path) == ("", "/marketplace")


def test_market_empty_page(jv, fake):
    fake.queue("GET", "/marketplace", json={"published": [], "next_cursor": "c\x1b9"})
    assert jv("macros", "market").out == "the marketplace is empty\n(more: --cursor c\\x1b9)\n"
    fake.queue("GET", "/marketplace", json={"published": []})
    r = jv("macros", "market", "--json")
    assert r.json() == {"published": []}
    fake.queue("GET", "/marketplace", status=200, body=b"")
    empty = jv("macros", "market", "--json")
    assert empty.code == 1
    assert empty.error()["code"] == "bad_response"
    assert "empty response body" in empty.error()["message"]


def test_install(jv, fake, fake_scripts):
    fake.state["published"][2]["source_hidden"] = True
    r = jv("macros", "install", "  pub-3  ")
    assert r.code == 0
    assert r.out.startswith("Installed as macro sc-i") and r.out.endswith(" (private source: runs, cannot be opened).\n")
    req = fake.requests("POST")[-1]
    assert (req.path, req.body) == ("/marketplace/pub-3/install", b"{}")
    doc = jv("macros", "install", "pub-1", "--version", "1", "--json").json()
    assert doc["source_locked"] is False and doc["script_id"] in fake_scripts
    assert fake.requests("POST")[-1].body == b'{"version":1}'
    assert jv("macros", "install", "pub-1").out == f"Installed as macro {jv('macros', 'list', '--json').json()['scripts'][-1]['id']}.\n"


def test_install_keeps_the_listing_one_path_segment(jv, fake):
    for listing in ("..", ".", "   "):
        r = jv("macros", "install", listing, "--json")
        assert r.code == 1 and r.error()["code"] == "invalid_argument", listing
    r = jv("macros", "install", "a/b?c", "--json")
    assert r.error()["code"] == "not_found"
    assert fake.requests("POST")[-1].raw_path == "/marketplace/a%2Fb%3Fc/install"
    assert len(fake.requests("POST")) == 1


def test_publish_then_update(jv, fake, fake_scripts):
    r = jv("macros", "publish", "farm", "--game", "Clash", "--private", "on")
    assert r.code == 0
    listing = fake_scripts["sc-1"]["listing_id"]
    assert r.out == f"Published farm on the marketplace (listing {listing}, version 1).\n"
    req = fake.requests("POST", "/marketplace")[-1]
    assert req.body == b'{"script_id":"sc-1","game":"Clash","source_hidden":true}'

    doc = jv("macros", "publish", "farm", "--json").json()
    assert doc == {"first_publish": False, "listing_id": listing, "script_id": "sc-1", "version": 2}
    update = fake.requests("PUT")[-1]
    assert (update.path, update.body) == (f"/marketplace/{listing}", b"{}")
    r = jv("macros", "publish", "farm", "--name", " N ", "--description", "d", "--game", "g", "--private", "off")
    assert r.out == f"Updated farm on the marketplace (listing {listing}, version 3).\n"
    assert fake.requests("PUT")[-1].body == b'{"name":" N ","description":"d","game":"g","source_hidden":false}'


def test_unpublish(jv, run_tty, fake_env, fake, fake_scripts):
    for confirm in ((), ("--yes",)):
        never = jv(*confirm, "macros", "unpublish", "farm", "--json")
        assert never.code == 1
        assert never.error() == {"code": "invalid_argument", "message": "farm is not published"}
    fake_scripts["sc-1"]["listing_id"] = "pub-1"
    fake.state["published"][0]["script_id"] = "sc-1"
    refused = jv("macros", "unpublish", "farm")
    assert refused.code == 4
    assert "unpublishing farm (listing pub-1); installed copies keep working needs confirmation" in refused.err
    assert fake.requests("DELETE") == []
    yes = run_tty("macros", "unpublish", "farm", env=fake_env, input=[("Type yes to continue: ", "YES\n")])
    assert (yes.returncode, yes.stdout) == (0, b"Unpublished farm (listing pub-1).\n")
    assert [r.path for r in fake.requests("DELETE")] == ["/marketplace/pub-1"]
    assert fake_scripts["sc-1"]["listing_id"] is None


def test_unpublish_json(jv, fake_scripts):
    fake_scripts["sc-1"]["listing_id"] = "pub-2"
    doc = jv("macros", "unpublish", "farm", "--yes", "--json").json()
    assert doc == {"listing_id": "pub-2", "script_id": "sc-1", "unpublished": True}
