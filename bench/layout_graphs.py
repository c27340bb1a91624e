"""Macro graphs for the layout benchmark, without positions (so tidy lays
out every node): realistic flows of 1k, 10k and 40k nodes, and shapes that
break naive layouts. Deterministic (fixed seeds).

    python3 bench/layout_graphs.py OUT_DIR [NAME ...]
"""
import json
import os
import random
import sys

EXEC = [("delay", ["out"], ["duration_ms"], None), ("send_tap", ["out"], ["pos"], "pos"),
        ("log", ["out"], ["text"], None), ("branch", ["true", "false"], ["condition"], None),
        ("sequence", ["0", "1"], [], None)]
VALUE = [("value", None, [], "value"), ("screen_point", None, [], "pos"), ("math", None, ["a", "b"], "result"),
         ("compare", None, ["a", "b"], "result")]


class Graph:
    def __init__(self):
        self.nodes, self.exec_edges, self.data_edges = [], [], []

    def node(self, nid, ntype, params=None):
        n = {"id": nid, "type": ntype}
        if params:
            n["params"] = params
        self.nodes.append(n)
        return nid

    def exec(self, a, pin, b, to="in"):
        self.exec_edges.append({"from": f"{a}:{pin}", "to": f"{b}:{to}"})

    def data(self, a, pin, b, to):
        self.data_edges.append({"from": f"{a}:{pin}", "to": f"{b}:{to}"})

    def doc(self):
        return {"version": 1, "nodes": self.nodes, "exec_edges": self.exec_edges, "data_edges": self.data_edges}


def flow(n, seed=1):
    """Triggers with chains, branches, sequences and loops; value nodes (and
    chains of them) feeding the inputs."""
    rng = random.Random(seed)
    g = Graph()
    i = 0
    while i < n:
        trig = g.node(f"t_{i}", "on_start")
        i += 1
        frontier = [(trig, "start")]
        length = rng.randint(20, 200)
        chain = []
        for _ in range(length):
            if i >= n or not frontier:
                break
            src, pin = frontier.pop(rng.randrange(len(frontier)))
            kind = EXEC[rng.choice([0, 0, 1, 1, 2, 3, 4])]
            nid = g.node(f"n_{i}", kind[0], {"text": f"step {i}"} if kind[0] == "log" else None)
            i += 1
            g.exec(src, pin, nid)
            chain.append(nid)
            for out in kind[1]:
                frontier.append((nid, out))
            if len(chain) > 5 and rng.random() < 0.05:  # a loop back
                g.exec(nid, kind[1][0], chain[rng.randrange(len(chain) - 3)])
            for inp in kind[2]:
                if i >= n or rng.random() < 0.3:
                    continue
                v = VALUE[rng.randrange(len(VALUE))]
                params = {"value": {"type": "int", "value": rng.randint(0, 999)}} if v[0] == "value" else None
                vid = g.node(f"v_{i}", v[0], params)
                i += 1
                g.data(vid, v[3], nid, inp)
                for vin in v[2]:  # a value chain one deeper
                    if i < n and rng.random() < 0.4:
                        wid = g.node(f"w_{i}", "value", {"value": {"type": "float", "value": 0.5}})
                        i += 1
                        g.data(wid, "value", vid, vin)
    return g.doc()


def ladder(n):
    """One long line of sequences, each also jumping two steps ahead: every
    node is a merge point."""
    g = Graph()
    g.node("t", "on_start")
    g.exec("t", "start", "s_0")
    for i in range(n - 1):
        g.node(f"s_{i}", "sequence")
        if i + 1 < n - 1:
            g.exec(f"s_{i}", "0", f"s_{i + 1}")
        if i + 2 < n - 1:
            g.exec(f"s_{i}", "1", f"s_{i + 2}")
    return g.doc()


def long_spans(n):
    """A main line, and side chains that leave near its start and rejoin it
    near its end, spanning thousands of columns."""
    g = Graph()
    g.node("t", "on_start")
    main = n // 2
    prev, pin = "t", "start"
    for i in range(main):
        g.node(f"m_{i}", "sequence")
        g.exec(prev, pin, f"m_{i}")
        prev, pin = f"m_{i}", "0"
    i = 0
    k = 0
    while main + i < n - 1:
        src = f"m_{k % 100}"
        dst = f"m_{main - 1 - (k % 100)}"
        a, b = f"x_{k}_a", f"x_{k}_b"
        g.node(a, "delay")
        g.node(b, "delay")
        g.exec(src, "1", a)
        g.exec(a, "out", b)
        g.exec(b, "out", dst)
        i += 2
        k += 1
    return g.doc()


def forced_starts(n):
    """Pairs of flows whose values feed each other: every pair is a cycle
    between blocks that only a forced start resolves."""
    g = Graph()
    for k in range(n // 6):
        ta, tb, a, b, ma, mb = (f"{p}_{k}" for p in ("ta", "tb", "a", "b", "ma", "mb"))
        g.node(ta, "on_start")
        g.node(tb, "on_start")
        g.node(a, "send_tap")
        g.node(b, "send_tap")
        g.node(ma, "math")
        g.node(mb, "math")
        g.exec(ta, "start", a)
        g.exec(tb, "start", b)
        g.data(a, "pos", ma, "a")
        g.data(ma, "result", b, "pos")
        g.data(b, "pos", mb, "a")
        g.data(mb, "result", a, "pos")
    return g.doc()


def reversed_chains(n):
    """Chains whose ids run against the flow, in reverse document order."""
    g = Graph()
    per = 1000
    for c in range(n // per):
        ids = [f"c{c}_{per - j}" for j in range(per)]
        g.node(f"t{c}", "on_start")
        g.exec(f"t{c}", "start", ids[0])
        for j, nid in enumerate(ids):
            g.node(nid, "delay")
            if j + 1 < per:
                g.exec(nid, "out", ids[j + 1])
    g.nodes.reverse()
    return g.doc()


def loose_around_flow(n):
    """20k nodes on their own around one wide flow (a tree of branches)."""
    g = Graph()
    loose = min(20000, n // 2)
    for i in range(loose):
        g.node(f"l_{i}", "log", {"text": "alone"})
    g.node("t", "on_start")
    g.exec("t", "start", "b_0")
    for i in range(n - loose - 1):
        g.node(f"b_{i}", "branch")
        for k, pin in ((2 * i + 1, "true"), (2 * i + 2, "false")):
            if k < n - loose - 1:
                g.exec(f"b_{i}", pin, f"b_{k}")
    return g.doc()


GRAPHS = {
    "flow-1k": lambda: flow(1000),
    "flow-10k": lambda: flow(10000),
    "flow-40k": lambda: flow(40000),
    "ladder-20k": lambda: ladder(20000),
    "long-spans-20k": lambda: long_spans(20000),
    "forced-starts-20k": lambda: forced_starts(20000),
    "reversed-chains-20k": lambda: reversed_chains(20000),
    "loose-around-flow-40k": lambda: loose_around_flow(40000),
}


def main():
    out = sys.argv[1]
    names = sys.argv[2:] or list(GRAPHS)
    os.makedirs(out, exist_ok=True)
    for name in names:
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump(GRAPHS[name](), f, separators=(",", ":"))
        print(name)


if __name__ == "__main__":
    main()
