// The official JavaScript client against localbase: sign-up, sign-in, PKCE exchange,
// selects with embeds and or-filters, upsert, rpc, storage upload and public URL, a realtime
// channel receiving a REST insert and one row's insert, update and delete in order, sign-out.
// Run by run-conformance.sh with KARVELLO_LOCALBASE_INFO naming the server's info file.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const { createClient } = require('@supabase/supabase-js');

const info = JSON.parse(fs.readFileSync(process.env.KARVELLO_LOCALBASE_INFO, 'utf8'));
const unique = (p) => `${p}${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

function memoryStorage() {
  const m = new Map();
  return {
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => void m.set(k, v),
    removeItem: (k) => void m.delete(k),
  };
}

function client() {
  return createClient(info.url, info.anon_key, {
    auth: { flowType: 'pkce', storage: memoryStorage(), autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: require('ws') },
  });
}

function ok(result, what) {
  if (result.error) throw new Error(`${what}: ${JSON.stringify(result.error)}`);
  return result.data;
}

// Resolves once the channel is subscribed.
function subscribed(channel) {
  return new Promise((resolve, reject) => {
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') resolve();
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(err || new Error(status));
    });
  });
}

const steps = [];
const step = (name, fn) => steps.push([name, fn]);

const sb = client();
const email = `${unique('js')}@lbt.test`;
const gym = unique('jsg');
let userId;

step('sign up with metadata', async () => {
  const data = ok(await sb.auth.signUp({ email, password: 'pass-123', options: { data: { name: 'Jay' }, emailRedirectTo: 'http://127.0.0.1:1/welcome' } }), 'signUp');
  assert.equal(data.user.email, email);
  assert.equal(data.user.user_metadata.name, 'Jay');
  assert.ok(data.session, 'the test server confirms at once, so a session comes back');
  userId = data.user.id;
});

step('sign out and sign in with the password', async () => {
  ok(await sb.auth.signOut(), 'signOut');
  assert.equal((await sb.auth.getSession()).data.session, null);
  const bad = await sb.auth.signInWithPassword({ email, password: 'wrong-1' });
  assert.equal(bad.error?.code, 'invalid_credentials');
  const data = ok(await sb.auth.signInWithPassword({ email, password: 'pass-123' }), 'signIn');
  assert.equal(data.user.id, userId);
  const user = ok(await sb.auth.getUser(), 'getUser');
  assert.equal(user.user.email, email);
});

step('refresh the session', async () => {
  const before = (await sb.auth.getSession()).data.session;
  const data = ok(await sb.auth.refreshSession(), 'refreshSession');
  assert.notEqual(data.session.refresh_token, before.refresh_token);
});

step('PKCE exchange after the google provider page', async () => {
  const other = client();
  const started = ok(await other.auth.signInWithOAuth({ provider: 'google', options: { redirectTo: 'http://127.0.0.1:1/cb', skipBrowserRedirect: true } }), 'signInWithOAuth');
  let res = await fetch(started.url, { redirect: 'manual' });
  assert.equal(res.status, 302);
  const page = new URL(res.headers.get('location'));
  res = await fetch(page);
  assert.equal(res.status, 200);
  const html = await res.text();
  const state = /name="state" value="([^"]+)"/.exec(html)[1];
  const cb = new URL('/auth/v1/callback', info.url);
  cb.searchParams.set('state', state);
  cb.searchParams.set('email', `${unique('jsgoogle')}@lbt.test`);
  cb.searchParams.set('name', 'G User');
  res = await fetch(cb, { redirect: 'manual' });
  assert.equal(res.status, 302);
  const back = new URL(res.headers.get('location'));
  assert.equal(back.origin + back.pathname, 'http://127.0.0.1:1/cb');
  const code = back.searchParams.get('code');
  const data = ok(await other.auth.exchangeCodeForSession(code), 'exchangeCodeForSession');
  assert.equal(data.user.app_metadata.provider, 'google');
  assert.equal(data.user.user_metadata.name, 'G User');
});

step('insert, select with embeds and or-filters', async () => {
  ok(await sb.from('lbt_gyms').insert({ gymId: gym, name: 'JS Gym', city: 'Pune' }), 'insert gym');
  const rows = ok(await sb.from('lbt_members').insert([
    { gymId: gym, no: 1, name: 'Ann', fee: 1180 },
    { gymId: gym, no: 2, name: 'Bob, "the" (builder)', fee: 1180.5 },
    { gymId: gym, no: 3, name: 'Cy', fee: null },
  ]).select(), 'insert members');
  assert.equal(rows.length, 3);
  ok(await sb.from('lbt_invoices').insert({ gymId: gym, memberNo: 1, amount: 10 }), 'insert invoice');

  const sel = ok(await sb.from('lbt_members').select('name, fee, gym:lbt_gyms(name), lbt_invoices(amount)')
    .eq('gymId', gym).or('no.eq.1,name.eq."Bob, \\"the\\" (builder)"').order('no'), 'select or');
  assert.deepEqual(sel.map((r) => r.name), ['Ann', 'Bob, "the" (builder)']);
  assert.equal(sel[0].gym.name, 'JS Gym');
  assert.equal(sel[0].lbt_invoices.length, 1);
  assert.equal(sel[1].fee, 1180.5);

  const inner = ok(await sb.from('lbt_invoices').select('amount, lbt_members!inner(name)').eq('gymId', gym), 'inner');
  assert.equal(inner[0].lbt_members.name, 'Ann');

  const inList = ok(await sb.from('lbt_members').select('no').eq('gymId', gym).in('name', ['Cy', 'Ann']).order('no'), 'in');
  assert.deepEqual(inList.map((r) => r.no), [1, 3]);

  const page = await sb.from('lbt_members').select('no', { count: 'exact' }).eq('gymId', gym).order('no').range(0, 1);
  assert.equal(page.count, 3);
  assert.equal(page.data.length, 2);

  const one = ok(await sb.from('lbt_members').select('name').eq('gymId', gym).eq('no', 3).single(), 'single');
  assert.equal(one.name, 'Cy');
  const none = await sb.from('lbt_members').select('name').eq('gymId', gym).eq('no', 99).maybeSingle();
  assert.equal(none.data, null);
  const many = await sb.from('lbt_members').select('name').eq('gymId', gym).single();
  assert.equal(many.error.code, 'PGRST116');
});

step('upsert merges and update/delete by filter', async () => {
  const up = ok(await sb.from('lbt_gyms').upsert({ gymId: gym, name: 'Renamed' }).select().single(), 'upsert');
  assert.equal(up.name, 'Renamed');
  assert.equal(up.city, 'Pune');
  const dup = await sb.from('lbt_gyms').insert({ gymId: gym, name: 'Again' });
  assert.equal(dup.error.code, '23505');
  const upd = ok(await sb.from('lbt_members').update({ status: 'frozen' }).eq('gymId', gym).eq('no', 3).select(), 'update');
  assert.equal(upd[0].status, 'frozen');
  ok(await sb.from('lbt_members').delete().eq('gymId', gym).eq('no', 3), 'delete');
  const left = await sb.from('lbt_members').select('*', { count: 'exact', head: true }).eq('gymId', gym);
  assert.equal(left.count, 2);
});

step('rpc with named arguments', async () => {
  assert.equal(ok(await sb.rpc('lbt_add', { a: 40, b: 2 }), 'rpc add'), 42);
  const stats = ok(await sb.rpc('lbt_stats', { p_gym: gym }), 'rpc stats');
  assert.equal(stats.count, 2);
  const set = ok(await sb.rpc('lbt_members_of', { p_gym: gym }).select('name').order('no', { ascending: false }), 'rpc setof');
  assert.equal(set[0].name, 'Bob, "the" (builder)');
  const fail = await sb.rpc('lbt_fail', { p_text: 'refused' });
  assert.equal(fail.error.message, 'refused');
});

step('storage upload, public URL and removal', async () => {
  const bucket = sb.storage.from('lbt_public');
  const path = `${userId}/js/logo.txt`;
  ok(await bucket.upload(path, Buffer.from('hello'), { contentType: 'text/plain', cacheControl: '120', upsert: true }), 'upload buffer');
  ok(await bucket.upload(path, new Blob(['hello again'], { type: 'text/plain' }), { cacheControl: '60', upsert: true }), 'upload blob');
  const dup = await bucket.upload(path, Buffer.from('x'), { upsert: false });
  assert.ok(dup.error, 'a second upload without upsert fails');
  const url = bucket.getPublicUrl(path).data.publicUrl;
  const res = await fetch(url);
  assert.equal(res.status, 200);
  assert.equal(await res.text(), 'hello again');
  assert.equal(res.headers.get('cache-control'), 'max-age=60');
  const removed = ok(await bucket.remove([path]), 'remove');
  assert.equal(removed.length, 1);
  assert.equal((await fetch(url)).status, 400);
});

step('realtime: a subscribed channel receives an insert made through REST', async () => {
  const rtGym = unique('jsrt');
  let channel;
  try {
    const received = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no postgres_changes event within 10 s')), 10000);
      channel = sb.channel(unique('room'))
        .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'lbt_rt_items', filter: `gymId=eq.${rtGym}` },
          (payload) => { clearTimeout(timer); resolve(payload); });
    });
    await subscribed(channel);
    ok(await sb.from('lbt_rt_items').insert({ gymId: rtGym, id: 1, name: 'Rope', price: 99.5 }), 'insert');
    const payload = await received;
    assert.equal(payload.eventType, 'INSERT');
    assert.equal(payload.new.name, 'Rope');
    assert.equal(payload.new.price, 99.5);
  } finally {
    if (channel) await sb.removeChannel(channel);
  }
});

// Each write is answered before the next is sent, so a row is often changed again or gone by
// the time its earlier change reaches the subscriber: every change still arrives, in order.
step('realtime: insert, update and delete of one row, with no pause, arrive in order', async () => {
  const rtGym = unique('jsiud');
  const rounds = 40;
  const events = [];
  let channel;
  try {
    const all = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${events.length} of ${3 * rounds} changes within 20 s`)), 20000);
      channel = sb.channel(unique('room'))
        .on('postgres_changes', { event: '*', schema: 'public', table: 'lbt_rt_items', filter: `gymId=eq.${rtGym}` },
          (p) => {
            const row = p.eventType === 'DELETE' ? p.old : p.new;
            events.push(`${p.eventType} ${row.id} ${row.name ?? ''}`.trim());
            if (events.length === 3 * rounds) { clearTimeout(timer); resolve(); }
          });
    });
    all.catch(() => {}); // awaited below, after the writes
    await subscribed(channel);
    const want = [];
    for (let id = 1; id <= rounds; id++) {
      const items = () => sb.from('lbt_rt_items');
      ok(await items().insert({ gymId: rtGym, id, name: 'Rope', price: 99.5 }), 'insert');
      ok(await items().update({ name: 'Long rope' }).eq('gymId', rtGym).eq('id', id), 'update');
      ok(await items().delete().eq('gymId', rtGym).eq('id', id), 'delete');
      want.push(`INSERT ${id} Rope`, `UPDATE ${id} Long rope`, `DELETE ${id}`);
    }
    await all.catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(events)}`); });
    assert.deepEqual(events, want);
  } finally {
    if (channel) await sb.removeChannel(channel);
  }
});

step('sign out', async () => {
  ok(await sb.auth.signOut(), 'signOut');
  assert.equal((await sb.auth.getSession()).data.session, null);
});

(async () => {
  let failed = 0;
  for (const [name, fn] of steps) {
    try {
      await fn();
      console.log(`PASS   ${name}`);
    } catch (e) {
      failed++;
      console.log(`FAIL!  ${name}: ${e.stack || e}`);
    }
  }
  console.log(`Totals: ${steps.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
