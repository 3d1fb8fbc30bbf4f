// Idle connections for bench/run-all: opens N connections that never send a request, then
// times one ordinary read; prints its milliseconds, or what happened instead.
//   node idle-flood.mjs URL ANON_KEY TOKEN PATH N
import net from 'node:net';

const [url, anon, token, path, count] = process.argv.slice(2);
const { hostname, port } = new URL(url);
const sockets = [];
await new Promise((resolve) => {
  let settled = 0;
  for (let i = 0; i < Number(count); ++i) {
    const s = net.connect({ host: hostname, port: Number(port) });
    let counted = false;
    const done = () => {
      if (!counted && (counted = true) && ++settled === Number(count)) resolve();
    };
    s.once('connect', done);
    s.on('error', done); // refused, or closed by the server to make room
    sockets.push(s);
  }
});
const start = performance.now();
let answer;
try {
  const r = await fetch(url + path, { headers: { apikey: anon, Authorization: `Bearer ${token}` },
                                      signal: AbortSignal.timeout(30000) });
  await r.arrayBuffer();
  answer = r.ok ? (performance.now() - start).toFixed(1) : `status-${r.status}`;
} catch (e) {
  answer = 'unanswered';
}
console.log(answer);
for (const s of sockets) s.destroy();
