"""Text from the service on its way to a terminal: control characters are shown
escaped in tables, field blocks, sentences, failure lines and the confirmation
question, so that a phone's name can neither recolour, overwrite nor fake a
row. --json keeps the text exactly."""
import json

from fixtures.session import set_device, start_answer

HOSTILE = "evil\x1b[31mRED\x1b[0m\x07\rX"
SHOWN = r"evil\x1b[31mRED\x1b[0m\x07\rX"
BROKEN = "line\nbreak"


def no_controls(text):
    return not any(c in text for c in "\x1b\x07\r\x9b")


def test_phone_names_in_tables_and_fields(jv, fake_phones):
    fake_phones["ph-1"]["name"], fake_phones["ph-2"]["name"] = HOSTILE, BROKEN
    r = jv("phones", "list")
    assert (r.code, r.err) == (0, "")
    # One row per phone; widths count the escaped text.
    assert r.out == (
        "ID    NAME                           STATE    TIER  REGION   PAID UNTIL\n"
        f"ph-1  {SHOWN}  running  1     eu-west  2030-01-01T00:00:00Z\n"
        "ph-2  line\\nbreak                    running  1     us-east  2030-01-01T00:00:00Z\n")

    r = jv("phones", "show", "ph-1")
    assert r.code == 0 and no_controls(r.out)
    assert r.out.splitlines()[1] == f"name              {SHOWN}"

    doc = jv("phones", "list", "--json").json()
    assert [p["name"] for p in doc["phones"]] == [HOSTILE, BROKEN]
    assert jv("phones", "show", "ph-2", "--json").json()["phone"]["name"] == BROKEN


def test_sentences_failures_and_the_question(jv, fake_phones, run_tty, fake_env):
    fake_phones["ph-1"]["name"] = HOSTILE
    fake_phones["ph-2"]["name"] = "evil\x1b[31mred\x1b[0m\x07\rx"
    # A failure line that lists the service's names (the typed reference is
    # quoted as a literal, the names escaped).
    r = jv("phones", "show", "EVIL\x1b[31mRED\x1b[0m\x07\rX")
    assert r.code == 1 and no_controls(r.err)
    assert r.err.endswith(f"matches several phones: ph-1 ({SHOWN}), ph-2 ({SHOWN.lower()}); use the id\n")
    assert f"ph-1 ({HOSTILE})" in jv("phones", "show", HOSTILE, "--json").error()["message"]

    # The question at a terminal, and the answer's sentence.
    r = run_tty("phones", "cancel", "ph-1", input=[("Type yes", "yes\n")], env=fake_env)
    # (the terminal itself turns each line feed into CR LF)
    assert r.returncode == 0 and no_controls(r.terminal.decode().replace("\r\n", "\n"))
    assert f"deleting phone {SHOWN} (ph-1) for a refund of no credits. Type yes" in r.terminal.decode()
    assert r.stdout.decode() == f"Deleted {SHOWN} (ph-1): refunded 0 credits, balance 120.\n"


def test_login_texts(run_fake, fake):
    start_answer(fake, code="dev-e", user_code="AB\x1b[2JCD", verification_uri_complete=None,
                 verification_uri=fake.https_url + "/device\r")
    set_device(fake, "dev-e", "approved")
    fake.state["auth"]["users"]["u-1"]["name"] = "Ada\x07"
    r = run_fake("login", "--no-browser")
    assert r.returncode == 0, r.stderr
    assert no_controls(r.stderr.decode()) and no_controls(r.stdout.decode())
    assert f"  {fake.https_url}/device\\r\n" in r.stderr.decode()
    assert "shows the code AB\\x1b[2JCD." in r.stderr.decode()
    assert r.stdout.decode() == "Signed in as Ada\\x07 <ada@example.test> (profile default).\n"


BIDI = "pay\u202eexe.txt\u2066x\u2069\u200e\u200f\u061c"
BIDI_SHOWN = r"pay\u{202e}exe.txt\u{2066}x\u{2069}\u{200e}\u{200f}\u{61c}"


def test_bidirectional_controls_cannot_reorder_what_is_shown(jv, fake_phones, fake_scripts):
    fake_phones["ph-1"]["name"] = BIDI
    width = len(BIDI_SHOWN)
    assert jv("phones", "list").out.splitlines() == [
        f"ID    {'NAME'.ljust(width)}  STATE    TIER  REGION   PAID UNTIL",
        f"ph-1  {BIDI_SHOWN}  running  1     eu-west  2030-01-01T00:00:00Z",
        f"ph-2  {'beta'.ljust(width)}  running  1     us-east  2030-01-01T00:00:00Z"]
    assert jv("phones", "show", "ph-1").out.splitlines()[1] == f"name              {BIDI_SHOWN}"
    assert jv("phones", "list", "--json").json()["phones"][0]["name"] == BIDI

    fake_scripts["sc-1"]["name"] = BIDI
    assert jv("macros", "list").out.splitlines()[1] == f"sc-1  {BIDI_SHOWN}  3        yes"
    assert jv("macros", "show", "sc-1", "--json").json()["name"] == BIDI
    assert jv("macros", "rename", "sc-1", "farm").out == f"Renamed {BIDI_SHOWN} to farm.\n"
