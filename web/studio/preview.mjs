// The preview: the exported page itself (the kit's page template, the page
// export --html writes, without its block) in a frame, playing each good
// build as that page would play it in full screen on a screen the frame's
// size: its own layout and scaling, so its pixels are the page's. Over its
// picture lie the scrollers' boxes, whose edges can be dragged.
//
// A show starts from the "from refresh" field, or (when asked) from the
// refresh on screen when a change restarts it. The page runs the refreshes
// before the first one shown while it starts, and the frame shares this
// page's thread: MAX_FROM bounds them to what it runs in about a quarter of
// a second here (a slow phone: about a second).

export const MAX_FROM = 100000;

export function createPreview({ template, elements, boxes, onDrag, onShown }) {
  const { frame, stage, overlay, sound, from, keep } = elements;
  let ready = false;
  let block = null, tune = null, name = 'intro';
  let stepped = false, keyAt;
  let screenBox = null;  // where the page put its picture, in the frame's CSS pixels
  let startedAt = null;  // when the show now playing was asked for

  // The page as export --html writes it, its bar hidden as in full screen.
  frame.srcdoc = template.replace('</head>', '<style>#bar { display: none !important; }</style>\n</head>');

  // The stage is kept at whole CSS pixels, 4:3, so that the page inside
  // lays its picture out as on a screen of that size.
  const fit = () => {
    const width = Math.floor(stage.parentElement.clientWidth);
    stage.style.width = `${width}px`;
    stage.style.height = `${Math.floor(width * 3 / 4)}px`;
  };
  new ResizeObserver(fit).observe(stage.parentElement);
  fit();

  window.addEventListener('message', (e) => {
    if (e.source !== frame.contentWindow || !e.data) return;
    if (e.data.intro === 'ready') {
      ready = true;
      const w = frame.contentWindow;
      const screen = frame.contentDocument.getElementById('screen');
      // The page places its picture itself (on a resize, in full screen): the boxes follow it.
      new w.MutationObserver(place).observe(screen, { attributes: true, attributeFilter: ['style'] });
      const button = frame.contentDocument.getElementById('sound');
      new w.MutationObserver(() => mirrorSound(button)).observe(button, { attributes: true, childList: true, characterData: true, subtree: true });
      mirrorSound(button);
      place();
      play();
    } else if (e.data.intro === 'shown') {
      onShown(startedAt, e.data.refresh);
      startedAt = null;
    }
  });

  // The studio's sound button says what the page's own says ("sound on",
  // "mute", or why there is no sound) and is pressed through it: that press
  // is the gesture a browser asks for, and it reaches the page's music.
  function mirrorSound(button) {
    sound.textContent = button.textContent;
    sound.disabled = button.disabled;
  }
  sound.addEventListener('click', () => {
    const button = frame.contentDocument && frame.contentDocument.getElementById('sound');
    if (button) button.click();
  });

  // The refresh on the page's screen: its host's own count.
  function shownRefresh() {
    try {
      return frame.contentWindow.Function('return typeof introHost === "object" && document.body.dataset.state === "playing" ? introHost.shown() : null')();
    } catch (e) {
      return null;
    }
  }

  const fromField = () => Math.max(0, Math.min(MAX_FROM, Math.floor(Number(from.value) || 0)));

  // Plays the last good build. `change`: a change of the sources asked for
  // it, which plays on from the refresh on screen when `keep` is ticked.
  function play(change = false) {
    if (!ready || !block) return;
    let at = fromField();
    if (change && keep.checked) {
      const now = shownRefresh();
      if (now !== null) at = Math.min(MAX_FROM, now);
    }
    startedAt = performance.now();
    const music = tune && { ...tune, module: tune.module.slice() };
    frame.contentWindow.postMessage({ intro: 'play', block: block.slice(), name, from: at, test: stepped, keyAt, music }, '*');
  }

  // --- the scrollers' boxes ------------------------------------------------------

  const octx = overlay.getContext('2d');
  function place() {
    const screen = frame.contentDocument && frame.contentDocument.getElementById('screen');
    if (!screen || !screen.style.width) return;
    const px = (side) => parseFloat(screen.style[side]);
    screenBox = { left: px('left'), top: px('top'), width: px('width'), height: px('height') };
    for (const side of ['left', 'top', 'width', 'height']) overlay.style[side] = screenBox[side] + 'px';
    const ratio = window.devicePixelRatio || 1;
    overlay.width = Math.round(screenBox.width * ratio);
    overlay.height = Math.round(screenBox.height * ratio);
    draw();
  }
  function draw() {
    octx.setTransform(1, 0, 0, 1, 0, 0);
    octx.clearRect(0, 0, overlay.width, overlay.height);
    octx.setTransform(overlay.width / 320, 0, 0, overlay.height / 200, 0, 0);
    const line = 320 / overlay.width;
    for (const b of boxes()) {
      if (!b.on) continue;
      octx.strokeStyle = b.colour;
      octx.setLineDash([3, 2]);
      octx.lineWidth = line * Math.max(1, Math.round(overlay.width / 320));
      octx.strokeRect(b.left + octx.lineWidth / 2, b.top + octx.lineWidth / 2, b.width - octx.lineWidth, b.bottom - b.top - octx.lineWidth);
    }
  }

  let drag = null;
  const toPixel = (e) => {
    const r = overlay.getBoundingClientRect();
    return { x: (e.clientX - r.left) * 320 / r.width, y: (e.clientY - r.top) * 200 / r.height };
  };
  overlay.addEventListener('pointerdown', (e) => {
    const p = toPixel(e);
    const near = e.pointerType === 'touch' ? 10 : 4;
    for (const b of boxes()) {
      if (!b.on || p.y < b.top - near || p.y > b.bottom + near || p.x < b.left - near || p.x > b.left + b.width + near) continue;
      const edge = Math.abs(p.x - b.left) < near ? 'left' : Math.abs(p.x - b.left - b.width) < near ? 'right'
                 : Math.abs(p.y - b.top) < near ? 'top' : Math.abs(p.y - b.bottom) < near ? 'bottom' : null;
      if (!edge) continue;
      drag = { s: b.s, edge, box: b, id: `drag:${b.s}:${edge}:${e.timeStamp}` };
      overlay.setPointerCapture(e.pointerId);
      e.preventDefault();
      return;
    }
  });
  overlay.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const p = toPixel(e);
    onDrag(drag, Math.round(Math.max(0, Math.min(320, p.x))), Math.round(Math.max(0, Math.min(200, p.y))));
  });
  overlay.addEventListener('pointerup', () => { drag = null; });

  return {
    // A good build to play: its block, [music] and name (what export --html calls it).
    show(built, change) {
      block = built.block;
      tune = built.tune;
      name = built.name;
      sound.hidden = !tune;
      play(change);
    },
    play,
    draw,
    shownRefresh,
    get screenBox() { return screenBox; },
    // Plays paced (false) or stepped with the page's test hooks and a key at `key` (true), from the next show on.
    setStepped(on, key) { stepped = on; keyAt = key; },
  };
}
