// A desk for bench/run-all: reads a gym's invoices the way the application loads a gym
// (1,000 rows a page, by key) and its dashboard figures, then writes an invoice and reads
// the figures again, as the store does after each of its writes.
//   node desk.mjs URL ANON_KEY TOKEN GYM load          one load; prints its seconds
//   node desk.mjs URL ANON_KEY TOKEN GYM desk NAME     loads and writes until killed
const [url, anon, token, gym, mode, name] = process.argv.slice(2);
const headers = { apikey: anon, Authorization: `Bearer ${token}` };

async function loadGym() {
  let after = null;
  for (;;) {
    const page = await fetch(`${url}/rest/v1/payments?select=*&gymId=eq.${gym}` +
                             (after ? `&id=gt.${encodeURIComponent(after)}` : '') + '&order=id&limit=1000',
                             { headers });
    if (!page.ok) throw new Error(`page read failed: ${page.status}`);
    const { count, lastId } = pageEnd(page.headers.get('content-range'), Buffer.from(await page.arrayBuffer()));
    if (count < 1000) return;
    after = lastId;
  }
}

// The row count and the last row's key of a page. A real desk decodes its pages on its own
// machine; decoding them here would spend this machine's cores, which belong to the server
// under test, so the desk reads the count from Content-Range and the key from the page's
// last object (the key is the table's first column). Anything unexpected falls back to a
// full decode.
function pageEnd(range, bytes) {
  const m = /^(\d+)-(\d+)\//.exec(range ?? '');
  const at = bytes.lastIndexOf('{"id":"');
  if (m && at >= 0) {
    const start = at + 7;
    const end = bytes.indexOf('"', start);
    const id = bytes.toString('utf8', start, end);
    if (end > start && !id.includes('\\')) return { count: Number(m[2]) - Number(m[1]) + 1, lastId: id };
  }
  if (!m && range?.startsWith('*/')) return { count: 0, lastId: null };
  const rows = JSON.parse(bytes.toString('utf8'));
  return { count: rows.length, lastId: rows.length ? rows[rows.length - 1].id : null };
}

async function dashboard() {
  const r = await fetch(`${url}/rest/v1/rpc/get_realtime_dashboard_stats`, {
    method: 'POST',
    headers: { ...headers, 'Content-Type': 'application/json' },
    body: JSON.stringify({ target_gym_id: gym, p_timezone: 'UTC' }),
  });
  if (!r.ok) throw new Error(`dashboard read failed: ${r.status}`);
  await r.arrayBuffer();
}

if (mode === 'load') {
  const start = performance.now();
  await loadGym();
  console.log(((performance.now() - start) / 1000).toFixed(2));
} else {
  for (let n = 1; ; ++n) {
    await loadGym();
    await dashboard();
    const r = await fetch(`${url}/rest/v1/payments`, {
      method: 'POST',
      headers: { ...headers, 'Content-Type': 'application/json' },
      body: JSON.stringify({ id: `d${name}-${n}-${Date.now()}`, gymId: gym, memberId: '1', type: 'Renewal',
                             total: 100, paid: 100 }),
    });
    if (!r.ok) throw new Error(`write failed: ${r.status}`);
    await dashboard();
  }
}
