// The gym load's reads with the official JavaScript client: a gym's `members` and `payments`,
// 1,000 rows a page by key, as its signed-in owner; prints the median of the repetitions.
//   NODE_PATH=<folder with @supabase/supabase-js> node load_js.js URL ANON_KEY EMAIL PASSWORD GYM [REPETITIONS]
'use strict';
const { createClient } = require('@supabase/supabase-js');
const [url, anon, email, password, gym, repsText] = process.argv.slice(2);
const reps = Number(repsText || 7);
const client = createClient(url, anon, {
  auth: { persistSession: false, autoRefreshToken: false },
  realtime: { transport: require('ws') }, // older Node has no WebSocket of its own
});

async function readAll(table) {
  let after = null;
  let rows = 0;
  for (;;) {
    let q = client.from(table).select('*').eq('gymId', gym);
    if (after !== null) q = q.gt('id', after);
    const { data, error } = await q.order('id').limit(1000);
    if (error) throw new Error(JSON.stringify(error));
    rows += data.length;
    if (data.length < 1000) return rows;
    after = data[data.length - 1].id;
  }
}

(async () => {
  const { error } = await client.auth.signInWithPassword({ email, password });
  if (error) throw new Error(JSON.stringify(error));
  const load = async () => (await readAll('members')) + (await readAll('payments'));
  await load(); // warm
  const ms = [];
  for (let i = 0; i < reps; ++i) {
    const t0 = process.hrtime.bigint();
    await load();
    ms.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  ms.sort((a, b) => a - b);
  console.log(`js_ms ${ms[Math.floor(ms.length / 2)].toFixed(1)}`);
  process.exit(0);
})().catch((e) => { console.error(e); process.exit(1); });
