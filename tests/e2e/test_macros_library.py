"""The macro library end to end: list, show, get, rename, private, delete,
and how a macro reference is resolved."""
import json

ESC_NAME = "evil\x1b[31mRED\x07\rX\nrow"
ESC_SHOWN = "evil\\x1b[31mRED\\x07\\rX\\nrow"


def test_list_table_json_and_empty(jv, fake_scripts, add_script):
    add_script("sc-2", "locked", version=1, has_options=False, source_locked=True)
    r = jv("macros", "list")
    assert (r.code, r.err) == (0, "")
    assert r.out == (
        "ID    NAME    VERSION  OPTIONS  PRIVATE\n"
        "sc-1  farm    3        yes\n"
        "sc-2  locked  1                 yes\n")
    doc = jv("macros", "list", "--json").json()
    assert list(doc) == ["scripts"]
    assert doc["scripts"][0] == {
        "capabilities": ["screen_read"], "has_options": True, "id": "sc-1", "listing_id": None,
        "listing_version": None, "name": "farm", "network_hosts": [], "published_script_id": None,
        "source_hidden": False, "source_locked": False, "updated_at": "2024-05-01T00:00:00Z", "version": 3}
    fake_scripts.clear()
    assert jv("macros", "list").out == "no macros (install one with `jorvanteli macros install`)\n"
    assert jv("macros", "list", "--json").json() == {"scripts": []}


def test_service_texts_cannot_drive_the_terminal(jv, fake_scripts):
    fake_scripts["sc-1"]["name"] = ESC_NAME
    fake_scripts["sc-1"]["capabilities"] = ["a\x1bb", "c"]
    r = jv("macros", "list")
    assert "\x1b" not in r.out and "\r" not in r.out and "\x07" not in r.out
    assert r.out.count("\n") == 2
    assert ESC_SHOWN in r.out
    show = jv("macros", "show", "sc-1").out
    assert f"name            {ESC_SHOWN}\n" in show
    assert "capabilities    a\\x1bb, c\n" in show
    # The JSON answer keeps the exact text.
    assert jv("macros", "show", "sc-1", "--json").json()["name"] == ESC_NAME


def test_show_with_and_without_source(jv, fake_scripts, add_script):
    r = jv("macros", "show", "farm")
    assert r.out == (
        "id              sc-1\n"
        "name            farm\n"
        "version         3\n"
        "updated         2024-05-01T00:00:00Z\n"
        "private source  false\n"
        "capabilities    screen_read\n"
        "network hosts   \n")
    doc = jv("macros", "show", "farm", "--json").json()
    assert "graph" not in doc
    assert doc["options"][0]["key"] == "speed" and doc["permissions"] is None
    assert doc["can_view_source"] is True and doc["listing_version"] is None
    with_source = jv("macros", "show", "farm", "--source", "--json").json()
    assert with_source["graph"]["nodes"][0]["id"] == "start"
    # The graph never reaches the human text.
    assert jv("macros", "show", "farm", "--source").out == r.out

    add_script("sc-3", "empty", graph=None)
    assert jv("macros", "show", "empty", "--source", "--json").json()["graph"] is None

    add_script("sc-4", "hidden", can_view_source=False)
    refused = jv("macros", "show", "hidden", "--source", "--json")
    assert refused.code == 1
    assert refused.error() == {"code": "invalid_argument",
                               "message": "this macro's source is private; it can still be run"}
    shown = jv("macros", "show", "hidden")
    assert "private source  true\n" in shown.out
    assert jv("macros", "show", "hidden", "--json").json()["can_view_source"] is False


def test_get_prints_the_graph_sorted(jv, fake, fake_scripts, add_script):
    # Keys out of order in the stored graph come back sorted, as data.
    fake_scripts["sc-1"]["graph"] = {"version": 1, "nodes": [{"type": "on_start", "id": "s\x1b"}],
                                     "data_edges": []}
    r = jv("macros", "get", "farm")
    assert r.code == 0
    graph = json.loads(r.out)
    assert r.out == json.dumps(graph, indent=2, sort_keys=True) + "\n"
    assert list(graph) == ["data_edges", "nodes", "version"]
    assert '"s\\u001b"' in r.out
    doc = jv("macros", "get", "farm", "--json").json()
    assert doc == {"graph": graph, "listing_id": None, "name": "farm", "private": False,
                   "script_id": "sc-1", "updated_at": "2024-05-01T00:00:00Z", "version": 3}

    add_script("sc-5", "nograph", graph=None)
    missing = jv("macros", "get", "nograph", "--json")
    assert missing.code == 1
    assert missing.error() == {
        "code": "source_hidden",
        "message": "the graph of nograph is private: it runs, but its source cannot be opened"}
    add_script("sc-6", "locked", can_view_source=False)
    assert jv("macros", "get", "locked", "--json").error()["code"] == "source_hidden"


def test_resolution_of_a_macro_reference(jv, fake, add_script):
    add_script("sc-77aa", "Twin")
    add_script("sc-77bb", "twin")
    assert jv("macros", "show", "sc-1", "--json").json()["id"] == "sc-1"
    # An exact id wins over a prefix of another id.
    add_script("sc-1x", "other")
    assert jv("macros", "show", "sc-1", "--json").json()["id"] == "sc-1"
    assert jv("macros", "show", "sc-77a", "--json").json()["id"] == "sc-77aa"
    assert jv("macros", "show", "  FARM ", "--json").json()["id"] == "sc-1"
    twins = jv("macros", "show", "TWIN", "--json")
    assert twins.code == 1
    assert twins.error() == {"code": "ambiguous",
                             "message": '"TWIN" matches several macros: sc-77aa (Twin), sc-77bb (twin); use the id'}
    # Three bytes are no prefix.
    short = jv("macros", "show", "sc-", "--json")
    assert short.error() == {"code": "not_found", "message": 'no macro matches "sc-"'}
    assert [r.path for r in fake.requests("GET")].count("/automations/sc-") == 0


def test_rename_and_private(jv, fake, fake_scripts):
    r = jv("macros", "rename", "farm", "  New  ")
    assert (r.code, r.out) == (0, "Renamed farm to New.\n")
    assert fake.requests("PUT", "/automations/sc-1")[-1].body == b'{"name":"New"}'
    doc = jv("macros", "rename", "new", "Newer", "--json").json()
    assert doc == {"name": "Newer", "script_id": "sc-1", "version": 5}

    r = jv("macros", "private", "newer", "on")
    assert r.out == "Newer is now private.\n"
    assert fake.requests("PUT", "/automations/sc-1")[-1].body == b'{"source_hidden":true}'
    doc = jv("macros", "private", "newer", "off", "--json").json()
    assert doc == {"private": False, "script_id": "sc-1", "version": 7}
    assert fake.requests("PUT", "/automations/sc-1")[-1].body == b'{"source_hidden":false}'
    assert jv("macros", "private", "newer", "off").out == "Newer is now open source.\n"


def test_delete_needs_confirmation(jv, run_tty, fake_env, fake, fake_scripts):
    refused = jv("macros", "delete", "farm")
    assert refused.code == 4
    assert "deleting macro farm (sc-1) needs confirmation: pass --yes" in refused.err
    assert fake.requests("DELETE") == []
    body = jv("macros", "delete", "farm", "--json").error()
    assert body["code"] == "confirmation_required"

    # An unknown macro fails before any question.
    unknown = run_tty("macros", "delete", "nothing", env=fake_env)
    assert unknown.returncode == 1
    assert unknown.terminal == b'jorvanteli: no macro matches "nothing"\r\n'

    no = run_tty("macros", "delete", "farm", env=fake_env, input=[("Type yes to continue: ", "no\n")])
    assert no.returncode == 4 and fake.requests("DELETE") == []
    yes = run_tty("macros", "delete", "farm", env=fake_env, input=[("Type yes to continue: ", "yes\n")])
    assert yes.returncode == 0
    assert yes.stdout == b"Deleted macro farm (sc-1).\n"
    assert [r.path for r in fake.requests("DELETE")] == ["/automations/sc-1"]
    assert "sc-1" not in fake_scripts


def test_delete_with_yes_json(jv, fake, fake_scripts):
    doc = jv("--yes", "macros", "delete", "sc-1", "--json").json()
    assert doc == {"deleted": True, "script_id": "sc-1"}
    assert fake_scripts == {}
