// Oracle: extracts the scenario (staredit\scenario.chk) of many map archives with the npm
// package scm-extractor, one after another in one node process (a process per map would cost
// more than the extraction).
// Usage: node scm_extract_many.js ARCHIVE OUT.chk [ARCHIVE OUT.chk]...
// Writes each OUT that could be extracted; prints one line per archive that failed. Exit code 0
// when every archive was extracted, 1 otherwise.
'use strict'
const fs = require('fs')
const createExtractor = require('scm-extractor')

const args = process.argv.slice(2)
if (args.length === 0 || args.length % 2 !== 0) {
  console.error('usage: node scm_extract_many.js ARCHIVE OUT.chk [ARCHIVE OUT.chk]...')
  process.exit(2)
}

function extract(archive, out) {
  return new Promise(resolve => {
    const chunks = []
    fs.createReadStream(archive)
      .pipe(createExtractor())
      .on('error', err => resolve('scm-extractor: ' + archive + ': ' + err.message))
      .on('data', chunk => chunks.push(chunk))
      .on('end', () => {
        fs.writeFileSync(out, Buffer.concat(chunks))
        resolve(null)
      })
  })
}

;(async () => {
  let failed = 0
  for (let i = 0; i < args.length; i += 2) {
    const error = await extract(args[i], args[i + 1])
    if (error) {
      failed++
      console.log(error)
    }
  }
  process.exit(failed ? 1 : 0)
})()
