// Asks bw-chk, which the StarCraft services use to accept uploaded maps, whether each scenario
// (.chk) is an "EUD map": one whose triggers address the game's memory.
//
//   node bw_chk_eud.js FILE...
//
// Prints one line: a JSON array with one object per file, in argument order:
//   { "file", "ok": true, "eud": bool } or { "file", "ok": false, "error" } when bw-chk refuses it.
'use strict'

const fs = require('fs')
const Chk = require('bw-chk')

const results = process.argv.slice(2).map(file => {
  try {
    return { file, ok: true, eud: new Chk(fs.readFileSync(file)).isEudMap() }
  } catch (err) {
    return { file, ok: false, error: String(err && err.message ? err.message : err) }
  }
})
process.stdout.write(JSON.stringify(results) + '\n')
