// Lays a macro graph out with elkjs (layered, left to right), the same nodes
// and edges as tidy sees them, every node 184 by 100. Prints the best wall
// and the best processor time of `runs` layouts in milliseconds (conversion
// and start-up excluded).
//   node bench/elk_layout.js GRAPH.json [runs]
"use strict";
const fs = require("fs");
const path = require("path");
const ELK = require(path.join(__dirname, "..", "node_modules", "elkjs", "lib", "elk.bundled.js"));

const graph = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const runs = Number(process.argv[3] || 1);
const node = (ref) => ref.split(":")[0];

function elkGraph() {
  const ids = new Set();
  const children = [];
  for (const n of graph.nodes) {
    if (ids.has(n.id)) continue;
    ids.add(n.id);
    children.push({ id: n.id, width: 184, height: 100 });
  }
  const edges = [];
  for (const e of [...(graph.exec_edges || []), ...(graph.data_edges || [])]) {
    const s = node(e.from), t = node(e.to);
    if (ids.has(s) && ids.has(t) && s !== t) edges.push({ id: `e${edges.length}`, sources: [s], targets: [t] });
  }
  return {
    id: "root",
    layoutOptions: { "elk.algorithm": "layered", "elk.direction": "RIGHT" },
    children,
    edges,
  };
}

(async () => {
  const elk = new ELK();
  let wall = Infinity, cpu = Infinity;
  for (let i = 0; i < runs; i++) {
    const g = elkGraph();
    const start = process.hrtime.bigint();
    const used = process.cpuUsage();
    await elk.layout(g);
    const spent = process.cpuUsage(used);
    wall = Math.min(wall, Number(process.hrtime.bigint() - start) / 1e6);
    cpu = Math.min(cpu, (spent.user + spent.system) / 1e3);
  }
  console.log(wall.toFixed(1), cpu.toFixed(1));
})();
