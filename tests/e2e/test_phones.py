"""The phone commands end to end: tables and JSON answers, phone references,
the confirmation of cancel and recreate, and the service's refusals."""
import json

import pytest

PHONE_KEYS = sorted([
    "id", "name", "desired_state", "current_state", "storage_gib", "tier", "region", "cluster",
    "cluster_online", "update_available", "boot_completed", "apps_installed", "unresponsive",
    "maintenance_kind", "maintenance_state", "migration_target_cluster", "maintenance_failure", "plan",
    "paid_until", "delete_after", "expired", "auto_renews", "cancel_refund_credits", "recreate_pending",
    "created_at", "updated_at", "update_notice_seq", "update_notice_pending", "snapshot_taken_at"])


def test_list_table_and_json(jv, fake_phones):
    fake_phones["ph-2"].update(tier=None, paid_until=None, boot_completed=False, name="Bêta")
    r = jv("phones", "list")
    assert (r.code, r.err) == (0, "")
    assert r.out == (
        "ID    NAME   STATE    TIER  REGION   PAID UNTIL\n"
        "ph-1  alpha  running  1     eu-west  2030-01-01T00:00:00Z\n"
        "ph-2  Bêta   booting  -     us-east  -\n")
    r = jv("phones", "list", "--json")
    doc = r.json()
    assert list(doc) == ["phones", "total"] and doc["total"] == 2
    assert list(doc["phones"][0]) == PHONE_KEYS
    assert doc["phones"][1]["tier"] is None
    # Pretty, two-space indent, keys sorted: exactly what the writer gives.
    assert r.out == json.dumps(doc, indent=2, ensure_ascii=False) + "\n"


def test_list_without_phones(jv, fake_phones):
    fake_phones.clear()
    assert jv("phones", "list").out == "no phones (create one with `jorvanteli phones create`)\n"
    assert jv("phones", "list", "--json").json() == {"phones": [], "total": 0}


def test_show_by_name_prefix_and_uuid(jv, fake, fake_phones):
    r = jv("phones", "show", " ALPHA ")
    assert r.code == 0
    assert r.out == (
        "id                ph-1\n"
        "name              alpha\n"
        "state             running\n"
        "tier              1\n"
        "region            eu-west\n"
        "server online     true\n"
        "plan              monthly\n"
        "paid until        2030-01-01T00:00:00Z\n"
        "auto renews       true\n"
        "update available  false\n"
        "cancel refund     -\n"
        "created           2024-01-01T00:00:00Z\n")
    uuid = "0f8fad5b-d9cb-469f-a165-70867728950e"
    fake_phones[uuid] = dict(fake_phones["ph-1"], id=uuid, name="gamma")
    doc = jv("phones", "show", uuid, "--json").json()
    assert list(doc) == ["phone"] and doc["phone"]["name"] == "gamma"
    # Fetched directly, not looked up in the list.
    assert [r.path for r in fake.requests("GET")][-1] == "/phones/" + uuid
    assert jv("phones", "show", "0f8f", "--json").json()["phone"]["id"] == uuid


@pytest.mark.parametrize("ref,code,message", [
    ("  ", "invalid_argument", "which phone? pass its id or name"),
    ("nobody", "not_found", 'no phone matches "nobody"'),
    ("0f8fad5b-d9cb-469f-a165-000000000000", "not_found",
     'no phone matches "0f8fad5b-d9cb-469f-a165-000000000000"'),
    ("ph-", "not_found", 'no phone matches "ph-"'),
    ("twin", "ambiguous", '"twin" matches several phones: ph-1 (twin), ph-2 (Twin); use the id'),
])
def test_references_that_fail(jv, fake_phones, ref, code, message):
    fake_phones["ph-1"]["name"], fake_phones["ph-2"]["name"] = "twin", "Twin"
    r = jv("phones", "show", ref, "--json")
    assert r.code == 1
    assert r.error() == {"code": code, "message": message}
    r = jv("phones", "show", ref)
    assert (r.out, r.err) == ("", f"jorvanteli: {message}\n")


def test_tiers_regions_vouchers_and_move_targets(jv):
    assert jv("phones", "tiers").out == (
        "TIER  NAME   AVAILABLE  MONTHLY  TRIAL  STREAM\n"
        "1     Basic  true       100      10     30 fps 720p\n"
        "2     Plus   false      250      25     60 fps 1080p\n")
    tiers = jv("phones", "tiers", "--json").json()
    assert list(tiers) == ["tiers"]
    assert list(tiers["tiers"][0]) == ["available", "max_fps", "max_resolution", "monthly_credits", "name",
                                       "tier", "trial_credits"]
    assert jv("phones", "regions").out == (
        "REGION    LABEL        AVAILABLE\n"
        "eu-west   Europe West  true\n"
        "us-east   US East      true\n"
        "ap-south  Asia South   false\n")
    regions = jv("phones", "regions", "--json").json()["regions"]
    assert [r["ping_url"] for r in regions] == ["https://eu.ping.example", None, None]
    assert jv("phones", "vouchers").out == (
        "VOUCHER  TIER  DURATION\n"
        "v-1      2     30 days\n"
        "v-2      1     permanent\n")
    assert jv("phones", "vouchers", "--json").json()["vouchers"][1] == {
        "created_at": "2024-03-02T00:00:00Z", "duration_days": None, "id": "v-2", "tier": 1}
    assert jv("phones", "move-targets", "beta").out == (
        "REGION    LABEL        AVAILABLE  CURRENT\n"
        "eu-west   Europe West  true       false\n"
        "us-east   US East      true       true\n"
        "ap-south  Asia South   false      false\n")
    doc = jv("phones", "move-targets", "beta", "--json").json()
    assert list(doc) == ["phone_id", "targets"] and doc["phone_id"] == "ph-2"
    assert list(doc["targets"][0]) == ["available", "current", "region", "region_label"]


def test_create_with_voucher_and_with_credits(jv, fake):
    r = jv("phones", "create", "--region", "eu-west", "--voucher", "v-1", "--tier", "1", "--name", "mine")
    assert r.code == 0, r.err
    assert r.out.startswith("Created; the phone boots in a few minutes.\nid                00000000-")
    assert fake.requests("POST", "/phones")[0].json() == {
        "name": "mine", "region": "eu-west", "tier": 2, "plan": "voucher", "voucher_id": "v-1"}

    doc = jv("phones", "create", "--region", "us-east", "--tier", "1", "--plan", "trial", "--json").json()
    assert list(doc) == ["phone"] and doc["phone"]["plan"] == "trial"

    # Tier 2 costs more than the balance: the service's numbers reach the error body.
    r = jv("phones", "create", "--region", "us-east", "--tier", "2", "--json")
    assert r.code == 1
    assert r.error() == {"code": "insufficient_credits", "status": 402, "required": 250, "balance": 110,
                         "message": "insufficient credits: not enough credits (required 250, balance 110)"}


@pytest.mark.parametrize("args,message", [
    (["--tier", "1", "--plan", "Trial"], "plan Trial: expected monthly, trial or voucher"),
    (["--voucher", "v-1", "--plan", "monthly"],
     "--voucher creates a voucher phone; drop --plan or use --plan voucher"),
    (["--plan", "voucher"], "plan voucher needs --voucher <id> (see `jorvanteli phones vouchers`)"),
])
def test_create_plan_rules_come_before_sign_in(run_fake, fake, args, message):
    r = run_fake("phones", "create", "--region", "eu-west", *args, "--json")
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"] == {"code": "invalid_argument", "message": message}
    assert fake.requests() == []


def test_create_needs_a_tier_once_signed_in(jv, fake):
    r = jv("phones", "create", "--region", "eu-west", "--json")
    assert r.error() == {"code": "invalid_argument",
                         "message": "which tier? pass --tier (see `jorvanteli phones tiers`)"}
    assert fake.requests("POST") == []


def test_cancel_needs_confirmation(jv, fake, fake_phones):
    fake_phones["ph-1"]["cancel_refund_credits"] = 12
    sentence = "deleting phone alpha (ph-1) for a refund of 12 credits"
    r = jv("phones", "cancel", "alpha", "--json", input=b"yes\n")
    assert r.code == 4
    assert r.error() == {"code": "confirmation_required",
                         "message": sentence + ' needs confirmation: pass --yes (MCP: "confirm": true)'}
    # Not a terminal: nothing is asked, nothing is read.
    r = jv("phones", "cancel", "alpha", input=b"yes\n")
    assert (r.code, r.out) == (4, "")
    assert r.err == f'jorvanteli: {sentence} needs confirmation: pass --yes (MCP: "confirm": true)\n'
    assert fake.requests("POST") == [] and "ph-1" in fake_phones

    r = jv("phones", "cancel", "alpha", "--yes", "--json")
    assert r.code == 0
    assert r.json() == {"balance": 132, "phone_id": "ph-1", "refunded_credits": 12}
    assert "ph-1" not in fake_phones
    r = jv("phones", "cancel", "beta", "-y")
    assert r.out == "Deleted beta (ph-2): refunded 0 credits, balance 132.\n"


def test_confirmation_at_a_terminal(run_tty, fake_env, signed_in, fake, fake_phones):
    signed_in()
    question = "recreating phone beta (ph-2) erases its apps and data. Type yes to continue: "
    r = run_tty("phones", "recreate", "beta", input=[(question, " No \n")], env=fake_env)
    assert r.returncode == 4
    assert fake.requests("POST") == []
    r = run_tty("phones", "recreate", "beta", input=[(question, " YES \n")], env=fake_env)
    assert r.returncode == 0
    assert r.stdout.decode().startswith("Recreate queued: the phone comes back as a fresh image.\n")
    assert "state             recreating\n" in r.stdout.decode()
    assert [q.path for q in fake.requests("POST")] == ["/phones/ph-2/recreate"]
    # --json never asks.
    r = run_tty("phones", "cancel", "beta", "--json", input=b"", env=fake_env)
    assert r.returncode == 4 and b"Type yes" not in r.terminal


def test_one_phone_commands(jv, fake):
    cases = [
        (["restart", "ph-1"], "Restart queued.", "POST", "/phones/ph-1/restart"),
        (["update", "ph-1"], "Update scheduled.", "POST", "/phones/ph-1/update"),
        (["rename", "ph-1", "  omega  "], "Renamed.", "PATCH", "/phones/ph-1"),
        (["recreate", "omega", "--yes"], "Recreate queued: the phone comes back as a fresh image.", "POST",
         "/phones/ph-1/recreate"),
        (["move", "omega", "--region", "us-east"], "Move scheduled.", "POST", "/phones/ph-1/move"),
    ]
    for args, first_line, method, path in cases:
        r = jv("phones", *args)
        assert r.code == 0, (args, r.err)
        assert r.out.startswith(first_line + "\nid                ph-1\n"), args
        assert fake.requests(method, path), args
        assert list(jv("phones", *args, "--json").json()) == ["phone"], args
    assert fake.requests("PATCH")[0].json() == {"name": "omega"}
    assert "name              omega\n" in jv("phones", "show", "ph-1").out


def test_extend_answers_the_balance(jv):
    r = jv("phones", "extend", "alpha")
    assert r.code == 0
    assert r.out.startswith("Extended by 30 days; balance 20.\nid                ph-1\n")
    assert "paid until        2030-02-01T00:00:00Z\n" in r.out
    r = jv("phones", "extend", "alpha", "--json")
    assert r.code == 1
    assert r.error() == {"code": "insufficient_credits", "status": 402, "required": 100, "balance": 20,
                         "message": "insufficient credits: not enough credits (required 100, balance 20)"}


def test_move_to_an_unavailable_region_then_from_its_snapshot(jv, fake):
    r = jv("phones", "move", "alpha", "--region", "ap-south", "--json")
    assert r.code == 1
    error = r.error()
    assert error["code"] == "cluster_unavailable"
    assert error["snapshot_taken_at"] == "2024-06-01T12:00:00Z"
    r = jv("phones", "move", "alpha", "--region", "ap-south", "--from-snapshot", error["snapshot_taken_at"])
    assert r.code == 0, r.err
    assert fake.requests("POST", "/phones/ph-1/move")[-1].json() == {
        "region": "ap-south", "from_snapshot": True, "snapshot_taken_at": "2024-06-01T12:00:00Z"}
    assert "state             maintenance:migration\n" in r.out


def test_signed_out_commands_send_nothing(run_fake, fake):
    r = run_fake("phones", "list", "--json")
    assert r.returncode == 3
    assert json.loads(r.stdout)["error"]["code"] == "not_logged_in"
    assert fake.requests() == []
