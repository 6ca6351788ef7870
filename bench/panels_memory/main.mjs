// Memory of the whole process tree (the program, its web and network processes) with the main
// window alone and with the main window and nine side panels open. Prints `name value` lines;
// the goal is main + 9 panels within 2.0 × main alone.
//   node bench/panels_memory/main.mjs [test build binary]   (default build/test/velquist)
// Drives the test build through the end-to-end harness (WebDriver under a private Xvfb).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, processTree, sleep } from '../../e2e/lib/index.mjs';

const GOAL_RATIO = 2.0;
const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? path.join(here, '../../build/test/velquist'));
const panels = ['open_review_panel', 'open_search_qa_panel', 'open_tnm_ref_panel', 'open_key_image_panel', 'open_hints_panel',
  'open_boilerplate_panel', 'open_negative_findings_panel', 'open_template_gen_panel', 'open_candidate_panel'];

const app = await launch({ binary });

function tree() {
  const [pid] = app.programPids();
  let pss = 0;
  const comms = {};
  for (const p of processTree(pid)) {
    try {
      pss += Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      const comm = fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      comms[comm] = (comms[comm] ?? 0) + 1;
    } catch {
      // Gone between listing and reading.
    }
  }
  return { pss, comms };
}

try {
  await app.findWindow('main');
  await sleep(4000); // the page settles, its first garbage collections done
  const alone = tree();
  for (const cmd of panels) {
    const r = await app.invoke(cmd, {});
    if (!r.ok) throw new Error(`${cmd}: ${r.error}`);
  }
  await sleep(6000);
  const all = tree();
  const ratio = all.pss / alone.pss;
  console.log(`main_alone_pss_kib ${alone.pss} ${JSON.stringify(alone.comms)}`);
  console.log(`main_and_9_panels_pss_kib ${all.pss} ${JSON.stringify(all.comms)}`);
  console.log(`panels_memory_ratio ${ratio.toFixed(2)} (goal <= ${GOAL_RATIO}: ${ratio <= GOAL_RATIO ? 'met' : 'not met'})`);
} finally {
  await app.close();
}
