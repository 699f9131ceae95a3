// Getting an intro out of the studio: the project as a .zip, and the last
// good build as a block, a page, a DOS program, a Windows program, a GIF
// (the kit's own exports, so the bytes are introkit's) or a WebM of the
// preview. While the
// sources are refused, each export says that it is made from the last good
// build, and which.

const REFRESH_HZ = 25175000 / 359200;  // the VGA's refresh rate in mode 13h (dot clock / dots a frame)

export function download(name, bytes, type) {
  const url = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  // The browser has the file once the click is handled; the URL is let go later.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export function createDownloads({ kit, elements, built, zipBytes, say, frame, playFromStart }) {
  const { zip, block, html, exe, win, noMusic, seconds, gif, webm } = elements;

  // The build an export is made from, or null (said) when there is none.
  // `name` is what is written; while the sources are refused that is said,
  // with `more` (what the export itself says) after it.
  function source(name, more = '') {
    const b = built();
    if (!b.good) { say('nothing built yet'); return null; }
    const notice = b.lastOk ? '' : `${name}: made from the last good build (build ${b.good.n}, ${b.good.time}); the sources as they stand are refused`;
    if (notice || more) say([notice, more].filter(Boolean).join(' · '));
    return b.good;
  }
  // Runs a kit export; its bytes, or null with its error said.
  function exported(fn, types = [], args = []) {
    if (kit.call(fn, 'number', types, args) !== 0) { say(kit.error()); return null; }
    return kit.output();
  }
  const secondsValue = () => Math.max(1, Math.min(600, Number(seconds.value) || 10));

  zip.addEventListener('click', () => download('intro.zip', zipBytes(), 'application/zip'));
  block.addEventListener('click', () => {
    const b = source('intro.block');
    if (b) download('intro.block', b.block, 'application/octet-stream');
  });
  html.addEventListener('click', () => {
    if (!built().good) { say('nothing built yet'); return; }
    const bytes = exported('studio_export_html');
    if (!bytes) return;
    source('intro.html', kit.error());
    download('intro.html', bytes, 'text/html');
  });
  // The two programs, INTRO.EXE and the Windows one, with the project's
  // music unless the box beside them is ticked.
  function program(fn, name) {
    if (!built().good) { say('nothing built yet'); return; }
    if (kit.call(fn, 'number', ['number'], [noMusic.checked ? 0 : 1]) !== 0) {
      // A refusal of the module names the box beside the buttons itself (the kit's studio words).
      say(kit.error());
      return;
    }
    const bytes = kit.output();
    source(name, noMusic.checked && built().good.tune ? 'without its music' : '');
    download(name, bytes, 'application/octet-stream');
  }
  exe.addEventListener('click', () => program('studio_export_exe', 'INTRO.EXE'));
  win.addEventListener('click', () => program('studio_export_win', 'intro.exe'));
  gif.addEventListener('click', () => {
    if (!built().good) { say('nothing built yet'); return; }
    const keyAt = Math.round(secondsValue() * REFRESH_HZ);
    const path = '/out.gif';
    // 320 x 240, as introkit record makes a GIF: 4:3, as the monitor shows the screen.
    if (!exported('studio_gif', ['string', 'number', 'number', 'number'], [path, keyAt, 320, 240])) return;
    const bytes = kit.FS.readFile(path);
    kit.FS.unlink(path);
    source('intro.gif', `intro.gif: ${bytes.length.toLocaleString('en')} bytes`);
    download('intro.gif', bytes, 'image/gif');
  });
  // A WebM of the preview's canvas, recorded by the browser as it plays.
  webm.addEventListener('click', () => {
    const canvas = frame.contentDocument && frame.contentDocument.getElementById('screen');
    if (!canvas || !canvas.captureStream || typeof MediaRecorder === 'undefined') { say('this browser cannot record a canvas'); return; }
    const type = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'].find((t) => MediaRecorder.isTypeSupported(t));
    if (!type) { say('this browser cannot write WebM'); return; }
    if (!source('intro.webm')) return;
    const recorder = new MediaRecorder(canvas.captureStream(70), { mimeType: type, videoBitsPerSecond: 8e6 });
    const parts = [];
    recorder.ondataavailable = (e) => { if (e.data.size) parts.push(e.data); };
    recorder.onstop = () => { download('intro.webm', new Blob(parts, { type: 'video/webm' }), 'video/webm'); say('intro.webm written'); };
    playFromStart();
    recorder.start();
    say(`recording ${secondsValue()} s of the preview`);
    setTimeout(() => recorder.stop(), secondsValue() * 1000);
  });
}
