/*
 * Holds two texts: a script that runs inside After Effects and the HTML page it fills in. The
 * script finds the comp by QD_COMP, saves the frame, asks for consent, joins its own findings with
 * the effect's JSON in QD_CPP, writes the .json file, then fills QD_PAGE and opens it. The QD_
 * names are not declared here, so they must be defined ahead of the script. Its result is a string
 * starting with "error:", "cancel" or "opened". @@REPORT@@ is filled last because the report may
 * itself contain "@@", which a later fill would replace; the earlier text values have "@" escaped.
 */
#include "actions/report_texts.h"

// clang-format off
const char kReportScript[] = R"QD(
(function () {
  // Text helpers: JSON as the effect writes it, literals for the page.
  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  function hex4(n) { var s = n.toString(16); while (s.length < 4) s = '0' + s; return s; }
  function jsonString(text) {
    var s = String(text), out = '"';
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c === 34 || c === 92) out += '\\' + s.charAt(i);
      else if (c < 32 || c > 126) out += '\\u' + hex4(c);
      else out += s.charAt(i);
    }
    return out + '"';
  }
  // An object of members in order: [[key, value], ...]; values are numbers,
  // strings, booleans, null, arrays or further objects.
  function Obj(members) { this.members = members; }
  function json(v) {
    if (v === null || v === undefined) return 'null';
    if (typeof v === 'number') return isFinite(v) ? String(v) : 'null';
    if (typeof v === 'boolean') return v ? 'true' : 'false';
    if (typeof v === 'string') return jsonString(v);
    var parts = [], i;
    if (v instanceof Obj) {
      for (i = 0; i < v.members.length; i++) parts.push(jsonString(v.members[i][0]) + ': ' + json(v.members[i][1]));
      return '{' + parts.join(', ') + '}';
    }
    for (i = 0; i < v.length; i++) parts.push(json(v[i]));
    return '[' + parts.join(', ') + ']';
  }
  // A single-quoted literal for the page's script. Beyond the backslash and
  // the quote, every character that could end the script element, start a
  // placeholder or break the line is written as a \u escape.
  function pageLiteral(text) {
    var s = String(text), out = '';
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c === 92 || c === 39) out += '\\' + s.charAt(i);
      else if (c < 32 || c > 126 || c === 60 || c === 62 || c === 38 || c === 64) out += '\\u' + hex4(c);
      else out += s.charAt(i);
    }
    return out;
  }
  function htmlText(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;').replace(/@/g, '&#64;');
  }
  // Every occurrence, literally: no replacement patterns.
  function fill(text, key, value) { return text.split(key).join(value); }

  // Host properties with their defaults.
  function read(f) { try { return f(); } catch (e) { return undefined; } }
  function num(f) { var v = read(f); return (typeof v === 'number' && isFinite(v)) ? v : null; }
  function str(f) { var v = read(f); return (v === undefined || v === null) ? '' : String(v); }
  function bool(f, d) { var v = read(f); return (typeof v === 'boolean') ? v : d; }
  function isA(v, cls) { try { return v instanceof cls; } catch (e) { return false; } }

  var comp = read(function () { return app.project.itemByID(QD_COMP); });
  if (!comp || !isA(comp, CompItem)) return 'error: no comp';

  var now = new Date();
  var stamp = now.getFullYear() + '-' + pad2(now.getMonth() + 1) + '-' + pad2(now.getDate()) + ' ' +
    pad2(now.getHours()) + pad2(now.getMinutes()) + pad2(now.getSeconds());
  var folder = new Folder(Folder.myDocuments.fsName + '/' + QD_PRODUCT + ' Reports');
  if (!folder.exists) folder.create();
  // The files are named by the report's id, whose random part keeps two
  // reports of one second apart; an id whose files are already there is
  // drawn again, so a report never replaces another.
  function taken(base) {
    return new File(base + '.png').exists || new File(base + '.json').exists || new File(base + '.html').exists;
  }
  var id, base;
  for (var draw = 0; ; draw++) {
    if (draw === 32) return 'error: no free report name in ' + folder.fsName;
    id = stamp.replace(/[- ]/g, '') + '-' + hex4(Math.floor(Math.random() * 65536) % 65536);
    base = folder.fsName + '/' + QD_PRODUCT + ' report ' + id;
    if (!taken(base)) break;
  }
  var pngPath = base + '.png';
  try { comp.saveFrameToPng(comp.time, new File(pngPath)); } catch (e) {}

  var w = new Window('dialog', 'Report a Problem');
  w.orientation = 'column';
  w.alignChildren = ['fill', 'top'];
  w.add('statictext', [0, 0, 420, 64], 'This gathers what I need to see the problem: your versions, the settings of this ' +
    QD_PRODUCT + ' and the layers it uses. It opens in your browser, where you tell me ' +
    'what happened and press Send. Nothing is sent before that.', {multiline: true});
  var inc = w.add('panel', undefined, 'Include');
  inc.alignChildren = ['left', 'top'];
  var withFrame = inc.add('checkbox', undefined, 'A picture of this frame');
  withFrame.value = true;
  var withNames = inc.add('checkbox', undefined, 'The names of the comp and its layers');
  withNames.value = false;
  w.add('statictext', [0, 0, 420, 34],
    'After Effects will ask whether to run the report page. Choose Yes: it only opens the page in your browser.',
    {multiline: true});
  var buttons = w.add('group');
  buttons.alignment = 'right';
  buttons.add('button', undefined, 'Cancel', {name: 'cancel'});
  var open = buttons.add('button', undefined, 'Open the Report Page', {name: 'ok'});
  open.onClick = function () { w.close(1); };
  if (w.show() !== 1) {
    if (new File(pngPath).exists) new File(pngPath).remove();
    return 'cancel';
  }
  var names = withNames.value === true;

  // The frame: wait for the picture to be written whole, then embed it.
  var frame = '', note;
  if (withFrame.value === true) {
    var k;
    for (k = 0; k < 50 && !new File(pngPath).exists; k++) $.sleep(100);
    var before = -1;
    for (k = 0; k < 20; k++) {
      var size = new File(pngPath).exists ? new File(pngPath).length : -1;
      if (size > 0 && size === before) break;
      before = size;
      $.sleep(100);
    }
    var png = new File(pngPath);
    if (!png.exists) {
      note = 'not rendered';
    } else if (png.length > 8 * 1024 * 1024) {
      note = 'too large to embed';
    } else {
      png.encoding = 'BINARY';
      var bytes = png.open('r') ? png.read() : null;
      png.close();
      if (bytes === null) {
        note = 'not rendered';
      } else {
        var alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/', chunks = [];
        for (var b = 0; b < bytes.length; b += 3) {
          var n = (bytes.charCodeAt(b) & 255) << 16, left = bytes.length - b;
          if (left > 1) n |= (bytes.charCodeAt(b + 1) & 255) << 8;
          if (left > 2) n |= bytes.charCodeAt(b + 2) & 255;
          chunks.push(alphabet.charAt((n >> 18) & 63) + alphabet.charAt((n >> 12) & 63) +
            (left > 1 ? alphabet.charAt((n >> 6) & 63) : '=') + (left > 2 ? alphabet.charAt(n & 63) : '='));
        }
        frame = chunks.join('');
        note = 'embedded';
      }
    }
  } else {
    if (new File(pngPath).exists) new File(pngPath).remove();
    note = 'left out';
  }

  // What only the scripting side knows.
  var appObj = new Obj([
    ['version', str(function () { return app.version; })],
    ['build', str(function () { return app.buildNumber; })],
    ['language', str(function () { return app.isoLanguage; })],
    ['os', str(function () { return $.os; })],
    ['os_version', str(function () { return system.osVersion; })],
    ['memory_in_use', num(function () { return app.memoryInUse; })]
  ]);
  var p = app.project;
  var projectObj = new Obj([
    ['bits_per_channel', num(function () { return p.bitsPerChannel; })],
    ['linear_blending', bool(function () { return p.linearBlending; }, false)],
    ['working_space', str(function () { return p.workingSpace; })],
    ['working_gamma', num(function () { return p.workingGamma; })],
    ['gpu', num(function () { return p.gpuAccelType; })],
    ['expression_engine', str(function () { return p.expressionEngine; })],
    ['color_management', num(function () { return p.colorManagementSystem; })],
    ['saved', bool(function () { return p.file !== null && p.file !== undefined; }, false)]
  ]);
  var layerCount = num(function () { return comp.numLayers; });
  var compMembers = [
    ['width', num(function () { return comp.width; })],
    ['height', num(function () { return comp.height; })],
    ['pixel_aspect', num(function () { return comp.pixelAspect; })],
    ['frame_rate', num(function () { return comp.frameRate; })],
    ['duration', num(function () { return comp.duration; })],
    ['time', num(function () { return comp.time; })],
    ['work_area_start', num(function () { return comp.workAreaStart; })],
    ['work_area_duration', num(function () { return comp.workAreaDuration; })],
    ['display_start_time', num(function () { return comp.displayStartTime; })],
    ['motion_blur', bool(function () { return comp.motionBlur; }, false)],
    ['shutter_angle', num(function () { return comp.shutterAngle; })],
    ['shutter_phase', num(function () { return comp.shutterPhase; })],
    ['motion_blur_samples', num(function () { return comp.motionBlurSamplesPerFrame; })],
    ['motion_blur_adaptive_limit', num(function () { return comp.motionBlurAdaptiveSampleLimit; })],
    ['frame_blending', bool(function () { return comp.frameBlending; }, false)],
    ['renderer', str(function () { return comp.renderer; })],
    ['layers', layerCount]
  ];
  if (names) compMembers.push(['name', str(function () { return comp.name; })]);

  function layerKind(layer) {
    var match = str(function () { return layer.matchName; });
    if (match === 'ADBE Camera Layer') return 'camera';
    if (match === 'ADBE Light Layer') return 'light';
    if (match === 'ADBE Text Layer') return 'text';
    if (match === 'ADBE Vector Layer') return 'shape';
    if (bool(function () { return layer.nullLayer; }, false)) return 'null';
    if (bool(function () { return layer.adjustmentLayer; }, false)) return 'adjustment';
    var source = read(function () { return layer.source; });
    if (!source) return 'other';
    if (isA(source, CompItem)) return 'precomp';
    var main = read(function () { return source.mainSource; });
    if (isA(main, SolidSource)) return 'solid';
    if (isA(main, FileSource)) return bool(function () { return main.isStill; }, false) ? 'still' : 'footage';
    return 'av';
  }
  function layerEffects(layer) {
    var list = [], parade = read(function () { return layer.property('ADBE Effect Parade'); });
    var count = parade ? num(function () { return parade.numProperties; }) : 0;
    for (var e = 1; e <= count; e++) {
      var fx = read(function () { return parade.property(e); });
      list.push(new Obj([
        ['match_name', str(function () { return fx.matchName; })],
        ['on', bool(function () { return fx.enabled; }, true)]
      ]));
    }
    return list;
  }
  var layers = [];
  for (var i = 1; i <= layerCount; i++) {
    var layer = read(function () { return comp.layer(i); });
    if (!layer) continue;
    var members = [
      ['index', num(function () { return layer.index; })],
      ['kind', layerKind(layer)],
      ['three_d', bool(function () { return layer.threeDLayer; }, false)],
      ['enabled', bool(function () { return layer.enabled; }, true)],
      ['solo', bool(function () { return layer.solo; }, false)],
      ['in', num(function () { return layer.inPoint; })],
      ['out', num(function () { return layer.outPoint; })],
      ['start', num(function () { return layer.startTime; })],
      ['stretch', num(function () { return layer.stretch; })],
      ['parent', num(function () { return layer.parent ? layer.parent.index : 0; })],
      ['blend', num(function () { return layer.blendingMode; })],
      ['motion_blur', bool(function () { return layer.motionBlur; }, false)],
      ['collapse', bool(function () { return layer.collapseTransformation; }, false)],
      ['source_width', num(function () { return layer.source.width; })],
      ['source_height', num(function () { return layer.source.height; })],
      ['effects', layerEffects(layer)]
    ];
    if (names) members.push(['name', str(function () { return layer.name; })]);
    layers.push(json(new Obj(members)));
  }

  // Without names, expression texts stay behind too: they name layers.
  var cpp = names ? QD_CPP : QD_CPP.replace(/, "x": "(?:[^"\\]|\\.)*"/g, '');
  var report = '{"schema": "qd-report/1", "id": ' + jsonString(id) + ', "created": ' + jsonString(stamp) +
    ', "utc_offset_minutes": ' + json(-now.getTimezoneOffset()) +
    ', "options": ' + json(new Obj([['frame', note], ['names', names]])) +
    ', "app": ' + json(appObj) + ', "project": ' + json(projectObj) + ', "comp": ' + json(new Obj(compMembers)) +
    ', "layers": [' + layers.join(',\n') + ']' + ',\n"cpp": ' + cpp + '}';

  // Writes a new file: one that is already there is left as it is.
  function writeText(path, text) {
    var f = new File(path);
    if (f.exists) return false;
    f.encoding = 'UTF-8';
    f.lineFeed = 'Unix';
    if (!f.open('w')) return false;
    var written = f.write(text);
    return f.close() !== false && written !== false;
  }
  var jsonFile = new File(base + '.json');
  if (!writeText(jsonFile.fsName, report)) return 'error: could not write ' + jsonFile.fsName;

  var page = QD_PAGE;
  page = fill(page, '@@FRAME@@', frame);
  page = fill(page, '@@FILE@@', pageLiteral(jsonFile.displayName));
  page = fill(page, '@@FOLDER@@', pageLiteral(folder.fsName));
  page = fill(page, '@@PRODUCT@@', htmlText(QD_PRODUCT));
  page = fill(page, '@@ENDPOINT@@', pageLiteral(QD_ENDPOINT));
  page = fill(page, '@@MAIL@@', pageLiteral(QD_MAIL));
  page = fill(page, '@@REPORT@@', report.replace(/</g, '\\u003c'));
  var htmlFile = new File(base + '.html');
  if (!writeText(htmlFile.fsName, page)) return 'error: could not write ' + htmlFile.fsName;
  htmlFile.execute();
  return 'opened ' + id;
})();
)QD";

const char kReportPage[] = R"QD(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>@@PRODUCT@@ - Report a problem</title>
<style>
  body { margin: 0; background: #1d1d1d; color: #e9e9e9; font: 15px/1.5 system-ui, sans-serif; }
  main { max-width: 760px; margin: 0 auto; padding: 32px 20px 64px; }
  h1 { font-size: 24px; margin: 0 0 8px; }
  .dim { color: #9b9b9b; }
  .card { background: #262626; border: 1px solid #3b3b3b; border-radius: 8px; padding: 16px 18px; margin: 16px 0; }
  label { display: block; font-weight: 600; margin: 14px 0 6px; }
  label .dim { font-weight: 400; }
  textarea, input[type=email] { box-sizing: border-box; width: 100%; background: #1d1d1d; color: #e9e9e9;
    border: 1px solid #3b3b3b; border-radius: 6px; padding: 8px; font: inherit; }
  textarea { min-height: 96px; resize: vertical; }
  textarea:focus, input:focus { outline: 2px solid #2d8ceb; border-color: #2d8ceb; }
  button { background: #2d8ceb; color: #fff; border: 0; border-radius: 6px; padding: 8px 18px; font: inherit; cursor: pointer; }
  button.quiet { background: #3b3b3b; }
  button:disabled { opacity: 0.6; cursor: default; }
  .files { display: flex; gap: 12px; align-items: center; flex-wrap: wrap; }
  .frame img { max-width: 100%; border: 1px solid #3b3b3b; display: block; }
  dl { display: grid; grid-template-columns: max-content 1fr; gap: 4px 16px; margin: 0; }
  dt { color: #9b9b9b; }
  dd { margin: 0; }
  pre { white-space: pre-wrap; word-break: break-all; font-size: 12px; color: #9b9b9b; }
  #qd-status { margin-top: 12px; }
  #qd-status.ok { color: #3fb950; }
  #qd-status.fail { color: #f0883e; }
  a { color: #2d8ceb; }
</style>
</head>
<body>
<main>
<h1>Report a problem</h1>
<p class="dim"><span id="qd-product">@@PRODUCT@@</span> gathered this from After Effects. Nothing has been sent yet:
check it, tell me what happened, and press Send.</p>
<form id="qd-form" class="card" novalidate>
  <label for="qd-what">What were you making, and what went wrong?</label>
  <textarea id="qd-what" name="what"></textarea>
  <label for="qd-steps">How can I make it happen again? <span class="dim">(if you know)</span></label>
  <textarea id="qd-steps" name="steps"></textarea>
  <label>Anything else to show me <span class="dim">(screenshots, a screen recording, a zipped project - up to 25 MB each)</span></label>
  <div class="files">
    <input type="file" id="qd-files" multiple hidden>
    <button type="button" class="quiet" id="qd-choose">Choose Files</button>
    <span id="qd-chosen" class="dim">None chosen</span>
  </div>
  <label for="qd-email">Your email, if you want a reply <span class="dim">(optional)</span></label>
  <input type="email" id="qd-email" name="email">
  <p><button type="submit" id="qd-send">Send</button></p>
  <div id="qd-status" role="status"></div>
</form>
<div class="card frame" id="qd-frame-card" hidden>
  <strong>This frame, as your After Effects drew it</strong>
  <p><img id="qd-frame" alt="The frame"></p>
</div>
<div class="card">
  <dl id="qd-summary"></dl>
  <details>
    <summary class="dim">Everything in this report</summary>
    <pre id="qd-all"></pre>
  </details>
</div>
</main>
<script type="application/json" id="qd-report">@@REPORT@@</script>
<script>
(function () {
  'use strict';
  var FRAME = '@@FRAME@@';
  var FILE = '@@FILE@@';
  var FOLDER = '@@FOLDER@@';
  var ENDPOINT = '@@ENDPOINT@@';
  var MAIL = '@@MAIL@@';
  var LIMIT = 25 * 1024 * 1024;
  var PRODUCT = document.getElementById('qd-product').textContent;
  function $(id) { return document.getElementById(id); }

  var report = {};
  try { report = JSON.parse($('qd-report').textContent); } catch (e) { report = {}; }
  var id = typeof report.id === 'string' ? report.id : '?';

  // The summary: every value goes in as text.
  function known(v) { return v !== undefined && v !== null && v !== ''; }
  function shown(v) { return known(v) ? String(v) : '?'; }
  function system(app) {
    var os = app.os || '', version = String(app.os_version || '');
    var build = version.match(/\d{4,}/);
    if (/^Windows/.test(os) && build) {
      return 'Windows ' + (Number(build[0]) >= 22000 ? '11' : '10') + ' (build ' + build[0] + ')';
    }
    return shown(app.os) + ' ' + shown(app.os_version);
  }
  function compLine(comp) {
    if (!comp || !known(comp.width)) return '?';
    return shown(comp.width) + ' x ' + shown(comp.height) + ', ' + shown(comp.frame_rate) + ' fps, ' +
      shown(comp.layers) + ' layer' + (comp.layers === 1 ? '' : 's') + ', at ' + shown(comp.time) + ' s';
  }
  function settingsLine(cpp) {
    var rows = cpp && cpp.effect && cpp.effect.rows;
    if (!rows || !rows.length) return '?';
    var animated = 0, expressions = 0;
    for (var i = 0; i < rows.length; i++) {
      if (rows[i].k) animated++;
      if ('xo' in rows[i]) expressions++;
    }
    return rows.length + ' controls, ' + animated + ' animated, ' + expressions + ' with an expression';
  }
  var app = report.app || {};
  var plugin = (report.cpp && report.cpp.plugin) || {};
  var lines = [
    [PRODUCT, shown(plugin.version)],
    ['After Effects', shown(app.version) + (known(app.language) ? ', ' + app.language : '')],
    ['System', system(app)],
    ['Comp', compLine(report.comp)],
    ['Settings', settingsLine(report.cpp)],
    ['Report', id]
  ];
  lines.forEach(function (line) {
    var dt = document.createElement('dt'), dd = document.createElement('dd');
    dt.textContent = line[0];
    dd.textContent = line[1];
    $('qd-summary').appendChild(dt);
    $('qd-summary').appendChild(dd);
  });
  $('qd-all').textContent = JSON.stringify(report, null, 1);

  if (FRAME) {
    $('qd-frame').src = 'data:image/png;base64,' + FRAME;
    $('qd-frame-card').hidden = false;
  }

  // Chosen files, with a warning for those the service will not take.
  var files = [];
  $('qd-choose').addEventListener('click', function () { $('qd-files').click(); });
  $('qd-files').addEventListener('change', function () {
    files = Array.prototype.slice.call($('qd-files').files);
    var all = files.map(function (f) { return f.name; });
    var large = files.filter(function (f) { return f.size > LIMIT; }).map(function (f) { return f.name; });
    var text = all.length ? all.join(', ') : 'None chosen';
    if (large.length) {
      text += ' - too large to send: ' + large.join(', ') + '. Leave it out and give me a link to it instead.';
    }
    $('qd-chosen').textContent = text;
  });

  function status(kind, text) {
    var el = $('qd-status');
    el.className = kind;
    el.textContent = text;
    return el;
  }
  function failed(reason, what, steps) {
    var el = status('fail', 'I could not send it from this page' + (reason ? ' (' + reason + ')' : '') +
      '. Please email it to me instead: attach "' + FILE + '" from ' + FOLDER +
      ', and the picture beside it, if you can. ');
    var link = document.createElement('a');
    link.id = 'qd-mail';
    link.textContent = 'Write to ' + MAIL;
    link.href = 'mailto:' + MAIL + '?subject=' + encodeURIComponent(PRODUCT + ' report ' + id) +
      '&body=' + encodeURIComponent(what + '\n\n' + steps);
    el.appendChild(link);
    $('qd-send').disabled = false;
  }
  function frameBlob() {
    var bytes = atob(FRAME), data = new Uint8Array(bytes.length);
    for (var i = 0; i < bytes.length; i++) data[i] = bytes.charCodeAt(i);
    return new Blob([data], {type: 'image/png'});
  }

  // Nothing leaves this page before Send.
  $('qd-form').addEventListener('submit', function (event) {
    event.preventDefault();
    var what = $('qd-what').value.trim(), steps = $('qd-steps').value;
    if (!what) {
      status('fail', 'Tell me what went wrong first - one sentence is enough.');
      $('qd-what').focus();
      return;
    }
    $('qd-send').disabled = true;
    status('', 'Sending...');
    var form = new FormData();
    form.append('report', JSON.stringify(report));
    form.append('what', what);
    form.append('steps', steps);
    form.append('email', $('qd-email').value);
    if (FRAME) form.append('frame', frameBlob(), id + '.png');
    files.forEach(function (f) { form.append('attachment', f, f.name); });
    fetch(ENDPOINT, {method: 'POST', body: form}).then(function (answer) {
      if (answer.ok) {
        status('ok', 'Sent. Thank you - I will look at it. (Report ' + id + ')');
        $('qd-send').textContent = 'Sent';
      } else {
        failed('the server answered ' + answer.status, what, steps);
      }
    }, function () {
      failed('', what, steps);
    });
  });
})();
</script>
</body>
</html>
)QD";
// clang-format on
