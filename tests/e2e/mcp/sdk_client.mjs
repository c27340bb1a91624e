// Drives `jorvanteli mcp` with the official MCP TypeScript SDK client.
// Environment: JORVANTELI_BIN (the server), JV_SERVER_ENV (JSON object of the
// variables the server gets besides the SDK's default ones).
// Exits non-zero with the failed assertion on standard error.
import assert from 'node:assert/strict';

import Ajv from 'ajv';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ErrorCode, McpError } from '@modelcontextprotocol/sdk/types.js';

const transport = new StdioClientTransport({
  command: process.env.JORVANTELI_BIN,
  args: ['mcp'],
  env: JSON.parse(process.env.JV_SERVER_ENV ?? '{}'),
  stderr: 'inherit',
});
let negotiated;
transport.setProtocolVersion = (version) => { negotiated = version; };

const client = new Client({ name: 'jorvanteli-e2e', version: '1.0.0' });
await client.connect(transport);

// The client asks for a newer version than the server speaks and accepts its answer.
assert.equal(negotiated, '2025-06-18');
assert.deepEqual(client.getServerVersion(), { name: 'jorvanteli', title: 'Jorvanteli', version: '0.1.7' });
assert.deepEqual(client.getServerCapabilities(), { logging: {}, tools: { listChanged: false } });
assert.match(client.getInstructions(), /^Manage the user's Jorvanteli cloud Android phones\./);
assert.deepEqual(await client.ping(), {});

// Every input schema is a valid JSON Schema, accepts the required members and
// announces that it takes no others.
const { tools } = await client.listTools();
assert.equal(tools.length, 63);
const ajv = new Ajv({ strict: true, allErrors: true });
const sample = { string: 's', integer: 1, number: 0.5, boolean: true, object: {}, array: [] };
for (const tool of tools) {
  assert.ok(ajv.validateSchema(tool.inputSchema), `${tool.name}: ${ajv.errorsText(ajv.errors)}`);
  const validate = ajv.compile(tool.inputSchema);
  const args = {};
  for (const name of tool.inputSchema.required) {
    const prop = tool.inputSchema.properties[name];
    args[name] = prop.enum ? prop.enum[0] : sample[prop.type ?? 'string'];
  }
  assert.ok(validate(args), `${tool.name} ${JSON.stringify(args)}: ${ajv.errorsText(validate.errors)}`);
  assert.ok(!validate({ ...args, no_such_member: 1 }), tool.name);
}
const clicker = ajv.compile(tools.find((t) => t.name === 'autoclicker').inputSchema);
assert.ok(!clicker({ phone: 'p', action: 'on', rate: 3 }));
assert.ok(!clicker({ phone: 'p', action: 'on', x: 1.5, y: 0 }));

// Tools that need no session answer offline.
const text = (result) => JSON.parse(result.content[0].text);
const version = await client.callTool({ name: 'version' });
assert.equal(version.isError, false);
assert.equal(version.structuredContent.version, '0.1.7');
assert.deepEqual(text(version), version.structuredContent);
assert.equal(version.content[0].text, JSON.stringify(version.structuredContent, null, 2));

const guide = await client.callTool({ name: 'agent_guide', arguments: {} });
assert.deepEqual(Object.keys(guide.structuredContent), ['guide']);
assert.match(guide.structuredContent.guide, /^jorvanteli: manage Jorvanteli cloud Android phones/);

const nodes = await client.callTool({ name: 'macro_nodes', arguments: { category: 'flow' } });
assert.equal(nodes.isError, false, JSON.stringify(nodes.structuredContent));

// Failures are tool results with isError, not protocol errors.
const invalid = await client.callTool({ name: 'macro_validate', arguments: { graph: { version: 2, nodes: 'x' } } });
assert.equal(invalid.isError, true);
assert.equal(invalid.structuredContent.error.code, 'graph_invalid');
assert.deepEqual(text(invalid), invalid.structuredContent);

const refused = await client.callTool({ name: 'tap', arguments: { phone: 'p', x: 1.5, y: 2 } });
assert.deepEqual(refused.structuredContent, {
  error: { code: 'invalid_argument', message: 'arguments: invalid type: floating point `1.5`, expected i32' },
});
const signedOut = await client.callTool({ name: 'phones_list' });
assert.equal(signedOut.isError, true);
assert.equal(signedOut.structuredContent.error.code, 'not_logged_in');

await assert.rejects(client.callTool({ name: 'no_such_tool' }),
  (e) => e instanceof McpError && e.code === ErrorCode.InvalidParams && /unknown tool no_such_tool/.test(e.message));

// Log levels.
assert.deepEqual(await client.setLoggingLevel('warning'), {});
await assert.rejects(client.setLoggingLevel('loud'),
  (e) => e instanceof McpError && e.code === ErrorCode.InvalidParams && /unknown log level loud/.test(e.message));

await client.close();
console.log('ok');
