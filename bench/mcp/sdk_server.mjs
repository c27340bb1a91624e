// The peer of the benchmark: an MCP server built with the official TypeScript
// SDK that serves the same tool list and the same offline answers as
// `jorvanteli mcp`, read from the JSON file named by its first argument:
// {"initialize": <result>, "tools": [...], "answers": {"<tool>": <tool result>}}.
import { readFileSync } from 'node:fs';

import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { CallToolRequestSchema, ListToolsRequestSchema, McpError } from '@modelcontextprotocol/sdk/types.js';

const served = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const init = served.initialize;
const server = new Server(init.serverInfo, { capabilities: init.capabilities, instructions: init.instructions });
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools: served.tools }));
server.setRequestHandler(CallToolRequestSchema, async (request) => {
  const answer = served.answers[request.params.name];
  if (!answer) throw new McpError(-32602, `unknown tool ${request.params.name}`);
  return answer;
});
await server.connect(new StdioServerTransport());
