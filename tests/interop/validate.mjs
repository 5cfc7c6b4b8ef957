// The Khronos glTF validator on every .gltf and .glb export: no errors and
// no warnings; infos and hints are shown.
//
//   node validate.mjs CASES_JSON
import fs from 'node:fs';
import path from 'node:path';
import validator from 'gltf-validator';

const { cases } = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
let failed = 0;
let checked = 0;
for (const c of cases) {
  for (const file of [c.exports.gltf, c.exports.glb].filter(Boolean)) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      uri: path.basename(file),
      maxIssues: 50,
      // Buffers are embedded: asking for another file is a fault of the export.
      externalResourceFunction: (uri) => Promise.reject(new Error(`asks for an outside resource: ${uri}`)),
    });
    const i = report.issues;
    const bad = i.numErrors > 0 || i.numWarnings > 0;
    console.log(`${path.basename(file)}: ${i.numErrors} errors, ${i.numWarnings} warnings, ${i.numInfos} infos, ` +
      `${i.numHints} hints${bad ? '  FAILED' : ''}`);
    for (const m of i.messages) console.log(`  ${['error', 'warning', 'info', 'hint'][m.severity]} ${m.code} ` +
      `${m.pointer ?? ''}: ${m.message}`);
    ++checked;
    if (bad) ++failed;
  }
}
console.log(`${checked - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
