// One request to the backend as the benchmarks' scripts send it: JSON in and out, the anon
// key as apikey, the caller's token (or the anon key) as bearer. A refusal throws with its
// status and the start of its body.
export function restCaller(url, anon) {
  return async function call(method, path, token, body, extra = {}) {
    const r = await fetch(url + path, {
      method,
      headers: { apikey: anon, Authorization: `Bearer ${token ?? anon}`, 'Content-Type': 'application/json', ...extra },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    if (!r.ok) throw new Error(`${method} ${path.split('?')[0]}: ${r.status} ${text.slice(0, 300)}`);
    return text ? JSON.parse(text) : null;
  };
}
