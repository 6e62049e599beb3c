// Oracle: extracts the scenario (staredit\scenario.chk) from a map archive with the npm package
// scm-extractor, which reads archives the way the game does.
// Usage: node scm_extract.js ARCHIVE OUT.chk   (exit code 0 on success, 1 with a message otherwise)
'use strict'
const fs = require('fs')
const createExtractor = require('scm-extractor')

const [archive, out] = process.argv.slice(2)
if (!archive || !out) {
  console.error('usage: node scm_extract.js ARCHIVE OUT.chk')
  process.exit(2)
}
const chunks = []
fs.createReadStream(archive)
  .pipe(createExtractor())
  .on('error', err => {
    console.error('scm-extractor: ' + err.message)
    process.exit(1)
  })
  .on('data', chunk => chunks.push(chunk))
  .on('end', () => {
    fs.writeFileSync(out, Buffer.concat(chunks))
    process.exit(0)
  })
