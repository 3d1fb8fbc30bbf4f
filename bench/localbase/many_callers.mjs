// An owner's small reads (and sign-ins) while many callers each send one request at a time,
// waiting for each answer (bench/localbase/many_callers.sh).
//   node many_callers.mjs URL ANON_KEY ACCOUNTS ROWS ADDRESS_PREFIX ADDRESSES SECONDS
// ACCOUNTS accounts each send one keyed write of ROWS enquiries at a time; then ADDRESSES
// addresses ADDRESS_PREFIX1, ADDRESS_PREFIX2, ... (hexadecimal, none when ADDRESSES is 0) each
// sign in one request at a time without an account, and then the same loops from one address.
// Prints one line per figure: "name value unit".
import http from 'node:http';
import { Worker } from 'node:worker_threads';
import { restCaller } from '../common/rest.mjs';

const [url, anon, accountsArg, rowsArg, prefix, addressesArg, secondsArg] = process.argv.slice(2);
const accounts = Number(accountsArg);
const rows = Number(rowsArg);
const addresses = Number(addressesArg);
const seconds = Number(secondsArg);
const run = Date.now().toString(36);

const call = restCaller(url, anon);

async function signUp(who) {
  const email = `${who}-${run}@bench.test`;
  const s = await call('POST', '/auth/v1/signup', null, { email, password: 'bench-password' });
  return { token: s.access_token, uid: s.user.id, email };
}

// gym ids are GYM and digits: this run's, then the gym's number
const gymBase = 100000 + Math.floor(Math.random() * 800000);
let gyms = 0;
async function withGym(who) {
  const account = await signUp(who);
  account.gym = `GYM${gymBase}${String(++gyms).padStart(3, '0')}`;
  await call('POST', '/rest/v1/gyms', account.token, { gymId: account.gym, name: who, ownerUid: account.uid });
  return account;
}

const median = (sorted) => sorted[sorted.length >> 1];
const fmt = (v) => (v === undefined ? 'none' : v.toFixed(0));

// The owner reads its gym (one row) every 50 ms from a thread of its own, so that this
// process's work for the others is not counted as the server's. Its reads until every other
// caller has been answered once (while they are all newcomers) are counted apart, as the
// first round. With `signIns`, every tenth read is a password sign-in instead, timed apart.
function startReader(owner, signIns) {
  const reader = new Worker(`
    const { parentPort, workerData: w } = require('node:worker_threads');
    let counting = false, stop = false;
    parentPort.on('message', (m) => { if (m === 'count') counting = true; else stop = true; });
    (async () => {
      const reads = [], signIns = [], firstRound = [];
      for (let n = 1; !stop; ++n) {
        const signIn = w.signIns && n % 10 === 0;
        const t = performance.now();
        const r = signIn
          ? await fetch(w.url + '/auth/v1/token?grant_type=password', { method: 'POST',
              headers: { apikey: w.anon, 'Content-Type': 'application/json' },
              body: JSON.stringify({ email: w.email, password: 'bench-password' }) })
          : await fetch(w.url + '/rest/v1/gyms?select=name&gymId=eq.' + w.gym,
              { headers: { apikey: w.anon, Authorization: 'Bearer ' + w.token } });
        await r.text();
        if (!r.ok) throw new Error((signIn ? 'sign-in' : 'read') + ' failed: ' + r.status);
        (counting ? (signIn ? signIns : reads) : firstRound).push(performance.now() - t);
        await new Promise((done) => setTimeout(done, 50));
      }
      parentPort.postMessage({ reads, signIns, firstRound });
    })();`, { eval: true, workerData: { url, anon, token: owner.token, gym: owner.gym, email: owner.email, signIns } });
  const done = new Promise((resolve, reject) => { reader.once('message', resolve); reader.once('error', reject); });
  return {
    count: () => reader.postMessage('count'),
    stop: async () => {
      reader.postMessage('stop');
      const result = await done;
      await reader.terminate();
      return result;
    },
  };
}

function report(name, { reads, signIns, firstRound }) {
  reads.sort((a, b) => a - b);
  signIns.sort((a, b) => a - b);
  console.log(`${name}_first_round_read_max ${fmt(Math.max(...firstRound))} ms`);
  console.log(`${name}_reads ${reads.length} reads`);
  console.log(`${name}_read_median ${fmt(median(reads))} ms`);
  console.log(`${name}_read_max ${fmt(reads[reads.length - 1])} ms`);
  if (signIns.length) {
    console.log(`${name}_owner_signin_median ${fmt(median(signIns))} ms`);
    console.log(`${name}_owner_signin_max ${fmt(signIns[signIns.length - 1])} ms`);
  }
}

// Runs `loops` (functions that send one request and resolve once it is answered) each again
// and again for `seconds` once each has been answered, while the owner reads; the owner's
// figures and the loops' count.
async function measure(name, owner, loops, signIns) {
  const reader = startReader(owner, signIns);
  await new Promise((r) => setTimeout(r, 1000));
  let stop = false, answered = 0, failed = 0, started = 0;
  let allAnswered;
  const firstRound = new Promise((resolve) => { allAnswered = resolve; });
  const running = loops.map(async (loop) => {
    for (let first = true; !stop; first = false) {
      try {
        await loop();
        ++answered;
      } catch {
        ++failed;
      }
      if (first && ++started === loops.length) allAnswered();
    }
  });
  await firstRound;
  reader.count();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const figures = await reader.stop();
  stop = true;
  await Promise.all(running);
  console.log(`${name}_loops_answered ${answered} requests`);
  console.log(`${name}_loops_failed ${failed} requests`);
  report(name, figures);
}

const owner = await withGym('owner');

if (accounts > 0) {
  const heavy = [];
  for (let i = 0; i < accounts; ++i) heavy.push(await withGym(`heavy${i}`));
  let serial = 0;
  const write = (account) => () => {
    const body = [];
    for (let i = 0; i < rows; ++i) {
      const id = `${run}-${++serial}`;
      body.push({ id, gymId: account.gym, name: `Walk-in ${i}`, phone: '9876543210', writeKey: `k-${id}` });
    }
    return call('POST', '/rest/v1/enquiries', account.token, body, { Prefer: 'return=minimal' });
  };
  await measure(`accounts${accounts}_writes`, owner, heavy.map(write), false);
}

if (addresses > 0) {
  const target = await signUp('signin');
  const payload = JSON.stringify({ email: target.email, password: 'bench-password' });
  const { hostname, port } = new URL(url);
  const signInFrom = (agent) => () => new Promise((resolve, reject) => {
    const req = http.request({ host: hostname.replace(/^\[|\]$/g, ''), port, agent, method: 'POST',
      path: '/auth/v1/token?grant_type=password',
      headers: { apikey: anon, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(payload) } },
    (res) => {
      res.resume();
      res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`sign-in ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end(payload);
  });
  const agents = Array.from({ length: addresses }, (_, i) =>
    new http.Agent({ keepAlive: true, maxSockets: 1, localAddress: prefix + (i + 1).toString(16) }));
  await measure(`addresses${addresses}_signins`, owner, agents.map(signInFrom), true);
  const one = new http.Agent({ keepAlive: true, localAddress: prefix + '1' });
  await measure(`one_address_signins${addresses}`, owner, agents.map(() => signInFrom(one)), true);
  for (const agent of [...agents, one]) agent.destroy();
}
