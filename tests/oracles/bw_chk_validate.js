// Validates scenario (.chk) files with the bw-chk package, the parser a real StarCraft service
// uses to accept uploaded maps, and prints what it read as JSON.
//
//   node bw_chk_validate.js FILE...
//
// Prints one line: a JSON array with one object per file, in argument order:
//   { "file", "ok": true, "width", "height", "tileset", "title", "description",
//     "meleePlayers", "startLocations": [{"x","y","player"}], "resources": [{"x","y","unitId",
//     "amount"}], "units", "sprites", "triggers" }
// or { "file", "ok": false, "error" } when bw-chk refuses the file. Strings are decoded as
// latin1 so that their bytes compare exactly. Exit code 0 when every file was accepted, 1
// otherwise. Only the chk parsing is used: it needs no game data files.
'use strict'

const fs = require('fs')
const Chk = require('bw-chk')

const START_LOCATION = 214
const NEUTRAL = 11
const isResource = id => (id >= 176 && id <= 178) || id === 188

function summarise(file) {
  try {
    const chk = new Chk(fs.readFileSync(file), { encoding: 'latin1' })
    const units = chk.units.filter(u => !u.sprite)
    return {
      file,
      ok: true,
      width: chk.size[0],
      height: chk.size[1],
      tileset: chk.tileset,
      title: chk.title,
      description: chk.description,
      meleePlayers: chk.maxPlayers(false),
      startLocations: units.filter(u => u.unitId === START_LOCATION)
        .map(u => ({ x: u.x, y: u.y, player: u.player })),
      resources: units.filter(u => isResource(u.unitId) && u.player === NEUTRAL)
        .map(u => ({ x: u.x, y: u.y, unitId: u.unitId, amount: u.resourceAmt })),
      units: chk.units.length,
      sprites: chk.sprites.length,
      // TRIG records as bw-chk reads them (repeated sections appended; fractional when a
      // section is not a whole number of records).
      triggers: chk.triggers().size,
    }
  } catch (err) {
    return { file, ok: false, error: String(err && err.message ? err.message : err) }
  }
}

const results = process.argv.slice(2).map(summarise)
process.stdout.write(JSON.stringify(results) + '\n')
process.exitCode = results.every(r => r.ok) ? 0 : 1
