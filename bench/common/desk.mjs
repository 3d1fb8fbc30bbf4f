// A desk for bench/run-all: reads a gym's invoices the way the application loads a gym
// (1,000 rows a page, by key) and writes an invoice after each load.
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
    const rows = await page.json();
    if (rows.length < 1000) return;
    after = rows[rows.length - 1].id;
  }
}

if (mode === 'load') {
  const start = performance.now();
  await loadGym();
  console.log(((performance.now() - start) / 1000).toFixed(2));
} else {
  for (let n = 1; ; ++n) {
    await loadGym();
    const r = await fetch(`${url}/rest/v1/payments`, {
      method: 'POST',
      headers: { ...headers, 'Content-Type': 'application/json' },
      body: JSON.stringify({ id: `d${name}-${n}-${Date.now()}`, gymId: gym, memberId: '1', type: 'Renewal',
                             total: 100, paid: 100 }),
    });
    if (!r.ok) throw new Error(`write failed: ${r.status}`);
  }
}
