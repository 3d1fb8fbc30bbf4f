// The money functions one at a time, as a desk calls them (bench/localbase/money_writes.sh):
//   node money_writes.mjs URL ANON_KEY EMAIL PASSWORD GYM CALLS SQL_DIR
// A seeded gym's reception account (its owner) calls record_payment, renew_member,
// add_extra_invoice and admit_member, CALLS times each after three calls that are not counted,
// one call after the other, and prints per function the median and the 90th percentile of the
// time from sending the call until its answer is read ("name value unit"). SQL_DIR receives,
// per function, the same calls on other rows as SQL for a single session of the database
// (KIND.warm1.sql and KIND.warm2.sql: three calls each, KIND.sql: CALLS calls), so that the
// script can count what the database alone does for each call.
import { writeFileSync } from 'node:fs';
import { restCaller } from '../common/rest.mjs';

const [url, anon, email, password, gym, callsArg, sqlDir] = process.argv.slice(2);
const calls = Number(callsArg);
const run = Date.now().toString(36);

const call = restCaller(url, anon);

const session = await call('POST', '/auth/v1/token?grant_type=password', null, { email, password });
const token = session.access_token;
const claims = JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString());
const now = new Date();
const iso = (d) => d.toISOString().slice(0, 19);
const operator = { name: 'Bench Desk', role: 'owner' };

// Rows to write on: invoices with money due, and members, each used once.
const http = calls + 3;
const sql = calls + 6;
const dueNeeded = http + sql;
const due = await call('GET', `/rest/v1/payments?select=id,rowVersion,paid,total,paymentsHistory,memberId` +
                       `&gymId=eq.${gym}&remaining=gt.100&order=id&limit=${dueNeeded}`, token);
const members = await call('GET', `/rest/v1/members?select=id,name,plan,startDate,endDate` +
                           `&gymId=eq.${gym}&order=id&limit=${2 * (http + sql)}`, token);
if (due.length < dueNeeded || members.length < 2 * (http + sql)) {
  throw new Error(`the gym has too few due invoices (${due.length}) or members (${members.length}) for ${calls} calls`);
}

let serial = 0;
const key = (kind) => `${kind}-${run}-${++serial}`;

// The arguments of one call of each kind, on the i-th row set aside for it.
function paymentArgs(invoice) {
  const k = key('pay');
  const amount = 10;
  return {
    target_gym_id: gym,
    invoice_id: invoice.id,
    seen_version: invoice.rowVersion,
    payment: {
      paid: Number(invoice.paid) + amount, type: 'Due', paymentMode: 'Cash', time: iso(now),
      paymentsHistory: [...(invoice.paymentsHistory ?? []), { amount, mode: 'Cash', time: iso(now), key: k }],
      writeKey: k,
    },
    log: { action: 'ADD_PAYMENT', target: 'PAYMENT', targetId: invoice.id, targetName: 'Member',
           meta: { amount, mode: 'Cash' }, operator, createdAt: iso(now) },
  };
}

function renewalArgs(member) {
  const k = key('renew');
  const start = new Date(Math.max(Date.parse(member.endDate ?? iso(now)), now.getTime()));
  const end = new Date(start.getTime() + 30 * 86400000);
  return {
    target_gym_id: gym,
    target_member_id: member.id,
    seen: { plan: member.plan, startDate: member.startDate, endDate: member.endDate },
    period: { plan: 'Gold', startDate: iso(start), endDate: iso(end), updatedAt: iso(now) },
    invoice: {
      id: `R${run}${serial}`, memberId: member.id, memberName: member.name, type: 'Renewal', date: iso(now),
      startDate: iso(start), endDate: iso(end), plan: 'Gold', price: 1000, subtotal: 1000.0, gstEnabled: true,
      gstRate: 18.0, gstAmount: 180.0, total: 1180.0, paid: 1180.0, paymentMode: 'Cash', time: iso(now),
      paymentsHistory: [{ amount: 1180.0, mode: 'Cash', time: iso(now), key: k }], updatedAt: iso(now), writeKey: k,
    },
    log: { action: 'RENEW_MEMBER', target: 'MEMBER', targetId: member.id, targetName: member.name,
           meta: { plan: 'Gold' }, operator, createdAt: iso(now) },
  };
}

function extrasArgs(member) {
  const k = key('extra');
  return {
    target_gym_id: gym,
    invoice: {
      id: `X${run}${serial}`, memberId: member.id, memberName: member.name, type: 'Extra',
      extraSession: `Yoga ${serial}`, extraPlan: 'Monthly', extraPrice: 300, date: iso(now), total: 300.0,
      paid: 300.0, paymentMode: 'Cash', time: iso(now),
      paymentsHistory: [{ amount: 300.0, mode: 'Cash', time: iso(now), key: k }], updatedAt: iso(now), writeKey: k,
    },
    seen_ids: [],
  };
}

function admissionArgs() {
  const k = key('admit');
  const id = `A${run}${serial}`;
  const end = new Date(now.getTime() + 30 * 86400000);
  return {
    target_gym_id: gym,
    member: {
      id, name: `Walk-in ${serial}`, nameLower: `walk-in ${serial}`, phone: String(7000000000 + serial), plan: 'Gold',
      startDate: iso(now), endDate: iso(end), createdAt: iso(now), updatedAt: iso(now), batch: 'Morning', writeKey: k,
    },
    invoice: {
      id: `AI${run}${serial}`, memberId: id, memberName: `Walk-in ${serial}`, type: 'Admission', date: iso(now),
      startDate: iso(now), endDate: iso(end), plan: 'Gold', price: 1000, enrollmentFee: 500, subtotal: 1500.0,
      gstEnabled: true, gstRate: 18.0, gstAmount: 270.0, total: 1770.0, paid: 1770.0, paymentMode: 'Cash',
      time: iso(now), paymentsHistory: [{ amount: 1770.0, mode: 'Cash', time: iso(now), key: `${k}-invoice` }],
      updatedAt: iso(now), writeKey: `${k}-invoice`,
    },
    log: { action: 'ADD_MEMBER', target: 'MEMBER', targetId: id, targetName: `Walk-in ${serial}`, meta: {},
           operator, createdAt: iso(now) },
  };
}

const kinds = [
  { name: 'record_payment', rows: due.slice(0, http), args: paymentArgs },
  { name: 'renew_member', rows: members.slice(0, http), args: renewalArgs },
  { name: 'add_extra_invoice', rows: members.slice(http, 2 * http), args: extrasArgs },
  { name: 'admit_member', rows: Array.from({ length: http }), args: admissionArgs },
];
const sqlRows = {
  record_payment: due.slice(http),
  renew_member: members.slice(2 * http, 2 * http + sql),
  add_extra_invoice: members.slice(2 * http + sql),
  admit_member: Array.from({ length: sql }),
};

const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
// One call as the server runs a request: a transaction with the caller's role and claims.
function sqlCall(name, args) {
  const named = Object.entries(args).map(([k, v]) =>
    `${k} := ${Array.isArray(v) ? `${quote(`{${v.join(',')}}`)}::text[]`
      : typeof v === 'object' ? `${quote(JSON.stringify(v))}::jsonb` : typeof v === 'number' ? v : quote(v)}`);
  return ['begin;',
    `select set_config('role', 'authenticated', true), set_config('request.jwt.claims', ${quote(JSON.stringify(claims))}, true), ` +
      `set_config('search_path', 'public', true);`,
    `select to_json(public.${name}(${named.join(', ')}))::text;`,
    'commit;'].join('\n') + '\n';
}

const median = (xs) => xs[xs.length >> 1];
const p90 = (xs) => xs[Math.min(xs.length - 1, Math.floor(xs.length * 0.9))];
for (const kind of kinds) {
  const times = [];
  for (const [i, row] of kind.rows.entries()) {
    const body = kind.args(row);
    const t = performance.now();
    await call('POST', `/rest/v1/rpc/${kind.name}`, token, body);
    if (i >= 3) times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  console.log(`${kind.name}_median ${median(times).toFixed(2)} ms`);
  console.log(`${kind.name}_p90 ${p90(times).toFixed(2)} ms`);
  const statements = sqlRows[kind.name].map((row) => sqlCall(kind.name, kind.args(row)));
  writeFileSync(`${sqlDir}/${kind.name}.warm1.sql`, statements.slice(0, 3).join(''));
  writeFileSync(`${sqlDir}/${kind.name}.warm2.sql`, statements.slice(3, 6).join(''));
  writeFileSync(`${sqlDir}/${kind.name}.sql`, statements.slice(6).join(''));
}
