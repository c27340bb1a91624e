// The floor of the benchmark: answers each request at once with a result
// made in advance (the same texts as the other two servers), so that its
// round trips are what the pipes and the driver cost on this machine.
import { readFileSync, writeSync } from 'node:fs';

const served = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const results = {
  initialize: JSON.stringify(served.initialize),
  'tools/list': JSON.stringify({ tools: served.tools }),
};
for (const [name, answer] of Object.entries(served.answers)) results[`tools/call ${name}`] = JSON.stringify(answer);

let pending = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  pending += chunk;
  let at;
  while ((at = pending.indexOf('\n')) >= 0) {
    const request = JSON.parse(pending.slice(0, at));
    pending = pending.slice(at + 1);
    if (request.id === undefined) continue;
    const key = request.method === 'tools/call' ? `tools/call ${request.params.name}` : request.method;
    writeSync(1, `{"id":${JSON.stringify(request.id)},"jsonrpc":"2.0","result":${results[key] ?? '{}'}}\n`);
  }
});
