// Checks binary glTF files with the Khronos validator: each file named on the command line is
// read and validated, the reports are printed as one JSON array, and the exit code is 1 when
// any report has errors (2 when a file cannot be read). Issue codes named in the environment
// variable GLB_ALLOWED (comma separated) are not counted as errors.
'use strict';
const fs = require('fs');
const validator = require('gltf-validator');

async function main(files) {
  const allowed = new Set((process.env.GLB_ALLOWED || '').split(',').filter((c) => c !== ''));
  const reports = [];
  let failed = false;
  for (const file of files) {
    let bytes;
    try {
      bytes = fs.readFileSync(file);
    } catch (error) {
      console.error(`${file}: ${error.message}`);
      process.exitCode = 2;
      return;
    }
    let report;
    try {
      report = await validator.validateBytes(new Uint8Array(bytes), {
        uri: file,
        format: 'glb',
        maxIssues: 0,
      });
    } catch (error) {
      // The validator gives up on some broken files: that is an error too.
      failed = true;
      reports.push({file, errors: 1, thrown: String(error)});
      continue;
    }
    const errors = report.issues.messages.filter((m) => m.severity === 0 && !allowed.has(m.code));
    if (errors.length > 0) failed = true;
    reports.push({file, errors: errors.length, issues: report.issues});
  }
  console.log(JSON.stringify(reports, null, 1));
  if (failed) process.exitCode = 1;
}

if (process.argv.length < 3) {
  console.error('usage: node validate.js FILE.glb...');
  process.exitCode = 2;
} else {
  main(process.argv.slice(2)).catch((error) => {
    console.error(String(error));
    process.exitCode = 2;
  });
}
