#!/usr/bin/env python3
"""Writes a large macro graph for the validate benchmark: a chain of blocks,
each a screen point tapped and a delay fed by a value node, with their exec
and data edges; about 4 MiB and 37,000 nodes by default.

Usage: big_graph.py OUT.json [BLOCKS]
"""
import json
import sys


def graph(blocks):
    nodes = [{"id": "start", "type": "on_start", "pos": {"x": 0, "y": 0}}]
    exec_edges, data_edges = [], []
    prev = "start:start"
    for i in range(blocks):
        n = str(i)
        nodes += [
            {"id": "p" + n, "type": "screen_point", "params": {"x": 0.25, "y": 0.75}},
            {"id": "t" + n, "type": "send_tap", "pos": {"x": 216, "y": i * 144}},
            {"id": "v" + n, "type": "value", "params": {"value": {"type": "int", "value": 100 + i % 900}}},
            {"id": "d" + n, "type": "delay", "pos": {"x": 648, "y": i * 144}},
        ]
        exec_edges += [{"from": prev, "to": f"t{n}:in"}, {"from": f"t{n}:out", "to": f"d{n}:in"}]
        data_edges += [{"from": f"p{n}:pos", "to": f"t{n}:pos"}, {"from": f"v{n}:value", "to": f"d{n}:duration_ms"}]
        prev = f"d{n}:out"
    return {
        "version": 1, "nodes": nodes, "exec_edges": exec_edges, "data_edges": data_edges,
        "options": [{"key": "speed", "type": "int", "label": "Speed", "default": 5, "min": 1, "max": 10}],
    }


if __name__ == "__main__":
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        json.dump(graph(int(sys.argv[2]) if len(sys.argv) > 2 else 9250), f)
