// Decodes PKWare DCL ("implode") streams with the implode-decoder package.
// Usage: node implode_decode.js <stream> <decoded> [<stream> <decoded> ...]
// Writes each stream's decoded bytes to the file after it; exits 1 (with a message) when a stream
// does not decode.
'use strict';
const fs = require('fs');
const { Readable } = require('stream');
const createDecoder = require('implode-decoder');

function decode(bytes) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const decoder = createDecoder();
    decoder.on('data', (chunk) => chunks.push(chunk));
    decoder.on('error', reject);
    decoder.on('end', () => resolve(Buffer.concat(chunks)));
    Readable.from([bytes]).pipe(decoder);
  });
}

async function main(args) {
  if (args.length === 0 || args.length % 2 !== 0) {
    throw new Error('usage: implode_decode.js <stream> <decoded> [<stream> <decoded> ...]');
  }
  for (let i = 0; i < args.length; i += 2) {
    const decoded = await decode(fs.readFileSync(args[i]));
    fs.writeFileSync(args[i + 1], decoded);
  }
}

main(process.argv.slice(2)).catch((error) => {
  console.error(String(error && error.message ? error.message : error));
  process.exit(1);
});
