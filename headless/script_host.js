// The headless host's scripting engine: runs one host script in node against
// a small model of the host's scripting objects, built from a description of
// the project, with a model user who answers each dialog as told.
//
//   node script_host.js CONFIG.json
//   node -e "$(cat script_host.js)" CONFIG.json   (as the host runs it: the text is built into the host)
//
// CONFIG (every member but "script" may be left out):
//   script       path of the script to run
//   documents    the user's Documents folder (Folder.myDocuments)
//   frame_png    a PNG that CompItem.saveFrameToPng copies; none: no file is written
//   frame_after_sleeps  the copy appears only after this many $.sleep calls
//   unwritable   file names (last path part) that cannot be opened for writing
//   written_list a file to which the path of every file and folder this run
//                makes is appended (each ending in NUL) before it is made: the
//                temporaries, the new files and folders, so that whoever
//                started the run can remove them when the run fails or ends
//   now          the clock, in milliseconds since 1970 (new Date() without arguments)
//   random       the values Math.random() gives, in turn; the last one repeats
//   user         by dialog title: {"set": {label: value}, "click": label};
//                a dialog without an entry is closed (show() answers 2)
//   app, project, system   scripting properties ({"version": ..., "os": ..., "osVersion": ...})
//   items        project items: {"id", "type": "comp"|"footage", "name", "width", "height",
//                "main": "solid"|"still"|"movie", and for a comp "pixelAspect", "frameRate",
//                "duration", "time", ..., "layers": [...]}; a layer is
//                {"name", "matchName", "source": item id, "parent": index, "effects":
//                [{"matchName", "enabled"}], and its other properties by name}
//
// Prints one JSON object: {"answer": the script's value as text, or "error": the
// message of an error it threw; "dialogs": [{"title", "texts", "controls"}];
// "opened": paths run with File.execute(); "frames": paths asked of saveFrameToPng;
// "write_failures": [{"path", "errno"}], files that File.close() or the frame
// export could not write (errno as node gives it: the system's number, negated)}.
//
// A file is written whole: into a new temporary beside it, then renamed over
// it. A write that fails leaves the target as it was and is no script error:
// close() answers false.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const vm = require('vm');

// The configuration is the last argument, however node was given this text.
const config = JSON.parse(fs.readFileSync(process.argv[process.argv.length - 1], 'utf8'));
const record = {dialogs: [], opened: [], frames: [], write_failures: []};
let sleeps = 0;
const pendingFrames = [];

// Notes a file this run is about to make in the written list (see above).
function noteMade(file) {
  if (config.written_list) fs.appendFileSync(config.written_list, file + '\0');
}

// Writes `bytes` to `target` whole: into a temporary beside it, made
// exclusively under a random name (never a file or a link that was there),
// synced to the disk, then renamed over the target. On any failure the
// temporary is removed, the target is as it was, the failure goes into the
// run's account, and the answer is false. The temporary, and the target
// when it is new, go into the written list first.
function writeWhole(target, bytes) {
  let temporary = null, fd = null;
  try {
    for (let tries = 0; fd === null; tries++) {
      const name = path.join(path.dirname(target), '.ondravell-' + crypto.randomBytes(8).toString('hex') + '.part');
      noteMade(name);
      try {
        fd = fs.openSync(name, 'wx', 0o666);
        temporary = name;
      } catch (e) {
        if (e.code !== 'EEXIST' || tries >= 100) throw e;
      }
    }
    for (let at = 0; at < bytes.length;) {
      const written = fs.writeSync(fd, bytes, at, bytes.length - at);
      if (written <= 0) throw Object.assign(new Error('nothing written'), {errno: -os.constants.errno.EIO});
      at += written;
    }
    fs.fsyncSync(fd);
    const closing = fd;
    fd = null;
    fs.closeSync(closing);
    if (!fs.existsSync(target)) noteMade(target);
    fs.renameSync(temporary, target);
    return true;
  } catch (e) {
    if (fd !== null) try { fs.closeSync(fd); } catch (ignored) { /* the failure is already known */ }
    if (temporary !== null) try { fs.unlinkSync(temporary); } catch (ignored) { /* gone already */ }
    record.write_failures.push({path: target, errno: typeof e.errno === 'number' ? e.errno : 0});
    return false;
  }
}

// Puts the frame picture in place of each export whose time has come; one
// that cannot be written is left out (the script sees no file).
function deliverFrames() {
  for (let i = pendingFrames.length - 1; i >= 0; i--) {
    if (sleeps >= pendingFrames[i].after) {
      let bytes = null;
      try { bytes = fs.readFileSync(config.frame_png); } catch (e) { /* no picture to deliver */ }
      if (bytes !== null) writeWhole(pendingFrames[i].to, bytes);
      pendingFrames.splice(i, 1);
    }
  }
}

// --- Files and folders ---------------------------------------------------------

class File {
  constructor(p) {
    this.fsName = path.resolve(String(p));
    this.encoding = 'TEXT';
    this.lineFeed = 'Windows';
    this.mode = null;
  }
  get exists() { return fs.existsSync(this.fsName) && fs.statSync(this.fsName).isFile(); }
  get length() { return this.exists ? fs.statSync(this.fsName).size : -1; }
  get displayName() { return path.basename(this.fsName); }
  get name() { return encodeURI(path.basename(this.fsName)); }
  open(mode) {
    if (mode === 'r') {
      if (!this.exists) return false;
      this.mode = 'r';
      this.data = fs.readFileSync(this.fsName);
      return true;
    }
    if (mode === 'w') {
      if ((config.unwritable || []).indexOf(this.displayName) >= 0) return false;
      if (!fs.existsSync(path.dirname(this.fsName))) return false;
      this.mode = 'w';
      this.chunks = [];
      return true;
    }
    return false;
  }
  read() {
    if (this.mode !== 'r') return '';
    return this.encoding === 'BINARY' ? this.data.toString('latin1') : this.data.toString('utf8');
  }
  write(text) {
    if (this.mode !== 'w') return false;
    let s = String(text);
    if (this.lineFeed !== 'Unix') s = s.replace(/\n/g, '\r\n');
    this.chunks.push(Buffer.from(s, this.encoding === 'BINARY' ? 'latin1' : 'utf8'));
    return true;
  }
  close() {
    const writing = this.mode === 'w';
    this.mode = null;
    if (!writing) return true;
    const bytes = Buffer.concat(this.chunks);
    this.chunks = null;
    return writeWhole(this.fsName, bytes);
  }
  remove() {
    try { fs.unlinkSync(this.fsName); return true; } catch (e) { return false; }
  }
  execute() {
    record.opened.push(this.fsName);
    return true;
  }
}

function isFolder(p) {
  try { return fs.statSync(p).isDirectory(); } catch (e) { return false; }
}

class Folder {
  constructor(p) { this.fsName = path.resolve(String(p)); }
  get exists() { return fs.existsSync(this.fsName) && fs.statSync(this.fsName).isDirectory(); }
  // Makes the folder and any missing folders above it, one at a time: up
  // from this one to the first that is there, then down again. (Node's
  // recursive mkdir loops without end on some folders, /proc/self among them.)
  create() {
    const missing = [];
    let at = this.fsName;
    for (let depth = 0; ; depth++) {
      if (depth >= 4096) return false;
      let status = null;
      try { status = fs.statSync(at); } catch (e) { if (e.code !== 'ENOENT') return false; }
      if (status !== null) {
        if (!status.isDirectory()) return false;
        break;
      }
      missing.push(at);
      const up = path.dirname(at);
      if (up === at) return false;
      at = up;
    }
    for (let i = missing.length - 1; i >= 0; i--) {
      try {
        noteMade(missing[i]);
        fs.mkdirSync(missing[i]);
      } catch (e) {
        // One made meanwhile by someone else serves as well.
        if (e.code !== 'EEXIST' || !isFolder(missing[i])) return false;
      }
    }
    return true;
  }
}
Folder.myDocuments = new Folder(config.documents || process.cwd());

// --- Dialogs -----------------------------------------------------------------

class Control {
  constructor(window, parent, type, text, properties) {
    this.window = window;
    this.parent = parent;
    this.type = type;
    this.text = text === undefined ? '' : String(text);
    this.properties = properties || {};
    this.children = [];
    this.value = false;
    this.onClick = null;
  }
  add(type, bounds, text, properties) {
    const c = new Control(this.window, this, type, text, properties);
    this.children.push(c);
    return c;
  }
  all() { return this.children.reduce((list, c) => list.concat([c], c.all()), []); }
}

class Window extends Control {
  constructor(type, title) {
    super(null, null, type, title);
    this.window = this;
    this.result = undefined;
  }
  close(value) { if (this.result === undefined) this.result = value === undefined ? 2 : value; }
  show() {
    const controls = this.all();
    const find = (label) => controls.find((c) => c.text === label);
    const act = (config.user || {})[this.text];
    if (act) {
      for (const label of Object.keys(act.set || {})) {
        const c = find(label);
        if (!c) throw new Error('no control "' + label + '" in the dialog "' + this.text + '"');
        c.value = act.set[label];
        // Radio buttons of one container exclude each other.
        if (c.type === 'radiobutton' && c.value) {
          c.parent.children.forEach((o) => { if (o !== c && o.type === 'radiobutton') o.value = false; });
        }
      }
      if (act.click) {
        const b = find(act.click);
        if (!b || b.type !== 'button') throw new Error('no button "' + act.click + '" in the dialog "' + this.text + '"');
        if (b.onClick) b.onClick();
        else if (b.properties.name === 'ok') this.close(1);
        else if (b.properties.name === 'cancel') this.close(2);
      }
    }
    this.close(2);
    record.dialogs.push({
      title: this.text,
      texts: controls.filter((c) => c.type === 'statictext').map((c) => c.text),
      controls: controls.filter((c) => c.type !== 'statictext' && c.type !== 'group')
        .map((c) => ({type: c.type, text: c.text, value: c.value, name: c.properties.name || ''})),
    });
    return this.result;
  }
}

// --- The project -------------------------------------------------------------

class CompItem {}
class FootageItem {}
class SolidSource {}
class FileSource {}

const items = new Map();
function makeItems() {
  for (const d of config.items || []) {
    const item = d.type === 'comp' ? new CompItem() : new FootageItem();
    Object.assign(item, d);
    if (d.type !== 'comp') {
      item.mainSource = d.main === 'solid' ? new SolidSource() : new FileSource();
      item.mainSource.isStill = d.main !== 'movie';
    }
    items.set(d.id, item);
  }
  for (const item of items.values()) {
    if (!(item instanceof CompItem)) continue;
    const layers = (item.layers || []).map((d, i) => {
      const layer = Object.assign({}, d);
      layer.index = i + 1;
      layer.source = d.source ? items.get(d.source) || null : null;
      const effects = (d.effects || []).map((e) => Object.assign({}, e));
      layer.property = (name) => name === 'ADBE Effect Parade'
        ? {numProperties: effects.length, property: (k) => effects[k - 1]} : null;
      return layer;
    });
    layers.forEach((layer) => { layer.parent = layer.parent ? layers[layer.parent - 1] || null : null; });
    item.numLayers = layers.length;
    item.layer = (i) => layers[i - 1];
    item.saveFrameToPng = (time, file) => {
      record.frames.push(file.fsName);
      if (config.frame_png) pendingFrames.push({to: file.fsName, after: sleeps + (config.frame_after_sleeps || 0)});
      deliverFrames();
    };
    delete item.layers;
  }
}
makeItems();

const app = Object.assign({version: '', buildNumber: '', isoLanguage: 'en_US', memoryInUse: 0}, config.app || {});
app.project = Object.assign({file: null}, config.project || {});
app.project.itemByID = (id) => items.get(id) || null;
const system = Object.assign({osVersion: ''}, config.system || {});
const dollar = {
  os: (config.system || {}).os || '',
  sleep: () => { sleeps++; deliverFrames(); },
};

// --- Run ---------------------------------------------------------------------

const context = vm.createContext({
  app, system, $: dollar, File, Folder, Window, CompItem, FootageItem, SolidSource, FileSource,
});
// A fixed clock and fixed random values, when the run asks for them.
if (config.now !== undefined) {
  vm.runInContext('(function (now) { var D = Date; Date = function (...a) { return a.length ? new D(...a) : new D(now); };' +
    ' Date.prototype = D.prototype; Date.now = function () { return now; }; Date.UTC = D.UTC; Date.parse = D.parse; })',
    context)(config.now);
}
if (config.random !== undefined && config.random.length > 0) {
  vm.runInContext('(function (values) { var next = 0;' +
    ' Math.random = function () { return values[Math.min(next++, values.length - 1)]; }; })', context)(config.random);
}
const out = Object.assign({}, record);
try {
  const value = vm.runInContext(fs.readFileSync(config.script, 'utf8'), context, {filename: config.script});
  out.answer = value === undefined ? '' : String(value);
} catch (e) {
  out.error = String(e && e.message || e);
}
out.dialogs = record.dialogs;
out.opened = record.opened;
out.frames = record.frames;
out.write_failures = record.write_failures;
process.stdout.write(JSON.stringify(out) + '\n');
