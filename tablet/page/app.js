'use strict';
// The judge's page: pairs the tablet with a seat, unlocks with the day's PIN,
// shows the candidate the scorer has open, takes the judge's marks on a
// number pad and seals them. Everything typed is kept in the browser's own
// storage and every submission waits in an outbox until the room's program
// has answered it, so a reload, a sleep or a dropped network loses nothing;
// each submission has an id, and a resend is answered from its receipt.

const HIGHEST = 100, TEN_POINT = 10;

const store = {
  get(name) { try { return JSON.parse(localStorage.getItem('kelvor.' + name)); } catch (e) { return null; } },
  set(name, value) { localStorage.setItem('kelvor.' + name, JSON.stringify(value)); },
  drop(name) { localStorage.removeItem('kelvor.' + name); },
};

const $ = (id) => document.getElementById(id);
let socket = null, retryMs = 1000, lastHeard = 0;
let unlocked = false;
let candidate = null;       // the scorer's candidate: key, subject, number, items
let draft = store.get('draft');    // {key, marks: [total, items...], sealed}
let outbox = store.get('outbox') || [];  // submissions not yet answered
let current = 1;            // the field the pad types into
let pin = '';
let pendingPair = null;

function randomId() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// ---- marks: the same reading and checks as the scorer's grid ----
function plainMark(text) {
  return String(text || '').replace(/[\uFF10-\uFF19]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xFF10 + 48))
    .replace(/[\uFF0E\u3002]/g, '.').replace(/[\uFF0D\u2212]/g, '-').replace(/\u3000/g, ' ').trim();
}
function roundMark(v) { return Math.round((Math.abs(v) * 100) + 1e-9) / 100 * Math.sign(v); }
function isNumber(text) { return /^[+-]?(\d+\.?\d*|\.\d+)$/.test(text); }
function itemCount() { return candidate ? candidate.items.length : 0; }
function fieldName(k) { return k === 0 ? '总分' : candidate.items[k - 1].name; }

// What is wrong with one field, or '' (the whole sheet is needed for the scale rule).
function fieldProblem(marks, k) {
  const text = plainMark(marks[k]);
  if (text === '') return '';
  if (!isNumber(text)) return '不是数字';
  const v = roundMark(parseFloat(text));
  if (v < 0 || v > HIGHEST) return '超出0到100的范围';
  if (k > 0 && v > 0 && v <= TEN_POINT) {
    for (let j = 1; j <= itemCount(); j++) {
      const other = plainMark(marks[j]);
      if (isNumber(other) && roundMark(parseFloat(other)) > TEN_POINT) return '是十分制，另有要素是百分制，请统一';
    }
  }
  return '';
}

function judgeTotal(marks) {
  const n = itemCount();
  let weighted = 0, any = false, tenPoint = true;
  for (let k = 1; k <= n; k++) {
    const text = plainMark(marks[k]);
    if (text === '' || !isNumber(text)) continue;
    const v = roundMark(parseFloat(text));
    any = true;
    if (v > TEN_POINT) tenPoint = false;
    weighted += candidate.items[k - 1].weight * v / 100;
  }
  if (any) return String(roundMark(weighted * (tenPoint ? 10 : 1)));
  const total = plainMark(marks[0]);
  return total === '' || !isNumber(total) ? '' : String(roundMark(parseFloat(total)));
}

// ---- screens ----
function show(name) {
  for (const s of ['pair', 'pin', 'wait', 'mark', 'sealed']) $('screen-' + s).hidden = s !== name;
}
function say(where, text) { $(where + '-message').textContent = text || ''; }

function showPair(message) {
  show('pair');
  say('pair', message);
}
function showPin(message) {
  pin = '';
  $('pin-dots').textContent = '';
  show('pin');
  say('pin', message);
}

function showCandidate() {
  if (!candidate) { show('wait'); return; }
  if (draft && draft.sealed) { showSealed(); return; }
  $('mark-subject').textContent = candidate.subject;
  $('mark-number').textContent = candidate.number + '号';
  const fields = $('fields');
  fields.textContent = '';
  const n = itemCount();
  const first = n === 0 ? 0 : 1;
  if (current < first || current > n) current = first;
  for (let k = first; k <= n; k++) {
    const b = document.createElement('button');
    b.className = 'field' + (k === current ? ' current' : '') + (fieldProblem(draft.marks, k) ? ' bad' : '');
    b.dataset.field = String(k);
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = fieldName(k);
    if (k > 0) {
      const share = document.createElement('small');
      share.textContent = '（' + candidate.items[k - 1].weight + '%）';
      name.appendChild(share);
    }
    const value = document.createElement('span');
    value.className = 'value';
    value.textContent = draft.marks[k] || '';
    b.append(name, value);
    b.addEventListener('click', () => { current = k; showCandidate(); });
    fields.appendChild(b);
  }
  $('mark-total').textContent = judgeTotal(draft.marks) || '—';
  const problem = fieldProblem(draft.marks, current);
  say('mark', problem ? '“' + fieldName(current) + '”' + problem + '。' : $('mark-message').dataset.keep || '');
  show('mark');
}

function showSealed(note) {
  $('sealed-subject').textContent = candidate.subject;
  $('sealed-number').textContent = candidate.number + '号';
  const list = $('sealed-marks');
  list.textContent = '';
  const n = itemCount();
  for (let k = n === 0 ? 0 : 1; k <= n; k++) {
    const row = document.createElement('div');
    const a = document.createElement('span'), b = document.createElement('strong');
    a.textContent = fieldName(k);
    b.textContent = draft.marks[k];
    row.append(a, b);
    list.appendChild(row);
  }
  if (n > 0) {
    const row = document.createElement('div');
    const a = document.createElement('span'), b = document.createElement('strong');
    a.textContent = '我的总分';
    b.textContent = judgeTotal(draft.marks);
    row.append(a, b);
    list.appendChild(row);
  }
  const waiting = outbox.some((m) => m.seal && m.key === draft.key);
  $('sealed-title').textContent = waiting ? '已封存，正在送出…' : '已封存';
  say('sealed', note || (draft.saved ? '评分员已保存该考生的成绩。' : draft.reopenAsked ? '已申请重开，请等待评分员确认。' : ''));
  show('sealed');
}

// ---- typing ----
function keep() { store.set('draft', draft); }

function type(key) {
  if (!candidate || !draft || draft.sealed) return;
  let text = draft.marks[current] || '';
  if (key === '⌫') text = text.slice(0, -1);
  else if (key === '清除') text = '';
  else if (key === '下一项') { current = current >= itemCount() ? (itemCount() === 0 ? 0 : 1) : current + 1; showCandidate(); return; }
  else if (text.length < 6) text += key;
  draft.marks[current] = text;
  $('mark-message').dataset.keep = '';
  keep();
  showCandidate();
  queueDraft();
}

let draftTimer = null;
function queueDraft() {
  clearTimeout(draftTimer);
  draftTimer = setTimeout(() => submit(false), 600);
}

function submit(seal) {
  if (!candidate || !draft) return;
  // An unsent draft is replaced by the newer one; a seal is never dropped.
  outbox = outbox.filter((m) => m.seal || m.key !== draft.key);
  outbox.push({ id: randomId(), key: draft.key, marks: draft.marks.slice(), seal });
  store.set('outbox', outbox);
  flush();
}

function flush() {
  if (!socket || socket.readyState !== WebSocket.OPEN || !unlocked || !candidate) return;
  for (const m of outbox) {
    if (m.key !== candidate.key) continue;
    socket.send(JSON.stringify({ t: 'mark', id: m.id, key: m.key, marks: m.marks, seal: m.seal }));
  }
}

function sealNow() {
  const n = itemCount();
  const missing = [];
  for (let k = n === 0 ? 0 : 1; k <= n; k++) {
    const problem = fieldProblem(draft.marks, k);
    if (problem) { current = k; showCandidate(); return; }
    if (plainMark(draft.marks[k]) === '') missing.push(fieldName(k));
  }
  if (missing.length) { $('mark-message').dataset.keep = '还有未评的项目：' + missing.join('、') + '。'; showCandidate(); return; }
  $('confirm-text').textContent = '我的总分：' + judgeTotal(draft.marks) + '。封存后不能再修改，确定封存？';
  $('confirm').hidden = false;
}

function confirmSeal() {
  $('confirm').hidden = true;
  clearTimeout(draftTimer);
  draft.sealed = true;
  keep();
  submit(true);
  showSealed();
}

// ---- the connection ----
function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
}

function setLink(up) {
  const label = $('link-state');
  if (!up && !wantsLink()) {
    label.textContent = '未配对';
    label.className = '';
    return;
  }
  label.textContent = up ? '已连接' : '连接中断，正在重连（已输入的评分保存在本机）';
  label.className = up ? 'link-up' : 'link-down';
}

// The page keeps a connection only while it has a seat or is pairing one:
// the room closes a connection that does neither within a few seconds.
function wantsLink() { return !!(pendingPair || store.get('token')); }

function connect() {
  if (socket && (socket.readyState === WebSocket.OPEN || socket.readyState === WebSocket.CONNECTING)) return;
  socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
  socket.onopen = () => {
    retryMs = 1000;
    lastHeard = Date.now();
    setLink(true);
    const token = store.get('token');
    if (pendingPair) send({ t: 'pair', seat: pendingPair.seat, code: pendingPair.code });
    else if (token) send({ t: 'resume', token });
    else { socket.close(); showPair(); }
  };
  socket.onmessage = (event) => {
    lastHeard = Date.now();
    let m;
    try { m = JSON.parse(event.data); } catch (e) { return; }
    receive(m);
  };
  socket.onclose = () => {
    unlocked = false;
    setLink(false);
    if (!wantsLink()) return;
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 5000);
  };
}

function takeCandidate(m) {
  if (!m.key) {
    candidate = null;
    show('wait');
    return;
  }
  candidate = { key: m.key, subject: m.subject, number: m.number, items: m.items || [] };
  const size = candidate.items.length + 1;
  const pendingSeal = outbox.some((o) => o.seal && o.key === m.key);
  if (m.state === 'sealed') {
    draft = { key: m.key, marks: m.marks, sealed: true, reopenAsked: !!m.reopenAsked };
  } else if (!draft || draft.key !== m.key) {
    // Marks kept here for a candidate the scorer has left were never
    // credited; the judge is told so, and they are not carried over.
    const lost = outbox.some((o) => o.key !== m.key && o.seal);
    outbox = outbox.filter((o) => o.key === m.key);
    store.set('outbox', outbox);
    const marks = m.marks && m.marks.length === size ? m.marks : new Array(size).fill('');
    draft = { key: m.key, marks, sealed: false };
    $('mark-message').dataset.keep = lost ? '上一位考生有一份评分在断线时未送达，没有计入，请告知评分员。' : '';
    current = 1;
  } else if (draft.sealed && !pendingSeal) {
    draft.sealed = false;  // the scorer reopened the sealed mark
    $('mark-message').dataset.keep = '评分员已重开您的评分，可以修改后重新封存。';
  }
  // The pad types into the first field still empty (after a reload too).
  for (let k = itemCount() === 0 ? 0 : 1; k <= itemCount(); k++) {
    if (plainMark(draft.marks[k]) === '') { current = k; break; }
  }
  keep();
  showCandidate();
  flush();
}

function receive(m) {
  switch (m.t) {
    case 'paired':
      store.set('token', m.token);
      store.set('seat', m.seat);
      pendingPair = null;
      $('seat-label').textContent = '评委平板 第' + m.seat + '席';
      showPin();
      break;
    case 'welcome':
      store.set('seat', m.seat);
      $('seat-label').textContent = '评委平板 第' + m.seat + '席';
      unlocked = !!m.unlocked;
      if (!unlocked) showPin();
      break;
    case 'unlocked':
      unlocked = true;
      show('wait');
      break;
    case 'locked':
      unlocked = false;
      showPin('评分员更换了PIN，请重新输入。');
      break;
    case 'candidate':
      if (unlocked) takeCandidate(m);
      break;
    case 'ack':
      outbox = outbox.filter((o) => o.id !== m.id);
      store.set('outbox', outbox);
      if (draft && draft.sealed && m.key === draft.key) showSealed();
      break;
    case 'saved':
      if (draft && draft.key === m.key) { draft.saved = true; keep(); if (draft.sealed) showSealed(); }
      break;
    case 'reopenAsked':
      if (draft) { draft.reopenAsked = true; keep(); showSealed(); }
      break;
    case 'released':
      store.drop('token');
      unlocked = false;
      showPair('评分员已解除本平板与席位的配对。');
      break;
    case 'refused':
      refused(m);
      break;
  }
}

function refused(m) {
  if (m.id) {
    outbox = outbox.filter((o) => o.id !== m.id);
    store.set('outbox', outbox);
  }
  switch (m.code) {
    case 'revoked':
      // Only the room's word that the pairing was released drops the token;
      // any other refusal leaves it for the next connection.
      store.drop('token');
      showPair(m.message);
      break;
    case 'seat': case 'seatTaken': case 'code': case 'pairWait':
      pendingPair = null;
      showPair(m.message);
      break;
    case 'pin': case 'pinLocked': case 'noPin':
      showPin(m.message);
      break;
    case 'left': case 'published':
      $('mark-message').dataset.keep = m.message;
      if (draft && draft.sealed) { draft.sealed = false; keep(); }
      showCandidate();
      break;
    case 'mark': case 'incomplete':
      if (draft && draft.sealed) { draft.sealed = false; keep(); }
      $('mark-message').dataset.keep = m.message;
      if (candidate) showCandidate();
      break;
    case 'sealed':
      if (candidate) showSealed(m.message);
      break;
    default:
      say(candidate ? 'mark' : 'pair', m.message);
  }
}

// ---- set-up ----
function buildPad(where, keys, press) {
  const pad = $(where);
  for (const k of keys) {
    const b = document.createElement('button');
    b.textContent = k;
    b.addEventListener('click', () => press(k));
    pad.appendChild(b);
  }
}

function pressPin(k) {
  if (k === '⌫') pin = pin.slice(0, -1);
  else if (k === '确定') { send({ t: 'pin', pin }); pin = ''; }
  else if (pin.length < 8) pin += k;
  $('pin-dots').textContent = '●'.repeat(pin.length);
}

function start() {
  buildPad('pin-pad', ['1', '2', '3', '4', '5', '6', '7', '8', '9', '⌫', '0', '确定'], pressPin);
  buildPad('mark-pad', ['7', '8', '9', '4', '5', '6', '1', '2', '3', '.', '0', '⌫', '清除', '下一项'], type);
  $('pair-go').addEventListener('click', () => {
    pendingPair = { seat: parseInt($('pair-seat').value, 10) || 0, code: $('pair-code').value.trim() };
    store.drop('token');
    if (socket && socket.readyState === WebSocket.OPEN) send({ t: 'pair', seat: pendingPair.seat, code: pendingPair.code });
    else connect();
  });
  $('seal').addEventListener('click', sealNow);
  $('confirm-yes').addEventListener('click', confirmSeal);
  $('confirm-no').addEventListener('click', () => { $('confirm').hidden = true; });
  $('reopen').addEventListener('click', () => send({ t: 'reopen' }));
  // A keyboard works too (a PC in place of a tablet).
  document.addEventListener('keydown', (e) => {
    if (!$('screen-mark').hidden && $('confirm').hidden) {
      if (/^[0-9.]$/.test(e.key)) type(e.key);
      else if (e.key === 'Backspace') type('⌫');
      else if (e.key === 'Enter' || e.key === 'Tab') { e.preventDefault(); type('下一项'); }
    } else if (!$('screen-pin').hidden) {
      if (/^[0-9]$/.test(e.key)) pressPin(e.key);
      else if (e.key === 'Backspace') pressPin('⌫');
      else if (e.key === 'Enter') pressPin('确定');
    }
  });
  // The QR code carries the seat and its pairing code after the '#', which never reaches the network.
  const wanted = new URLSearchParams(location.hash.slice(1));
  if (wanted.get('seat') && wanted.get('code')) {
    pendingPair = { seat: parseInt(wanted.get('seat'), 10) || 0, code: wanted.get('code') };
    history.replaceState(null, '', location.pathname);
  }
  const seat = store.get('seat');
  if (seat) $('seat-label').textContent = '评委平板 第' + seat + '席';
  setLink(false);
  if (wantsLink()) connect();
  else showPair();
  // A page that hears nothing for long reconnects (a sleeping tablet's socket may look open).
  setInterval(() => {
    if (socket && socket.readyState === WebSocket.OPEN) {
      send({ t: 'ping' });
      if (Date.now() - lastHeard > 20000) socket.close();
    }
  }, 8000);
}

start();
