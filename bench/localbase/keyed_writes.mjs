// Writes of many rows in one request, with and without write keys, and another account's
// small reads while one account sends many such requests at once (bench/localbase/keyed_writes.sh).
//   node keyed_writes.mjs URL ANON_KEY SIZES PARALLEL PARALLEL_ROWS
// Prints one line per figure: "name value unit".
import { restCaller } from '../common/rest.mjs';
const [url, anon, sizesArg, parallelArg, parallelRowsArg] = process.argv.slice(2);
const sizes = sizesArg.split(',').map(Number);
const parallel = Number(parallelArg);
const parallelRows = Number(parallelRowsArg);
const run = Date.now().toString(36);

const call = restCaller(url, anon);

async function signUp(who) {
  const s = await call('POST', '/auth/v1/signup', null, { email: `${who}-${run}@bench.test`, password: 'bench-password' });
  return { token: s.access_token, uid: s.user.id, email: `${who}-${run}@bench.test` };
}

// A gym with its owner and a reception desk, and another owner's gym.
const owner = await signUp('owner');
const desk = await signUp('desk');
const other = await signUp('other');
const gym = `GYM${100000 + Math.floor(Math.random() * 800000)}`;
const otherGym = `GYM${900000 + Math.floor(Math.random() * 99999)}`;
await call('POST', '/rest/v1/gyms', owner.token, { gymId: gym, name: 'Bench', ownerUid: owner.uid });
await call('POST', '/rest/v1/gyms', other.token, { gymId: otherGym, name: 'Other', ownerUid: other.uid });
await call('POST', '/rest/v1/staff', owner.token,
           { id: 'desk', gymId: gym, name: 'Desk', email: desk.email, role: 'reception', staffType: 'admin_like' });
await call('POST', '/rest/v1/members', desk.token, { gymId: gym, id: 'm0', name: 'Member', phone: '9000000000' });

let serial = 0;
function rows(table, n, keyed) {
  const out = [];
  for (let i = 0; i < n; ++i) {
    const id = `${run}-${++serial}`;
    const row = table === 'payments'
      ? { id: String(1700000000000 + serial), gymId: gym, memberId: 'm0', type: 'Renewal', total: 1000, paid: 500 }
      : { id, gymId: gym, name: `Walk-in ${i}`, phone: '9876543210' };
    row.writeKey = keyed ? `k-${id}` : null;
    out.push(row);
  }
  return out;
}

async function timed(fn) {
  const t = performance.now();
  try {
    await fn();
    return (performance.now() - t).toFixed(0);
  } catch (e) {
    return `failed(${(performance.now() - t).toFixed(0)}ms:${e.message.replace(/\s+/g, '_').slice(0, 60)})`;
  }
}

const post = (table, body, prefer = 'return=minimal') =>
  call('POST', `/rest/v1/${table}`, desk.token, body, { Prefer: prefer });

for (const table of ['enquiries', 'payments']) {
  for (const n of sizes) {
    console.log(`${table}_plain_${n} ${await timed(() => post(table, rows(table, n, false)))} ms`);
    console.log(`${table}_keyed_${n} ${await timed(() => post(table, rows(table, n, true)))} ms`);
  }
}
for (const n of sizes) {
  const stored = rows('enquiries', n, true);
  await post('enquiries', stored).catch(() => {});
  const merged = stored.map((r) => ({ ...r, name: `${r.name} again`, writeKey: `m-${r.writeKey}` }));
  console.log(`enquiries_merge_keyed_${n} ${await timed(() => post('enquiries', merged, 'return=minimal,resolution=merge-duplicates'))} ms`);
  const ignored = stored.map((r) => ({ ...r, writeKey: `i-${r.writeKey}` }));
  console.log(`enquiries_ignore_keyed_${n} ${await timed(() => post('enquiries', ignored, 'return=minimal,resolution=ignore-duplicates'))} ms`);
}

// One account's heavy requests at once; another account reads its gym (one row) every 50 ms
// until they are all answered. The reader has a thread of its own, so that the time this
// process takes to send the heavy requests is not counted as the server's, and reads for a
// second first, so that its first read (a connection opened on both sides) is not counted
// either.
if (parallel > 0) {
  const { Worker } = await import('node:worker_threads');
  const reader = new Worker(`
    const { parentPort, workerData: w } = require('node:worker_threads');
    let counting = false, stop = false;
    parentPort.on('message', (m) => { if (m === 'count') counting = true; else stop = true; });
    (async () => {
      const reads = [];
      while (!stop) {
        const t = performance.now();
        const r = await fetch(w.url + '/rest/v1/gyms?select=name&gymId=eq.' + w.gym,
                              { headers: { apikey: w.anon, Authorization: 'Bearer ' + w.token } });
        await r.text();
        if (!r.ok) throw new Error('read failed: ' + r.status);
        if (counting) reads.push(performance.now() - t);
        await new Promise((done) => setTimeout(done, 50));
      }
      parentPort.postMessage(reads);
    })();`, { eval: true, workerData: { url, anon, token: other.token, gym: otherGym } });
  const readsDone = new Promise((resolve, reject) => { reader.once('message', resolve); reader.once('error', reject); });
  // the reader's first reads open its connections (here and in the server) before it counts
  await new Promise((r) => setTimeout(r, 1000));
  reader.postMessage('count');
  let failed = 0;
  const start = performance.now();
  await Promise.all(Array.from({ length: parallel }, () =>
    post('enquiries', rows('enquiries', parallelRows, true)).catch(() => { ++failed; })));
  console.log(`parallel_all_answered ${(performance.now() - start).toFixed(0)} ms`);
  reader.postMessage('stop');
  const reads = (await readsDone).sort((a, b) => a - b);
  await reader.terminate();
  console.log(`parallel_failed ${failed} requests`);
  console.log(`other_reads ${reads.length} reads`);
  console.log(`other_read_median ${reads[reads.length >> 1].toFixed(0)} ms`);
  console.log(`other_read_max ${reads[reads.length - 1].toFixed(0)} ms`);
}
