// An SMPP 3.4 gateway on loopback for the SMS tests, built on the npm package "smpp".
// node server.js --record FILE --user NAME --password SECRET [--refuse NUMBER]... [--drop NUMBER] [--long-ids]
// (--drop: the connection breaks, unanswered, on a message to that number; --long-ids: message ids of the
// 64 characters SMPP allows)
// Prints "PORT n" once it listens; appends one line per PDU received to FILE (TAB-separated key=value,
// "\\", TAB and LF escaped); stops when its standard input closes.
'use strict';
const fs = require('fs');
const smpp = require('smpp');

const options = { refuse: [], drop: [], 'long-ids': false };
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, ''), value = process.argv[i + 1];
  if (name === 'long-ids') { options[name] = true; --i; continue; }
  if (name === 'refuse' || name === 'drop') options[name].push(value); else options[name] = value;
}

function escape(value) {
  return String(value).replace(/\\/g, '\\\\').replace(/\t/g, '\\t').replace(/\n/g, '\\n');
}
function record(fields) {
  const line = Object.entries(fields).map(([k, v]) => k + '=' + escape(v)).join('\t');
  fs.appendFileSync(options.record, line + '\n');
}

let messageCount = 0;
const server = smpp.createServer((session) => {
  session.on('error', () => {});
  session.on('bind_transmitter', (pdu) => {
    record({ pdu: 'bind_transmitter', system_id: pdu.system_id, password: pdu.password,
             system_type: pdu.system_type, interface_version: pdu.interface_version });
    if (pdu.system_id === options.user && pdu.password === options.password) {
      session.send(pdu.response());
    } else {
      session.send(pdu.response({ command_status: smpp.ESME_RBINDFAIL }));
      setTimeout(() => session.close(), 100);
    }
  });
  session.on('submit_sm', (pdu) => {
    const sm = pdu.short_message || {};
    const udh = (sm.udh || []).map((b) => b.toString('hex')).join('');
    record({ pdu: 'submit_sm', destination_addr: pdu.destination_addr, dest_addr_ton: pdu.dest_addr_ton,
             source_addr: pdu.source_addr, source_addr_ton: pdu.source_addr_ton, service_type: pdu.service_type,
             data_coding: pdu.data_coding, esm_class: pdu.esm_class,
             registered_delivery: pdu.registered_delivery, udh: udh,
             message: Buffer.isBuffer(sm.message) ? sm.message.toString('hex') : sm.message });
    if (options.drop.includes(pdu.destination_addr)) {
      session.socket.destroy();
    } else if (options.refuse.includes(pdu.destination_addr)) {
      session.send(pdu.response({ command_status: smpp.ESME_RSUBMITFAIL }));
    } else {
      const id = 'm' + (++messageCount);
      session.send(pdu.response({ message_id: options['long-ids'] ? id.padEnd(64, 'x') : id }));
    }
  });
  session.on('enquire_link', (pdu) => session.send(pdu.response()));
  session.on('unbind', (pdu) => {
    record({ pdu: 'unbind' });
    session.send(pdu.response());
    setTimeout(() => session.close(), 50);
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write('PORT ' + server.address().port + '\n');
});
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
