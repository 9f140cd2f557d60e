// The forwarding unit of the test services: one mediasoup worker and router, driven by the C++ bridge over
// stdin/stdout, one JSON object per line. Media listens on 127.0.0.1 only.
//
//   in:  {"id": n, "op": "request", "deviceId", "userId", "type", "data"}
//        {"op": "leave", "deviceId"}
//   out: {"ready": {"pid", "workerPid", "version"}}
//        {"id": n, "ok": data} | {"id": n, "error": message}
//        {"event": type, "deviceId": the device it is for, "data": data}
//
// The process ends when its stdin closes (the bridge went away), on SIGTERM, or after SFU_LIFETIME_MS (0: no limit).
// SFU_ICE_CONSENT_TIMEOUT_S, when set, is the seconds a transport waits for the client to refresh its ICE consent
// before it gives the client up (the worker's own default otherwise).
'use strict';

const mediasoup = require('mediasoup');
const readline = require('readline');

const minPort = Number(process.env.SFU_RTC_MIN_PORT ?? 40000);
const maxPort = Number(process.env.SFU_RTC_MAX_PORT ?? 40999);
const lifetimeMs = Number(process.env.SFU_LIFETIME_MS ?? 300000);
const iceConsentTimeout = process.env.SFU_ICE_CONSENT_TIMEOUT_S ? Number(process.env.SFU_ICE_CONSENT_TIMEOUT_S) : undefined;

function out(obj) {
  process.stdout.write(JSON.stringify(obj) + '\n');
}

function log(...parts) {
  process.stderr.write('[sfu] ' + parts.join(' ') + '\n');
}

// deviceId -> {deviceId, userId, channelId, send, recv, producers: Map, consumers: Map}
const peers = new Map();

function peerOf(deviceId, userId) {
  let p = peers.get(deviceId);
  if (!p) {
    p = { deviceId, userId, channelId: undefined, send: undefined, recv: undefined,
          producers: new Map(), consumers: new Map() };
    peers.set(deviceId, p);
  }
  return p;
}

function others(peer) {
  const list = [];
  if (!peer.channelId) return list;
  for (const p of peers.values()) if (p !== peer && p.channelId === peer.channelId) list.push(p);
  return list;
}

function leave(peer) {
  if (!peer.channelId) return;
  const stay = others(peer);
  for (const t of [peer.send, peer.recv]) if (t) t.close();
  peer.send = peer.recv = undefined;
  peer.producers.clear();
  peer.consumers.clear();
  peer.channelId = undefined;
  for (const o of stay) out({ event: 'VOICE_PEER_LEFT', deviceId: o.deviceId, data: { deviceId: peer.deviceId } });
}

function requireString(d, key) {
  if (typeof d[key] !== 'string' || d[key] === '') throw new Error(`${key} missing`);
  return d[key];
}

function transportOf(peer, direction) {
  if (direction !== 'send' && direction !== 'recv') throw new Error('direction must be "send" or "recv"');
  const t = direction === 'send' ? peer.send : peer.recv;
  if (!t) throw new Error(`no ${direction} transport`);
  return t;
}

let router;

const handlers = {
  async VOICE_JOIN(peer, d) {
    const channelId = requireString(d, 'channelId');
    leave(peer);
    peer.channelId = channelId;
    return { rtpCapabilities: router.rtpCapabilities };
  },
  async VOICE_CREATE_TRANSPORT(peer, d) {
    if (!peer.channelId) throw new Error('not in a voice channel');
    const direction = d.direction;
    if (direction !== 'send' && direction !== 'recv') throw new Error('direction must be "send" or "recv"');
    const t = await router.createWebRtcTransport({
      listenInfos: [{ protocol: 'udp', ip: '127.0.0.1' }],
      enableUdp: true,
      enableTcp: false,
      ...(iceConsentTimeout === undefined ? {} : { iceConsentTimeout }),
    });
    const old = direction === 'send' ? peer.send : peer.recv;
    if (old) old.close();
    if (direction === 'send') peer.send = t; else peer.recv = t;
    if (direction === 'recv') {
      // A newcomer learns of the producers already in the channel once its reply has gone out.
      const channelId = peer.channelId;
      setImmediate(() => {
        if (peer.channelId !== channelId || peer.recv !== t) return;
        for (const o of others(peer))
          for (const p of o.producers.values())
            out({ event: 'VOICE_NEW_PRODUCER', deviceId: peer.deviceId, data: { producerId: p.id, deviceId: o.deviceId } });
      });
    }
    return { id: t.id, iceParameters: t.iceParameters, iceCandidates: t.iceCandidates, dtlsParameters: t.dtlsParameters };
  },
  async VOICE_CONNECT_TRANSPORT(peer, d) {
    const t = transportOf(peer, d.direction);
    await t.connect({ dtlsParameters: d.dtlsParameters });
    return {};
  },
  async VOICE_PRODUCE(peer, d) {
    const t = transportOf(peer, 'send');
    const p = await t.produce({ kind: d.kind, rtpParameters: d.rtpParameters });
    peer.producers.set(p.id, p);
    p.on('transportclose', () => peer.producers.delete(p.id));
    for (const o of others(peer))
      out({ event: 'VOICE_NEW_PRODUCER', deviceId: o.deviceId, data: { producerId: p.id, deviceId: peer.deviceId } });
    return { producerId: p.id };
  },
  async VOICE_CONSUME(peer, d) {
    const t = transportOf(peer, 'recv');
    const producerId = requireString(d, 'producerId');
    if (!router.canConsume({ producerId, rtpCapabilities: d.rtpCapabilities }))
      throw new Error('cannot consume this producer with these capabilities');
    const c = await t.consume({ producerId, rtpCapabilities: d.rtpCapabilities });
    peer.consumers.set(c.id, c);
    c.on('transportclose', () => peer.consumers.delete(c.id));
    c.on('producerclose', () => peer.consumers.delete(c.id));
    return { id: c.id, producerId, kind: c.kind, rtpParameters: c.rtpParameters };
  },
  // Not a client request: the tests close one of a device's transports as the unit would on a fault of its own.
  async DEBUG_CLOSE_TRANSPORT(peer, d) {
    transportOf(peer, d.direction).close();
    return {};
  },
  // Not a client request: the tests read the unit's own view of a device's media.
  async DEBUG_STATS(peer) {
    const stats = { producers: [], consumers: [] };
    for (const p of peer.producers.values()) stats.producers.push({ id: p.id, stats: await p.getStats() });
    for (const c of peer.consumers.values()) stats.consumers.push({ id: c.id, stats: await c.getStats() });
    return stats;
  },
};

async function onLine(line) {
  let msg;
  try {
    msg = JSON.parse(line);
  } catch {
    log('unreadable control line');
    return;
  }
  if (msg.op === 'leave') {
    const p = peers.get(String(msg.deviceId));
    if (p) leave(p);
    return;
  }
  if (msg.op !== 'request') return;
  try {
    const h = Object.prototype.hasOwnProperty.call(handlers, msg.type) ? handlers[msg.type] : undefined;
    if (!h) throw new Error(`unknown request ${msg.type}`);
    const peer = peerOf(String(msg.deviceId), String(msg.userId));
    const data = msg.data && typeof msg.data === 'object' ? msg.data : {};
    out({ id: msg.id, ok: await h(peer, data) });
  } catch (e) {
    out({ id: msg.id, error: String(e && e.message ? e.message : e) });
  }
}

async function main() {
  const worker = await mediasoup.createWorker({ logLevel: 'warn', rtcMinPort: minPort, rtcMaxPort: maxPort });
  worker.on('died', () => {
    log('worker died');
    process.exit(1);
  });
  router = await worker.createRouter({
    mediaCodecs: [
      { kind: 'audio', mimeType: 'audio/opus', clockRate: 48000, channels: 2,
        parameters: { minptime: 10, useinbandfec: 1 } },
    ],
  });
  const stop = () => {
    worker.close();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  if (lifetimeMs > 0) {
    setTimeout(() => {
      log('lifetime over');
      stop();
    }, lifetimeMs).unref();
  }
  const rl = readline.createInterface({ input: process.stdin });
  rl.on('line', (line) => {
    onLine(line);
  });
  rl.on('close', stop);
  out({ ready: { pid: process.pid, workerPid: worker.pid, version: mediasoup.version } });
}

main().catch((e) => {
  log('start failed:', e && e.stack ? e.stack : e);
  process.exit(1);
});
