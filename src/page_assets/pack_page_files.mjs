// Packs a folder of page files into a page table: one blob of Brotli streams
// (identical files share one stream) and a C++ source with the entries in
// the slot order of a hash-and-displace index over their paths. The blob is
// pulled into the object file with .incbin, so megabytes of pages cost the
// compiler nothing.
//
// node pack_page_files.mjs --dir <folder> --cpp <out.cpp> --blob <out.bin> --name <function>

import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || argv[i + 1] === undefined) throw new Error(`bad argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const need of ['dir', 'cpp', 'blob', 'name']) {
    if (!args[need]) throw new Error(`missing --${need}`);
  }
  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(args.name)) throw new Error(`bad --name ${args.name}`);
  return args;
}

function listFiles(root, rel = '') {
  const out = [];
  for (const entry of readdirSync(join(root, rel), { withFileTypes: true })) {
    const path = rel ? `${rel}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...listFiles(root, path));
    else if (entry.isFile()) out.push(path);
  }
  return out;
}

const M64 = (1n << 64n) - 1n;

// Must match page_path_hash in page_table.cpp.
function pathHash(key, path) {
  let h = 0xcbf29ce484222325n ^ key;
  for (const byte of Buffer.from(path, 'utf8')) {
    h ^= BigInt(byte);
    h = (h * 0x100000001b3n) & M64;
  }
  h ^= h >> 33n;
  h = (h * 0xff51afd7ed558ccdn) & M64;
  h ^= h >> 33n;
  h = (h * 0xc4ceb9fe1a85ec53n) & M64;
  h ^= h >> 33n;
  return h;
}

function split(h) {
  return { g: Number(h >> 42n), f1: Number((h >> 21n) & 0x1fffffn), f2: Number(h & 0x1fffffn) };
}

// Places every path in its own slot; null when this key does not work.
function tryIndex(paths, key) {
  const n = paths.length;
  const bucketCount = Math.max(1, Math.ceil(n / 5));
  const hashes = paths.map((p) => split(pathHash(key, p)));
  const buckets = Array.from({ length: bucketCount }, () => []);
  hashes.forEach((h, i) => buckets[h.g % bucketCount].push(i));
  const order = buckets.map((_, b) => b).sort((a, b) => buckets[b].length - buckets[a].length || a - b);
  const slots = new Array(n).fill(-1);
  const displacements = new Array(bucketCount).fill(null).map(() => [0, 0]);
  for (const b of order) {
    const members = buckets[b];
    if (members.length === 0) continue;
    let placed = false;
    search: for (let d1 = 0; d1 < n; d1++) {
      for (let d2 = 0; d2 < n; d2++) {
        const taken = new Set();
        let ok = true;
        for (const i of members) {
          const s = (hashes[i].f2 + hashes[i].f1 * d1 + d2) % n;
          if (slots[s] !== -1 || taken.has(s)) {
            ok = false;
            break;
          }
          taken.add(s);
        }
        if (!ok) continue;
        for (const i of members) slots[(hashes[i].f2 + hashes[i].f1 * d1 + d2) % n] = i;
        displacements[b] = [d1, d2];
        placed = true;
        break search;
      }
    }
    if (!placed) return null;
  }
  return { slots, displacements };
}

function buildIndex(paths) {
  for (let attempt = 0n; attempt < 10000n; attempt++) {
    const key = (0x9e3779b97f4a7c15n * (attempt + 1n)) & M64;
    const index = tryIndex(paths, key);
    if (index) return { key, ...index };
  }
  throw new Error('no perfect hash found for the page paths');
}

function cString(text) {
  let out = '"';
  for (const byte of Buffer.from(text, 'utf8')) {
    if (byte === 0x22 || byte === 0x5c) out += `\\${String.fromCharCode(byte)}`;
    else if (byte >= 0x20 && byte < 0x7f && byte !== 0x3f) out += String.fromCharCode(byte);
    else out += `\\${byte.toString(8).padStart(3, '0')}`;
  }
  return `${out}"`;
}

function writeIfChanged(path, data) {
  mkdirSync(dirname(path), { recursive: true });
  if (existsSync(path)) {
    const old = readFileSync(path);
    if (Buffer.compare(old, Buffer.from(data)) === 0) return;
  }
  writeFileSync(path, data);
}

const args = parseArgs(process.argv.slice(2));
const root = resolve(args.dir);
const paths = listFiles(root)
  .map((rel) => ({ rel, path: `/${rel}` }))
  .sort((a, b) => Buffer.compare(Buffer.from(a.path), Buffer.from(b.path)));

const streams = new Map();
const chunks = [];
let blobSize = 0;
const entries = [];
for (const { rel, path } of paths) {
  const data = readFileSync(join(root, rel));
  const digest = createHash('sha256').update(data).digest('hex');
  let stream = streams.get(digest);
  if (!stream) {
    const compressed = brotliCompressSync(data, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: 11,
        [constants.BROTLI_PARAM_SIZE_HINT]: data.length
      }
    });
    stream = { offset: blobSize, compressedSize: compressed.length };
    chunks.push(compressed);
    blobSize += compressed.length;
    streams.set(digest, stream);
  }
  entries.push({ path, ...stream, size: data.length });
}
if (blobSize >= 2 ** 32) throw new Error('page files too large for the table');
const blob = Buffer.concat(chunks);

const { key, slots, displacements } =
  entries.length > 0 ? buildIndex(entries.map((e) => e.path)) : { key: 0n, slots: [], displacements: [] };

const symbol = `vm_page_blob_${args.name}`;
const blobPath = resolve(args.blob).replace(/\\/g, '\\\\').replace(/"/g, '\\"');
const files = slots
  .map((i) => {
    const e = entries[i];
    return `    {${cString(e.path)}, ${e.offset}u, ${e.compressedSize}u, ${e.size}u},`;
  })
  .join('\n');
const pairs = displacements.map(([d1, d2]) => `    {${d1}u, ${d2}u},`).join('\n');

const totalSize = entries.reduce((sum, e) => sum + e.size, 0);
const cpp = `// Generated at build time from the page build; do not edit.
// ${entries.length} files, ${streams.size} streams, ${blobSize} bytes compressed for ${totalSize} bytes.
#include "page_assets/page_table.h"

asm(R"(
    .section .rodata.${symbol},"a"
    .balign 16
    .globl ${symbol}
    .hidden ${symbol}
    .type ${symbol}, @object
${symbol}:
    .incbin "${blobPath}"
    .byte 0
    .size ${symbol}, . - ${symbol}
    .previous
)");

extern "C" const char ${symbol}[];

namespace vm::page_assets {
namespace {

${entries.length > 0 ? `const PageFile files[] = {\n${files}\n};` : 'const std::span<const PageFile> files;'}
${entries.length > 0 ? `const Displacement displacements[] = {\n${pairs}\n};` : 'const std::span<const Displacement> displacements;'}

}  // namespace

const PageTable& ${args.name}() {
    static const PageTable table{std::string_view(${symbol}, ${blobSize}u), files, displacements, 0x${key.toString(16)}ULL};
    return table;
}

}  // namespace vm::page_assets
`;

writeIfChanged(args.blob, blob);
writeIfChanged(args.cpp, cpp);
console.log(
  `page table ${args.name}: ${entries.length} files, ${streams.size} streams, ${blobSize} bytes compressed for ${totalSize} bytes`
);
