// The same measurement with the official JavaScript client: REST insert by one client to
// the postgres_changes callback of another. Usage: node bench_realtime.js INFO_JSON [COUNT]
'use strict';
const fs = require('node:fs');
const { createClient } = require('@supabase/supabase-js');
const info = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const count = Number(process.argv[3] || 300);
const warmup = 10;
const opts = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: require('ws') } };
const writer = createClient(info.url, info.anon_key, opts);
const reader = createClient(info.url, info.anon_key, opts);
const gym = 'J' + Date.now();

(async () => {
  let waiting = null;
  const channel = reader.channel('bench-js').on('postgres_changes',
    { event: 'INSERT', schema: 'public', table: 'bench_rt', filter: `gymId=eq.${gym}` },
    (p) => { if (waiting && p.new.id === waiting.id) waiting.resolve(); });
  await new Promise((resolve, reject) => channel.subscribe((s, e) => {
    if (s === 'SUBSCRIBED') resolve(); else if (s !== 'CLOSED') reject(new Error(`${s} ${e || ''}`));
  }));
  const ms = [];
  for (let id = 1; id <= count + warmup; ++id) {
    const seen = new Promise((resolve) => { waiting = { id, resolve }; });
    const t0 = process.hrtime.bigint();
    const { error } = await writer.from('bench_rt').insert({ gymId: gym, id, name: `row ${id}` });
    if (error) throw new Error(JSON.stringify(error));
    await seen;
    if (id > warmup) ms.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  ms.sort((a, b) => a - b);
  const at = (q) => ms[Math.min(ms.length - 1, Math.floor(q * ms.length))];
  console.log(`${'supabase-js: REST insert -> postgres_changes'.padEnd(40)} n=${ms.length}  median ${at(0.5).toFixed(2)} ms  p95 ${at(0.95).toFixed(2)} ms  max ${ms[ms.length - 1].toFixed(2)} ms`);
  await reader.removeAllChannels();
  process.exit(0);
})().catch((e) => { console.error(e); process.exit(1); });
