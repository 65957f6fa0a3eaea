// A small tunnelling proxy for the SMS tests: HTTP CONNECT, SOCKS4(a) or SOCKS5, on loopback.
// node proxy.js --mode http|socks4|socks5 --record FILE [--user NAME --password SECRET]
// Prints "PORT n" once it listens; appends "mode=…<TAB>target=host:port<TAB>user=…" per tunnel to FILE;
// refuses a wrong login; stops when its standard input closes.
'use strict';
const fs = require('fs');
const net = require('net');

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

// Reads exactly n bytes (or up to a terminator) from a socket that is paused between reads.
function reader(socket) {
  let buffered = Buffer.alloc(0), waiting = null;
  socket.on('data', (chunk) => { buffered = Buffer.concat([buffered, chunk]); check(); });
  function check() {
    if (!waiting) return;
    const end = waiting.until !== undefined ? buffered.indexOf(waiting.until) : -1;
    let n = waiting.until !== undefined ? (end < 0 ? -1 : end + waiting.until.length) : waiting.n;
    if (n < 0 || buffered.length < n) return;
    const out = buffered.subarray(0, n), w = waiting;
    buffered = buffered.subarray(n);
    waiting = null;
    w.resolve(out);
  }
  return {
    bytes: (n) => new Promise((resolve) => { waiting = { n, resolve }; check(); }),
    until: (until) => new Promise((resolve) => { waiting = { until: Buffer.from(until), resolve }; check(); }),
    rest: () => buffered,
  };
}

function tunnel(client, r, host, port, user, reply) {
  fs.appendFileSync(options.record, `mode=${options.mode}\ttarget=${host}:${port}\tuser=${user}\n`);
  const upstream = net.connect(port, host, () => {
    client.removeAllListeners('data');
    client.write(reply(true));
    const rest = r.rest();
    if (rest.length) upstream.write(rest);
    client.pipe(upstream);
    upstream.pipe(client);
  });
  upstream.on('error', () => { client.end(reply(false)); });
  client.on('error', () => upstream.destroy());
}

async function handle(client) {
  const r = reader(client);
  const wantUser = options.user || '';
  if (options.mode === 'http') {
    const head = (await r.until('\r\n\r\n')).toString('latin1');
    const m = /^CONNECT (\S+):(\d+) HTTP/.exec(head);
    const auth = /Proxy-Authorization: Basic (\S+)/i.exec(head);
    const login = auth ? Buffer.from(auth[1], 'base64').toString() : ':';
    const user = login.slice(0, login.indexOf(':')), password = login.slice(login.indexOf(':') + 1);
    if (!m) return client.end('HTTP/1.1 400 Bad Request\r\n\r\n');
    if (wantUser && (user !== wantUser || password !== options.password))
      return client.end('HTTP/1.1 407 Proxy Authentication Required\r\n\r\n');
    const host = m[1].replace(/^\[|\]$/g, '');
    return tunnel(client, r, host, Number(m[2]), user, (ok) =>
      ok ? 'HTTP/1.1 200 Connection established\r\n\r\n' : 'HTTP/1.1 502 Bad Gateway\r\n\r\n');
  }
  if (options.mode === 'socks4') {
    const head = await r.bytes(8);
    const user = (await r.until('\0')).subarray(0, -1).toString();
    let host = [...head.subarray(4, 8)].join('.');
    if (host.startsWith('0.0.0.') && host !== '0.0.0.0') host = (await r.until('\0')).subarray(0, -1).toString();
    const reply = (ok) => Buffer.from([0, ok ? 0x5a : 0x5b, 0, 0, 0, 0, 0, 0]);
    if (head[0] !== 4 || head[1] !== 1 || (wantUser && user !== wantUser)) return client.end(reply(false));
    return tunnel(client, r, host, head.readUInt16BE(2), user, reply);
  }
  // SOCKS5
  const greeting = await r.bytes(2);
  const methods = [...(await r.bytes(greeting[1]))];
  const method = wantUser ? (methods.includes(2) ? 2 : 0xff) : (methods.includes(0) ? 0 : 0xff);
  client.write(Buffer.from([5, method]));
  if (method === 0xff) return client.end();
  let user = '';
  if (method === 2) {
    const ulen = (await r.bytes(2))[1];
    user = (await r.bytes(ulen)).toString();
    const plen = (await r.bytes(1))[0];
    const password = (await r.bytes(plen)).toString();
    const ok = user === wantUser && password === options.password;
    client.write(Buffer.from([1, ok ? 0 : 1]));
    if (!ok) return client.end();
  }
  const req = await r.bytes(4);
  let host;
  if (req[3] === 1) host = [...(await r.bytes(4))].join('.');
  else if (req[3] === 3) host = (await r.bytes((await r.bytes(1))[0])).toString();
  else host = (await r.bytes(16)).toString('hex').match(/.{4}/g).join(':');
  const port = (await r.bytes(2)).readUInt16BE(0);
  return tunnel(client, r, host, port, user, (ok) => Buffer.from([5, ok ? 0 : 5, 0, 1, 0, 0, 0, 0, 0, 0]));
}

const server = net.createServer((client) => {
  client.on('error', () => {});
  handle(client).catch(() => client.destroy());
});
server.listen(0, '127.0.0.1', () => process.stdout.write('PORT ' + server.address().port + '\n'));
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
