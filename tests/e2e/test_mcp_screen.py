"""Screen tools over MCP against the fake stream server: the screenshot's picture as an
image item, and input tools with the text item alone."""
import base64
import json

from fixtures.mcp import call, lines_in
from fixtures.screen import mixed_text, play, read_png


def test_the_screenshot_is_an_image_item_after_its_answer(run_fake, fake, signed_in, tmp_path):
    signed_in()
    stream = fake.state["stream"]
    stream["scripts"] = [play(), play()]
    saved = tmp_path / "shot.png"
    r = run_fake("mcp", input=lines_in([call(1, "screenshot", {"phone": "ph-1"}),
                                        call(2, "tap", {"phone": "ph-1", "x": 10, "y": 20, "hold_ms": 0}),
                                        call(3, "screenshot", {"phone": "ph-1", "path": str(saved)})]),
                 timeout=60)
    assert (r.returncode, r.stderr) == (0, b"")
    shot, tap, saved_shot = (json.loads(l)["result"] for l in r.stdout.decode().splitlines())

    assert shot["isError"] is False, shot
    text, image = shot["content"]
    png = base64.b64decode(image["data"], validate=True)
    assert (image["type"], image["mimeType"]) == ("image", "image/png")
    assert read_png(png)[:2] == (64, 48)
    assert shot["structuredContent"] == {"bytes": len(png), "format": "png", "height": 48, "path": None,
                                         "phone_id": "ph-1", "width": 64}
    assert json.loads(text["text"]) == shot["structuredContent"]

    assert tap["isError"] is False, tap
    assert [c["type"] for c in tap["content"]] == ["text"]
    assert tap["structuredContent"] == {"height": 48, "phone_id": "ph-1", "width": 64, "x": 10, "y": 20}

    # With a path the file is written too, and the picture still comes back.
    assert saved_shot["structuredContent"]["path"] == str(saved)
    assert base64.b64decode(saved_shot["content"][1]["data"]) == saved.read_bytes()


def test_type_text_takes_a_megabyte_as_injected_text_or_through_the_input_method(run_fake, fake, signed_in):
    signed_in()
    stream = fake.state["stream"]
    stream["scripts"] = [play(), [{"ime": True}] + play()]
    text = mixed_text(1 << 20)
    arguments = {"phone": "ph-1", "text": text}
    r = run_fake("mcp", input=lines_in([json.dumps({"jsonrpc": "2.0", "id": i, "method": "tools/call",
                                                    "params": {"name": "type_text", "arguments": arguments}},
                                                   ensure_ascii=False) for i in (1, 2)]),
                 timeout=120)
    assert (r.returncode, r.stderr) == (0, b"")
    answers = [json.loads(l)["result"] for l in r.stdout.decode().splitlines()]
    for answer, connection, (kind, limit) in zip(answers, stream["connections"],
                                                 [("inject_text", 300), ("ime_commit", 4096)]):
        assert answer["isError"] is False, answer
        assert answer["structuredContent"] == {"characters": len(text), "phone_id": "ph-1"}
        frames = [f for f in connection["frames"] if f["type"] in ("inject_text", "ime_commit")]
        assert {f["type"] for f in frames} == {kind}
        assert max(len(f["text"].encode()) for f in frames) <= limit
        assert "".join(f["text"] for f in frames) == text
    assert len(answers) == len(stream["connections"]) == 2
