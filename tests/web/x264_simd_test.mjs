// The page's MP4 encoder replaces some of x264's functions by our own
// WebAssembly SIMD (src/hosts/web/x264/wasm_*.h), which must give x264's C
// results exactly. The web build makes one program twice, on our SIMD and on
// x264's C (x264/simd_check.c): each prints a line per case, its name and a
// hash of what the function gave. This runs both in Node.js and, for each
// function, names the first case where they part. Ends with "N passed, N failed".
//   node tests/web/x264_simd_test.mjs [folder of the programs, build-web/checks]
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const folder = process.argv[2] ?? 'build-web/checks';

// Each case as [function, case, result], in the order printed.
function run(side) {
  const program = path.join(folder, `x264-check-${side}.js`);
  const out = execFileSync(process.execPath, [program], { encoding: 'utf8', maxBuffer: 64 << 20 });
  return out.trimEnd().split('\n').map((line) => {
    const colon = line.lastIndexOf(': ');
    const name = line.slice(0, colon);
    return [name.split(' ')[0], name, line.slice(colon + 2)];
  });
}

let passed = 0, failed = 0;
function report(ok, label, why) {
  if (ok) {
    ++passed;
    console.log(`ok   x264 SIMD: ${label}`);
  } else {
    ++failed;
    console.log(`FAIL x264 SIMD: ${label}: ${why}`);
  }
}

let simd = [], plain = [];
try {
  simd = run('simd');
  plain = run('plain');
} catch (error) {
  report(false, 'the programs run', error.message.split('\n')[0]);
}
if (simd.length || plain.length) {
  const sameCases = simd.length === plain.length && simd.every((c, i) => c[1] === plain[i][1]);
  report(sameCases && simd.length > 0, 'both programs check the same cases',
    `${simd.length} cases on our SIMD, ${plain.length} on x264's C`);
  if (sameCases) {
    const functions = [...new Set(plain.map(([name]) => name))];
    for (const name of functions) {
      const cases = plain.map((c, i) => [c, simd[i]]).filter(([c]) => c[0] === name);
      const first = cases.find(([c, s]) => c[2] !== s[2]);
      report(!first, `${name} (${cases.length} cases)`,
        first && `first differs at "${first[0][1]}": ${first[1][2]} on our SIMD, ${first[0][2]} in x264's C`);
    }
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
