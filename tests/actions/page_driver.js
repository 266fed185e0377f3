// Drives a problem report page in headless Chromium as a person would, and
// tells what the page showed and what a report service received.
//
//   node page_driver.js CONFIG.json
//
// CONFIG: {"page": the .html file, "endpoint": the page's report address,
//          "files": [paths to attach], "browser": the Chromium binary}
//
// The browser talks to this script over its DevTools pipe. Every request the
// page makes to the endpoint is taken to a report service on 127.0.0.1 run
// here; any other request that is not for a local file is refused and
// counted, so nothing leaves the machine. Prints one JSON object with an
// entry per step; exits 1 on a fault of its own or after 90 seconds.
'use strict';

const {spawn} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const {pathToFileURL} = require('url');

const config = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const result = {steps: {}, received: [], refused: []};
let browser = null;
let profile = null;

let finished = false;
function finish(code, message) {
  if (finished) return;
  finished = true;
  if (message) result.fault = message;
  process.stdout.write(JSON.stringify(result) + '\n');
  // The profile goes once the browser has ended.
  const leave = () => {
    try { if (profile) fs.rmSync(profile, {recursive: true, force: true}); } catch (e) {}
    process.exit(code);
  };
  if (!browser || browser.exitCode !== null || browser.signalCode !== null) return leave();
  browser.on('exit', leave);
  browser.kill('SIGKILL');
  setTimeout(leave, 5000).unref();
}
setTimeout(() => finish(1, 'timed out'), 90000).unref();

// --- The report service ------------------------------------------------------

let answerStatus = 200;
const service = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    result.received.push({method: req.method, path: req.url, fields: parseMultipart(req.headers['content-type'], body)});
    res.writeHead(answerStatus, {'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain'});
    res.end(answerStatus === 200 ? 'ok' : 'no');
  });
});

function parseMultipart(type, body) {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/.exec(type || '');
  if (!m) return null;
  const boundary = Buffer.from('--' + (m[1] || m[2]));
  const fields = [];
  let at = body.indexOf(boundary);
  while (at >= 0) {
    const start = at + boundary.length;
    if (body.slice(start, start + 2).toString() === '--') break;
    const next = body.indexOf(boundary, start);
    if (next < 0) break;
    const part = body.slice(start + 2, next - 2);  // past CRLF, before CRLF
    const split = part.indexOf('\r\n\r\n');
    const head = part.slice(0, split).toString('utf8');
    const data = part.slice(split + 4);
    const name = /name="([^"]*)"/.exec(head);
    const filename = /filename="([^"]*)"/.exec(head);
    const ctype = /Content-Type:\s*([^\r\n]+)/i.exec(head);
    const field = {name: name ? name[1] : '', size: data.length};
    if (filename) {
      field.filename = filename[1];
      field.type = ctype ? ctype[1] : '';
      field.png = data.slice(1, 4).toString('latin1') === 'PNG';
    } else {
      field.text = data.toString('utf8');
    }
    fields.push(field);
    at = next;
  }
  return fields;
}

// --- The browser -------------------------------------------------------------

let nextId = 1;
const waiting = new Map();
const listeners = [];
let session = null;

function send(method, params, toBrowser) {
  const id = nextId++;
  const message = {id, method, params: params || {}};
  if (!toBrowser && session) message.sessionId = session;
  browser.stdio[3].write(JSON.stringify(message) + '\0');
  return new Promise((resolve, reject) => waiting.set(id, {resolve, reject, method}));
}

function onMessage(text) {
  const m = JSON.parse(text);
  if (m.id && waiting.has(m.id)) {
    const w = waiting.get(m.id);
    waiting.delete(m.id);
    if (m.error) w.reject(new Error(w.method + ': ' + m.error.message));
    else w.resolve(m.result);
    return;
  }
  for (const l of listeners.slice()) l(m);
}

function nextEvent(method) {
  return new Promise((resolve) => {
    const l = (m) => {
      if (m.method !== method) return;
      listeners.splice(listeners.indexOf(l), 1);
      resolve(m.params);
    };
    listeners.push(l);
  });
}

function startBrowser() {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ondravell-chromium-'));
  browser = spawn(config.browser || 'chromium', [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--user-data-dir=' + profile, '--remote-debugging-pipe', 'about:blank',
  ], {stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe']});
  browser.on('exit', (code) => finish(1, 'the browser ended (' + code + ')'));
  let pending = '';
  browser.stdio[4].on('data', (chunk) => {
    pending += chunk.toString('utf8');
    let end;
    while ((end = pending.indexOf('\0')) >= 0) {
      const text = pending.slice(0, end);
      pending = pending.slice(end + 1);
      onMessage(text);
    }
  });
}

// Takes the page's requests: local files go through, the endpoint goes to
// the local service (or fails as a network fault), anything else is refused.
let endpointFails = false;
function routeRequests(local) {
  listeners.push((m) => {
    if (m.method !== 'Fetch.requestPaused') return;
    const {requestId, request} = m.params;
    if (request.url.startsWith('file:') || request.url.startsWith('data:')) {
      send('Fetch.continueRequest', {requestId}).catch(() => {});
    } else if (request.url === config.endpoint && !endpointFails) {
      send('Fetch.continueRequest', {requestId, url: local}).catch(() => {});
    } else {
      if (request.url !== config.endpoint) result.refused.push(request.url);
      send('Fetch.failRequest', {requestId, errorReason: 'ConnectionRefused'}).catch(() => {});
    }
  });
}

async function evaluate(expression) {
  const r = await send('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true});
  if (r.exceptionDetails) throw new Error('page: ' + JSON.stringify(r.exceptionDetails));
  return r.result.value;
}

async function load() {
  const loaded = nextEvent('Page.loadEventFired');
  await send('Page.navigate', {url: pathToFileURL(config.page).href});
  await loaded;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until the status line no longer reads "Sending..." (at most 10 s).
async function settled() {
  for (let i = 0; i < 200; i++) {
    const s = await evaluate("document.getElementById('qd-status').textContent");
    if (s !== 'Sending...') return;
    await sleep(50);
  }
}

const pageState = `(() => {
  const $ = (id) => document.getElementById(id);
  const mail = $('qd-mail');
  return {
    status: $('qd-status').textContent, statusClass: $('qd-status').className,
    sendDisabled: $('qd-send').disabled, sendLabel: $('qd-send').textContent,
    focused: document.activeElement ? document.activeElement.id : '',
    chosen: $('qd-chosen').textContent, frameShown: !$('qd-frame-card').hidden,
    frameLoaded: $('qd-frame').complete && $('qd-frame').naturalWidth > 0,
    summary: Array.from(document.querySelectorAll('#qd-summary dt')).map((dt) => [dt.textContent, dt.nextElementSibling.textContent]),
    everything: $('qd-all').textContent.length,
    mailHref: mail ? mail.getAttribute('href') : null, mailText: mail ? mail.textContent : null,
    title: document.title, scripts: document.scripts.length,
    what: $('qd-what').value, steps: $('qd-steps').value, email: $('qd-email').value,
  };
})()`;

function fill(what, steps, email) {
  return evaluate(`(() => {
    document.getElementById('qd-what').value = ${JSON.stringify(what)};
    document.getElementById('qd-steps').value = ${JSON.stringify(steps)};
    document.getElementById('qd-email').value = ${JSON.stringify(email)};
  })()`);
}
const pressSend = () => evaluate("document.getElementById('qd-send').click()");

async function main() {
  await new Promise((r) => service.listen(0, '127.0.0.1', r));
  const local = 'http://127.0.0.1:' + service.address().port + '/report';
  startBrowser();
  const target = await send('Target.createTarget', {url: 'about:blank'}, true);
  const attached = await send('Target.attachToTarget', {targetId: target.targetId, flatten: true}, true);
  session = attached.sessionId;
  routeRequests(local);
  await send('Fetch.enable', {patterns: [{urlPattern: '*'}]});
  await send('Page.enable');
  await send('Runtime.enable');

  // As opened: nothing is sent on its own.
  await load();
  await sleep(300);
  result.steps.opened = await evaluate(pageState);
  result.steps.opened.requests = result.received.length;

  // Send with an empty description: a prompt, nothing sent.
  await fill('   ', 'steps without a description', '');
  await pressSend();
  await sleep(500);
  result.steps.empty = await evaluate(pageState);
  result.steps.empty.requests = result.received.length;

  // Files, one of them beyond the service's limit.
  const doc = await send('DOM.getDocument');
  const input = await send('DOM.querySelector', {nodeId: doc.root.nodeId, selector: '#qd-files'});
  await send('DOM.setFileInputFiles', {nodeId: input.nodeId, files: config.files || []});
  await sleep(200);
  result.steps.files = await evaluate(pageState);

  // Send with a description: the service receives the form.
  await fill('  Sparks vanish at frame 12 <b>bold</b>  ', 'Open the project\nscrub to 12', 'me@example.org');
  await pressSend();
  await settled();
  result.steps.sent = await evaluate(pageState);
  result.steps.sent.requests = result.received.length;

  // The service refuses: the failure text with the mail route.
  await load();
  answerStatus = 500;
  await fill('It failed', 'Step one', '');
  await pressSend();
  await settled();
  result.steps.refused = await evaluate(pageState);
  result.steps.refused.requests = result.received.length;

  // The network fails: the failure text without a reason.
  await load();
  endpointFails = true;
  await fill('No network', '', '');
  await pressSend();
  await settled();
  result.steps.offline = await evaluate(pageState);
  result.steps.offline.requests = result.received.length;

  result.done = true;
  service.close();
  finish(0);
}

main().catch((e) => finish(1, String(e && e.stack || e)));
