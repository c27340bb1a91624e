// Writes js_number_golden.tsv: the bits of a double (16 hex digits) and the
// text that String(x) gives for it. Run once with node; the tests read the
// committed table.
//   node js_number_golden.js > js_number_golden.tsv
"use strict";
const buf = new DataView(new ArrayBuffer(8));
const fromBits = (bits) => { buf.setBigUint64(0, bits); return buf.getFloat64(0); };
const toBits = (x) => { buf.setFloat64(0, x); return buf.getBigUint64(0); };
let state = 0x9E3779B97F4A7C15n;
const mask = (1n << 64n) - 1n;
const next = () => {  // xorshift64*
  state ^= state >> 12n; state ^= (state << 25n) & mask; state ^= state >> 27n;
  return (state * 0x2545F4914F6CDD1Dn) & mask;
};
const xs = [];
for (let i = 0; i < 1500; i++) xs.push(fromBits(next()));                     // any bits
for (let i = 0; i < 300; i++) xs.push(fromBits(next() & 0x000FFFFFFFFFFFFFn));  // subnormals
for (let i = 0; i < 300; i++) xs.push(fromBits(next() & 0x800FFFFFFFFFFFFFn | 0x0010000000000000n * BigInt(i % 3)));
const around = (x, n) => { const b = toBits(x); for (let d = -n; d <= n; d++) xs.push(fromBits(b + BigInt(d))); };
for (const x of [2 ** 53, 2 ** 54, 1e21, 1e20, 1e-6, 1e-7, 1, 0.1, 123456789012345680000, 5e-324 * 2 ** 52])
  around(x, 20);
for (let e = -330; e <= 310; e++) { xs.push(Number(`1e${e}`)); xs.push(Number(`-7.25e${e}`)); }
for (let i = 0; i < 300; i++) xs.push(Number(next() % 100000000n) / 100);      // short decimals
for (let i = 0; i < 200; i++) xs.push(Number(next() >> 11n));                   // big integers
const seen = new Set();
for (const x of xs) {
  if (Number.isNaN(x)) continue;
  const bits = toBits(x).toString(16).padStart(16, "0");
  if (seen.has(bits)) continue;
  seen.add(bits);
  console.log(`${bits}\t${String(x)}`);
}
