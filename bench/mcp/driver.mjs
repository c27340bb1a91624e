// Side-by-side MCP benchmark: `jorvanteli mcp` and a server made with the
// official TypeScript SDK (sdk_server.mjs) serving the same tool list and the
// same offline answers. The two are spawned in turn, in one run, and each
// is measured for: spawn to "initialize" answered, the median and p99 of
// sequential round trips of tools/list, tools/call version and tools/call
// macro_nodes, and its peak resident memory.
//
//   node bench/mcp/driver.mjs [--rounds 10] [--calls 200]
// JORVANTELI_BIN: the executable (default build/jorvanteli).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const bin = process.env.JORVANTELI_BIN ?? join(root, 'build', 'jorvanteli');
const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const rounds = arg('--rounds', 10);
const calls = arg('--calls', 200);

const work = mkdtempSync(join(tmpdir(), 'jv-mcp-bench-'));
const env = {
  PATH: process.env.PATH, HOME: process.env.HOME ?? work,
  JORVANTELI_CONFIG_DIR: join(work, 'config'), JORVANTELI_TOKEN_STORE: 'file', JORVANTELI_NO_UPDATE_CHECK: '1',
};

// A child speaking JSON-RPC lines. Requests go one at a time, so the next
// line is the answer: the timed path only looks for line ends (the client's
// own cost is the same for both servers, and kept small); `request` parses
// the answer, `trip` does not.
class Peer {
  constructor(command, args) {
    this.start = process.hrtime.bigint();
    this.child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
    this.chunks = [];
    this.waiting = null;
    this.child.stdout.on('data', (chunk) => {
      let from = 0;
      let at;
      while ((at = chunk.indexOf(10, from)) >= 0) {
        this.chunks.push(chunk.subarray(from, at));
        const line = this.chunks;
        this.chunks = [];
        from = at + 1;
        const resolve = this.waiting;
        this.waiting = null;
        resolve(line);
      }
      if (from < chunk.length) this.chunks.push(chunk.subarray(from));
    });
    this.id = 0;
  }
  trip(method, params) {
    const id = ++this.id;
    return new Promise((resolve) => {
      this.waiting = resolve;
      this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
    });
  }
  async request(method, params) {
    return JSON.parse(Buffer.concat(await this.trip(method, params)).toString('utf8'));
  }
  notify(method) { this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method }) + '\n'); }
  peakRssKb() {
    const status = readFileSync(`/proc/${this.child.pid}/status`, 'utf8');
    return Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
  }
  end() {
    return new Promise((resolve) => { this.child.on('exit', resolve); this.child.stdin.end(); });
  }
}

const initParams = { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } };
const workload = [
  ['tools/list', 'tools/list', {}],
  ['tools/call version', 'tools/call', { name: 'version', arguments: {} }],
  ['tools/call macro_nodes', 'tools/call', { name: 'macro_nodes', arguments: {} }],
];

// What the SDK server serves: jorvanteli's own list and answers.
async function servedByJorvanteli() {
  const peer = new Peer(bin, ['mcp']);
  const init = (await peer.request('initialize', initParams)).result;
  const tools = (await peer.request('tools/list', {})).result.tools;
  const answers = {};
  for (const [, method, params] of workload.slice(1)) answers[params.name] = (await peer.request(method, params)).result;
  await peer.end();
  return { initialize: init, tools, answers };
}

async function measure(command, args) {
  const peer = new Peer(command, args);
  await peer.request('initialize', initParams);
  const startMs = Number(process.hrtime.bigint() - peer.start) / 1e6;
  peer.notify('notifications/initialized');
  const trips = {};
  for (const [label, method, params] of workload) {
    const answer = await peer.request(method, params);
    if (!answer.result || answer.result.isError) throw new Error(`${label}: ${JSON.stringify(answer)}`);
    const times = [];
    for (let i = 0; i < calls; ++i) {
      const t0 = process.hrtime.bigint();
      await peer.trip(method, params);
      times.push(Number(process.hrtime.bigint() - t0) / 1e3);
    }
    trips[label] = times;
  }
  const rss = peer.peakRssKb();
  await peer.end();
  return { startMs, trips, rss };
}

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const median = (xs) => quantile(xs, 0.5);

const servedFile = join(work, 'served.json');
writeFileSync(servedFile, JSON.stringify(await servedByJorvanteli()));
const peers = {
  jorvanteli: [bin, ['mcp']],
  'SDK server': [process.execPath, [join(here, 'sdk_server.mjs'), servedFile]],
  floor: [process.execPath, [join(here, 'floor_server.mjs'), servedFile]],
};
const runs = { jorvanteli: [], 'SDK server': [], floor: [] };
for (let r = 0; r < rounds; ++r) {
  const order = r % 2 ? ['SDK server', 'floor', 'jorvanteli'] : ['jorvanteli', 'floor', 'SDK server'];
  for (const name of order) runs[name].push(await measure(...peers[name]));
}

const summary = {};
for (const [name, list] of Object.entries(runs)) {
  const s = { start: median(list.map((m) => m.startMs)), rss: Math.max(...list.map((m) => m.rss)) };
  for (const [label] of workload) {
    const all = list.flatMap((m) => m.trips[label]);
    s[label] = { median: median(all), p99: quantile(all, 0.99) };
  }
  summary[name] = s;
}
const jv = summary.jorvanteli;
const sdk = summary['SDK server'];
const floor = summary.floor;
const fmt = (x, digits = 1) => x.toFixed(digits);
const rows = [['measure', 'jorvanteli', 'SDK server', 'ratio', 'floor'],
  ['spawn → initialize answered (ms, median)', fmt(jv.start, 2), fmt(sdk.start, 2), fmt(jv.start / sdk.start, 3),
   fmt(floor.start, 2)]];
for (const [label] of workload) {
  for (const q of ['median', 'p99']) {
    rows.push([`${label} (µs, ${q})`, fmt(jv[label][q]), fmt(sdk[label][q]), fmt(jv[label][q] / sdk[label][q], 3),
      fmt(floor[label][q])]);
  }
}
rows.push(['peak RSS (MiB)', fmt(jv.rss / 1024), fmt(sdk.rss / 1024), fmt(jv.rss / sdk.rss, 3), fmt(floor.rss / 1024)]);
console.log(`${rounds} rounds of each server, alternating; ${calls} sequential calls of each kind a round; ` +
  'floor: a plain node server answering with results made in advance\n');
console.log(`| ${rows[0].join(' | ')} |\n|${rows[0].map(() => '---').join('|')}|`);
for (const row of rows.slice(1)) console.log(`| ${row.join(' | ')} |`);
rmSync(work, { recursive: true, force: true });
