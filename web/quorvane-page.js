// The page around the program (quorvane.js): its words from the address's query and
// its pace and seed from the address's fragment, or from the page's form, which sets
// the address; its keys from the page's key events and taps, its screen on a canvas,
// its state in a bar below it (and, briefly, in a live region for screen readers).
//
// The program's canvas device (src/devices/page/canvas_device.cpp) calls the functions of
// quorvanePage: prepare, show, pace, takeKey, turn, waitForKey, graphicsLeft. Everything
// else here is the browser's side: loading the program (and saying why it could not be
// loaded), running it (the first run once it has loaded, and each Run again in place, on
// the same instance, through its entry page_run), scaling, the screenshot, fullscreen
// and the controls over the screen, the status line, the form, sharing, keeping the
// page for offline use.
"use strict";

var quorvanePage = (function () {
  const WIDTH = 640, HEIGHT = 350;      // the screen, in its own pixels
  const SHOWN_W = 4, SHOWN_H = 3;       // the shape it is shown in when no whole factors fit
  // Whole enlargements (device pixels per screen pixel, across and down), and their
  // multiples: the terminal device's 2 x 3 and 3 x 4, near 4:3 (3 x 4 within 3 %, 2 x 3
  // within 9 %); its 1 x 1 and 2 x 2 are the screen's own 640:350, far from it. Each
  // stroke is then as wide as every other. They are taken while they keep at least
  // this share of the 4:3 size in both directions.
  const SHAPES = [[2, 3], [3, 4]];
  const WHOLE_SHARE = 0.8;
  const SCAN_KEY = 0x1000000, CODE_KEY = 0x2000000;
  const ESCAPE = CODE_KEY | 27, ENTER = CODE_KEY | 13;
  // The live region says what the search is doing at most this often (the latest of
  // what changed meanwhile), so that a screen reader is not kept talking.
  const SPOKEN_GAP_MS = 2000;
  // The controls over the screen fade this long after the last touch.
  const OVERLAY_MS = 4000;

  // What each exit status means.
  const MEANINGS = {
    0: "normal end",
    3: "no memory for the distances",
    11: "too many words, or sites with no spread",
    21: "unknown layout letter, or sites that cannot be placed",
    22: "no memory for the coordinates",
    23: "Escape while the distances were built",
    26: "too few sites",
    27: "too many sites",
  };

  // Keys without a character, by the browser's key name: their PC scan codes. The
  // keypad with NumLock off gives these names too.
  const SCAN_CODES = {
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
    F11: 133, Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77,
    End: 79, ArrowDown: 80, PageDown: 81, Insert: 82, Delete: 83,
  };
  const CODES = { Escape: 27, Enter: 13, Backspace: 8 };
  const TAP_KEY = 32; // a tap on the screen is the space bar: any key, not Escape
  // The statuses that come from the words: with them the help on how words go in the
  // address is shown, as it is without words.
  const WORD_STATUSES = [11, 21, 26, 27];
  // The prompts the program shows on row 24 of its screen.
  const START_PROMPT = "Press a key to begin ...", SEARCH_PROMPT = "Press Escape to stop.";
  const CLOSING_PROMPT = "Done!";
  // The examples offered below the canvas when the address has no words.
  const EXAMPLES = [
    ["N:30", "30 random sites"],
    ["N:120", "120"],
    ["N:240", "240, the most"],
    ["N:81&L:G", "a 9 x 9 grid"],
    ["N:169&L:G", "13 x 13"],
  ];
  const FEWEST_SITES = 9, MOST_SITES = 240, DEFAULT_SITES = 81, HIGHEST_SEED = 65535;

  const $ = (id) => document.getElementById(id);
  const whole = $("page"), area = $("area"), view = $("view");
  const screen = $("screen"), statusLine = $("status"), saidLines = $("said");
  const spoken = $("spoken"), failure = $("failure"), overlay = $("overlay");
  const fullscreenButton = $("fullscreen"), saveButton = $("save"), againButton = $("again");
  const copyButton = $("copy"), chooseButton = $("choose"), keysGroup = $("keys");
  const help = $("help"), notice = $("notice"), choice = $("choice");
  const screenContext = screen.getContext("2d");
  const viewContext = view.getContext("2d");
  const image = screenContext.createImageData(WIDTH, HEIGHT);
  // The last graphics screen of the run, kept when the run leaves graphics mode: what
  // Save PNG saves once the run has ended (the canvas then shows the cleared text screen).
  const kept = document.createElement("canvas");
  kept.width = WIDTH;
  kept.height = HEIGHT;
  let keptShown = false;
  let graphicsShown = false; // the run has shown a graphics screen: there is a picture to save

  const keys = [];          // what the program has not taken yet
  let keyWaiter = null;     // ends the program's wait for a key
  let screenshotCount = 0;
  const turns = new MessageChannel();
  let turnEnds = [];
  let loaded = false;       // the program has loaded: Run again runs it in place
  let paceText = "running"; // the pace as the program last told it
  let ending = false;       // the run is being ended by the page's keys, for another
  let sharedHash = null;    // the fragment the page gave the address at the closing prompt
  let chosenSeed = null;    // the seed as the address or the form gave it (null: the clock's)

  const page = {
    waiting: false,         // the program is waiting for a key (a test reads it)
    waitingSince: null,     // performance.now() at the first wait since the last key
    lastKeyAt: 0,           // performance.now() when the last key was delivered
    exitStatus: null,       // set when the run has ended (-1: it could not run, or aborted)
    textGrid: null,         // [address, rows, columns] of the program's text grid
  };

  // --- the address: ?N:120&L:G#seed=4242&pace=max gives the words N:120 and L:G, the
  // seed and the pace
  function wordsFromAddress() {
    const query = window.location.search.substring(1);
    if (query === "") return [];
    return query.split("&").map(function (piece) {
      try {
        return decodeURIComponent(piece);
      } catch (e) {
        return piece; // not valid percent-encoding: the text as it stands
      }
    });
  }

  // The fragment's settings, each the program's environment variable it stands for.
  const SETTINGS = { pace: "QUORVANE_PACE", seed: "QUORVANE_SEED" };

  // The fragment's pieces are split on "&" like the query's; "pace=VALUE" is the
  // program's QUORVANE_PACE and "seed=VALUE" its QUORVANE_SEED, which it checks itself.
  // Read at each run, so a Run again takes the address as it stands. null: not given.
  function settingsFromAddress() {
    const settings = {};
    for (const name of Object.keys(SETTINGS)) settings[name] = null;
    for (const piece of window.location.hash.substring(1).split("&")) {
      const equals = piece.indexOf("=");
      const name = piece.substring(0, equals);
      if (equals < 0 || !(name in SETTINGS)) continue;
      try {
        settings[name] = decodeURIComponent(piece.substring(equals + 1));
      } catch (e) {
        settings[name] = piece.substring(equals + 1);
      }
    }
    return settings;
  }

  // The seed of the run the program has set up (its sites come from it; 0 before the
  // set-up), or null while the program is not loaded: #seed= with this number places
  // the same sites again.
  page.seed = function () {
    return loaded ? Module._page_seed() : null;
  };

  // The fragment with one setting given (or, with null, taken out), its other pieces
  // as they were.
  function fragmentWith(name, value) {
    const pieces = window.location.hash.substring(1).split("&").filter(
      (piece) => piece !== "" && piece.substring(0, piece.indexOf("=")) !== name);
    if (value !== null) pieces.push(name + "=" + encodeURIComponent(value));
    return pieces.length > 0 ? "#" + pieces.join("&") : "";
  }

  // Words a visitor likely wrote meaning other words than the program reads: "N=120"
  // for N:120 (the program takes no "="), "N:169 L:G" for two words (the program's
  // usage puts a space between them, the address puts "&"). Gives the words meant, or
  // null where every word is as the program takes it.
  function wordsMeant(words) {
    let changed = false;
    const meant = [];
    for (const word of words) {
      if (/^[NnLl]=/.test(word)) {
        meant.push(word[0] + ":" + word.substring(2));
        changed = true;
        continue;
      }
      const parts = word.trim().split(/[\s+]+/);
      if (parts.length > 1 && parts.every((part) => /^[NnLl]:./.test(part))) {
        meant.push(...parts);
        changed = true;
        continue;
      }
      meant.push(word);
    }
    return changed ? meant : null;
  }

  function addressOf(words, fragment) {
    const query = words.map((word) => encodeURIComponent(word).replace(/%3A/gi, ":")).join("&");
    return window.location.pathname + (query === "" ? "" : "?" + query) + fragment;
  }

  function showNotice() {
    const meant = wordsMeant(page.words);
    notice.textContent = "";
    notice.hidden = meant === null && runFile === null;
    if (runFile !== null)
      notice.append("The sites come from " + runFile.name + ", which the address cannot hold: " +
                    "reloaded or shared, it places the program's own sites. ");
    if (meant === null) return;
    const odd = page.words.filter((word) => !meant.includes(word));
    const link = document.createElement("a");
    link.href = addressOf(meant, window.location.hash);
    link.textContent = "?" + meant.join("&");
    notice.append("The address holds " + odd.map((word) => JSON.stringify(word)).join(" and ") +
                  ", which the program does not read as you may mean: its words take a \":\" " +
                  "and are joined by \"&\". Perhaps you mean ", link, ".");
  }

  // --- the picture ----------------------------------------------------------------
  // The view's canvas covers the whole area, one backing pixel a device pixel, and the
  // screen is drawn into it by nearest-neighbour sampling, at a whole device pixel, on
  // black; it is shown with image-rendering: pixelated. So every pixel is one of the
  // sixteen colours at any size, never a blend, even where the area's edge falls
  // between device pixels. Whole factors are used where they fit without losing much
  // of the size; otherwise the screen fills the largest 4:3 part of the area.
  let placement = [0, 0, WIDTH, HEIGHT]; // where the screen is drawn in the view: x, y, w, h

  // The view stands this far (CSS pixels) inside the area, so that the area's focus
  // ring, drawn there, never touches the screen's colours.
  const RING_ROOM = 4;

  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const cw = Math.max(1, area.clientWidth - 2 * RING_ROOM);
    const ch = Math.max(1, area.clientHeight - 2 * RING_ROOM);
    const aw = Math.max(1, Math.round(cw * ratio));
    const ah = Math.max(1, Math.round(ch * ratio));
    let w, h;
    if (aw * SHOWN_H <= ah * SHOWN_W) {
      w = aw;
      h = Math.floor((aw * SHOWN_H + 2) / SHOWN_W);
    } else {
      h = ah;
      w = Math.floor((ah * SHOWN_W + 1) / SHOWN_H);
    }
    let whole = null;
    for (const [across, down] of SHAPES) {
      for (let k = 1; WIDTH * across * k <= aw && HEIGHT * down * k <= ah; k++) {
        const ww = WIDTH * across * k, wh = HEIGHT * down * k;
        if (ww >= w * WHOLE_SHARE && wh >= h * WHOLE_SHARE && (whole === null || ww * wh > whole[0] * whole[1]))
          whole = [ww, wh];
      }
    }
    if (whole !== null) [w, h] = whole;
    placement = [Math.floor((aw - w) / 2), Math.floor((ah - h) / 2), Math.max(w, 1), Math.max(h, 1)];
    if (view.width !== aw) view.width = aw;
    if (view.height !== ah) view.height = ah;
    view.style.width = cw + "px";
    view.style.height = ch + "px";
    viewContext.fillStyle = "#000";
    viewContext.fillRect(0, 0, aw, ah);
    drawView();
  }

  function drawView() {
    viewContext.imageSmoothingEnabled = false;
    viewContext.drawImage(screen, ...placement);
  }

  // Where the screen stands in the view, in its device pixels (for a test, or a
  // curious reader).
  page.placement = () => placement.slice();

  page.prepare = function (address, rows, columns) {
    page.textGrid = [address, rows, columns];
  };

  page.show = function (rgba, width, height, graphics) {
    image.data.set(rgba);
    screenContext.putImageData(image, 0, 0);
    drawView();
    if (graphics && !graphicsShown) {
      graphicsShown = true;
      saveButton.classList.remove("unused");
    }
    showStage();
  };

  page.graphicsLeft = function () {
    kept.getContext("2d").drawImage(screen, 0, 0);
    keptShown = true;
  };

  // The text of one row of the program's screen (for a test, or a curious reader).
  page.row = function (row) {
    if (page.textGrid === null) return "";
    const [address, , columns] = page.textGrid;
    let text = "";
    for (let c = 0; c < columns; c++) text += String.fromCharCode(HEAPU8[address + row * columns + c]);
    return text;
  };

  // --- turns and waits ----------------------------------------------------------
  // A turn is one message to the page itself: the browser handles what is waiting
  // (input, a repaint when one is due) and the program goes on, with no timer's delay.
  turns.port1.onmessage = function () {
    const ends = turnEnds;
    turnEnds = [];
    ends.forEach((end) => end());
  };

  page.turn = function () {
    return new Promise(function (resolve) {
      turnEnds.push(resolve);
      turns.port2.postMessage(0);
    });
  };

  page.waitForKey = function (milliseconds) {
    return new Promise(function (resolve) {
      // Ending the run for another: Escape declines or stops the search, any other key
      // closes it (the closing prompt takes any key).
      if (ending && keys.length === 0) keys.push(stage() === "done" ? ENTER : ESCAPE);
      if (keys.length > 0) return resolve();
      let timer = null;
      const done = function () {
        if (timer !== null) clearTimeout(timer);
        keyWaiter = null;
        page.waiting = false;
        resolve();
      };
      timer = setTimeout(done, milliseconds);
      keyWaiter = done;
      if (page.waitingSince === null) page.waitingSince = performance.now();
      page.waiting = true;
      showStage();
    });
  };

  page.takeKey = function () {
    return keys.length > 0 ? keys.shift() : -1;
  };

  function deliver(key) {
    // Enter while paused goes on to the next picture: said at once (the pause that
    // follows is said when it comes).
    if (key === ENTER && running() && !ending && stage() === "search" && isPaused())
      speak("On to the next picture.");
    page.lastKeyAt = performance.now();
    page.waitingSince = null;
    keys.push(key);
    if (keyWaiter !== null) keyWaiter();
  }

  // --- keys ----------------------------------------------------------------------
  // What a key event means, as the program's window maps its keys: characters as
  // typed, Ctrl+letter as its control code, Escape, Enter and Backspace as their
  // codes, function and cursor keys as 0 and their scan code ({key: ...}); F12 and
  // Alt+Enter belong to the page ({page: "save"} and {page: "fullscreen"}); null for
  // a key that means nothing here (Shift alone, a dead key, Meta+anything). The
  // browser's own keys stay the browser's ({browser: true}): Tab and Shift+Tab (the
  // focus; the search's poll drops them anyway), reload (F5, Ctrl+R), the address bar
  // (Ctrl+L, Alt+D, F6), back and forward (Alt+Left, Alt+Right), find (Ctrl+F), so
  // that a run never keeps a visitor from them.
  function browserKey(event) {
    const key = event.key || "", letter = key.toLowerCase();
    if (key === "Tab" && !event.ctrlKey && !event.altKey) return true;
    if (key === "F5" || key === "F6") return true;
    if (event.ctrlKey && !event.altKey) return letter === "r" || letter === "l" || letter === "f";
    if (event.altKey && !event.ctrlKey)
      return letter === "d" || key === "ArrowLeft" || key === "ArrowRight";
    return false;
  }

  function translate(event) {
    const key = event.key;
    if (browserKey(event)) return { browser: true };
    if (key === "F12") return { page: "save" };
    if (key === "Enter" && event.altKey) return { page: "fullscreen" };
    if (key in CODES) return { key: CODE_KEY | CODES[key] };
    if (key in SCAN_CODES) return { key: SCAN_KEY | SCAN_CODES[key] };
    const characters = Array.from(key || "");
    if (characters.length !== 1 || event.metaKey) return null;
    const altGr = event.ctrlKey && event.altKey;
    if (event.ctrlKey && !altGr) {
      const letter = key.toLowerCase();
      return letter >= "a" && letter <= "z" ? { key: CODE_KEY | (letter.charCodeAt(0) - 96) } : null;
    }
    return { key: characters[0].codePointAt(0) };
  }
  page.translate = translate;

  // While the program runs, its keys are its own, but for the page's two and the
  // browser's; once it has ended, keys are the browser's again.
  function running() {
    return page.exitStatus === null;
  }

  // Where a key was typed: into a field (every key is the field's), on a button or a
  // link (Enter and Space work it), or elsewhere.
  function keyPlace(target) {
    if (!(target instanceof Element)) return "elsewhere";
    if (target.closest("input, select, textarea")) return "field";
    if (target.closest("button, a[href]")) return "control";
    return "elsewhere";
  }

  function onKeyDown(event) {
    const meaning = translate(event);
    if (meaning === null || meaning.browser) return;
    if (meaning.page) {
      event.preventDefault();
      if (event.repeat) return; // held down, the page's keys do not repeat
      if (meaning.page === "save") saveScreen();
      else toggleFullscreen();
      return;
    }
    // The form's keys are the form's; Escape closes it.
    if (!choice.hidden) {
      if (event.key === "Escape") {
        event.preventDefault();
        closeChoice();
      }
      return;
    }
    const place = keyPlace(event.target);
    if (place === "field") return;
    if (place === "control" && (event.key === "Enter" || event.key === " ")) return;
    if (!running() || ending) return;
    event.preventDefault();
    deliver(meaning.key);
  }

  // --- taps and the controls over the screen -----------------------------------------
  // A tap or a click on the screen is a key, the space bar: it starts the search at the
  // start prompt, pauses it and goes on during the search, and ends the run at the
  // closing prompt. During the search, on a touch screen, a tap also brings the
  // controls over the screen (in fullscreen too), which fade a while after the last
  // touch once the search goes on; the bar has the same keys, for there is no keyboard.
  function onPointerDown(event) {
    if (!running() || ending || !event.isPrimary || event.button !== 0) return;
    if (event.target.closest("#overlay, #choice, #failure")) return;
    event.preventDefault(); // no compatibility mouse events, no text selection
    area.focus({ preventScroll: true });
    const now = stage();
    deliver(TAP_KEY);
    if (touch && now === "search") showOverlay();
  }

  let overlayTimer = null;
  function showOverlay() {
    overlay.hidden = false;
    overlay.classList.remove("fading");
    $("overlay-leave").hidden = !document.fullscreenElement;
    fadeLater();
  }

  // The controls fade OVERLAY_MS after the last touch, once the search goes on: while
  // it is paused they stay.
  function fadeLater() {
    clearTimeout(overlayTimer);
    overlayTimer = setTimeout(function () {
      if (isPaused()) return fadeLater();
      overlay.classList.add("fading");
      overlayTimer = setTimeout(hideOverlay, 600);
    }, OVERLAY_MS);
  }

  function hideOverlay() {
    clearTimeout(overlayTimer);
    overlayTimer = null;
    overlay.hidden = true;
    overlay.classList.remove("fading");
  }

  const KEYS_OF = {
    pause: TAP_KEY,
    step: ENTER,
    escape: ESCAPE,
    slower: "-".charCodeAt(0),
    full: "*".charCodeAt(0),
    faster: "+".charCodeAt(0),
  };
  for (const button of document.querySelectorAll("#keys button, #overlay button[data-key]")) {
    const key = KEYS_OF[button.dataset.key || button.id.replace("key-", "")];
    button.addEventListener("click", function () {
      if (running() && !ending) deliver(key);
      if (!overlay.hidden) showOverlay(); // the controls stay while they are used
    });
  }
  $("overlay-leave").addEventListener("click", function () {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    hideOverlay();
  });

  function touchScreen() {
    return navigator.maxTouchPoints > 0 || window.matchMedia("(pointer: coarse)").matches;
  }
  const touch = touchScreen();

  // --- the page's own keys and buttons ------------------------------------------
  function saveScreen() {
    if (!graphicsShown && !keptShown) return; // no picture yet: nothing worth saving
    const source = !running() && keptShown ? kept : screen;
    source.toBlob(function (blob) {
      if (blob === null) return;
      screenshotCount++;
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = "quorvane-" + String(screenshotCount).padStart(4, "0") + ".png";
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, "image/png");
  }

  function portrait() {
    return window.innerHeight > window.innerWidth;
  }

  // Fullscreen locks the keyboard where the browser allows it, so that Escape reaches
  // the program instead of leaving fullscreen. A phone held upright is turned to
  // landscape where the browser allows it; where it does not, the page is turned
  // instead, so that in fullscreen the screen is always larger than without it.
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    if (!whole.requestFullscreen) return;
    whole.requestFullscreen().then(function () {
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock().catch(() => {});
      const orientation = window.screen.orientation;
      const turn = () => whole.classList.toggle("turned", touch && portrait());
      if (touch && orientation && orientation.lock) orientation.lock("landscape").then(turn, turn);
      else turn();
    }).catch(() => {});
  }

  document.addEventListener("fullscreenchange", function () {
    if (!document.fullscreenElement) {
      if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
      whole.classList.remove("turned");
    }
    fullscreenButton.textContent = document.fullscreenElement ? "Leave fullscreen" : "Fullscreen";
    $("overlay-leave").hidden = !document.fullscreenElement;
    layout();
  });

  // The address of this run's sites, as the closing prompt left it (#seed=).
  function copyLink() {
    const address = window.location.href;
    const copied = function () {
      copyButton.textContent = "Link copied";
      speak("The link to these sites is copied.");
      setTimeout(() => { copyButton.textContent = "Copy link"; }, 2000);
    };
    const byHand = function () {
      const field = document.createElement("textarea");
      field.value = address;
      field.setAttribute("readonly", "");
      field.className = "unseen";
      document.body.appendChild(field);
      field.select();
      const done = document.execCommand("copy");
      field.remove();
      if (done) copied();
      else window.prompt("The link to these sites:", address);
    };
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(address).then(copied, byHand);
    else byHand();
  }

  saveButton.addEventListener("click", saveScreen);
  fullscreenButton.addEventListener("click", toggleFullscreen);
  copyButton.addEventListener("click", copyLink);
  chooseButton.addEventListener("click", openChoice);
  againButton.addEventListener("click", function () {
    // In place, on the instance already loaded, with the same words; a page whose
    // program never loaded tries loading it again.
    if (loaded) startRun();
    else window.location.reload();
  });
  // A click on a key of the bar leaves the focus where it was (on the screen, most
  // often), so that the keyboard goes on reaching the program.
  for (const button of document.querySelectorAll("#keys button, #overlay button"))
    button.addEventListener("mousedown", (event) => event.preventDefault());

  window.addEventListener("keydown", onKeyDown, true);
  area.addEventListener("pointerdown", onPointerDown);
  area.addEventListener("contextmenu", (event) => running() && event.preventDefault());
  // The area's size follows the window (and the bar, which keeps its lines during a
  // run): lay out again whenever it changes.
  if (typeof ResizeObserver === "function") new ResizeObserver(layout).observe(area);
  window.addEventListener("resize", layout);
  // The device pixel ratio changes without a resize when the window moves to another
  // screen: lay out again at each change of it.
  (function followRatio() {
    const query = window.matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
    query.addEventListener("change", function () {
      layout();
      followRatio();
    }, { once: true });
  })();
  // The settings are read when a run begins: an address changed by hand, or by the
  // browser's back and forward, loads the page again (the browser itself would only
  // move within the page).
  window.addEventListener("hashchange", () => window.location.reload());
  window.addEventListener("popstate", () => window.location.reload());

  // --- the status line, and what is said ------------------------------------------------
  function say(text) {
    if (statusLine.textContent !== text) statusLine.textContent = text;
  }

  // The live region: said at once, and nothing of the search's after it for a while.
  let hushed = false, pendingPhase = null, spokenPhase = null;
  function speak(text) {
    spoken.textContent = text;
    hushed = true;
    setTimeout(function () {
      hushed = false;
      if (pendingPhase !== null) sayPhase(pendingPhase);
    }, SPOKEN_GAP_MS);
  }

  // What the search is doing, said when it changes, at most once every SPOKEN_GAP_MS:
  // the latest change then, the others left unsaid.
  function sayPhase(phase) {
    pendingPhase = null;
    if (phase === spokenPhase) return;
    if (hushed) {
      pendingPhase = phase;
      return;
    }
    spokenPhase = phase;
    speak(phase);
  }

  // The program's own lines on standard error ("quorvane: ..."), in the visitor's words
  // where they are about a setting of the address (which stands for the program's
  // environment): on their own line below the status for the rest of the run.
  const SETTING_WORDS = {
    SEED: ["seed", "not a whole number from 0 to 65535, so the sites come from the clock"],
    PACE: ["pace", null],
  };
  function visitorsWords(text) {
    const found = /^quorvane: QUORVANE_(SEED|PACE)="(.*)" is (not [^;]*); (.*)$/.exec(text);
    if (found === null) return text;
    const [name, words] = SETTING_WORDS[found[1]];
    return "#" + name + "=" + found[2] + " is " + (words || found[3] + "; " + found[4]);
  }

  const warnings = [];
  function sayLine(text) {
    const line = document.createElement("span");
    line.textContent = visitorsWords(text);
    saidLines.append(line);
    saidLines.title = saidLines.textContent;
    warnings.push(line.textContent);
  }

  // Where the run stands, from the prompt on row 24 of the program's screen: the set-up
  // (text mode, no prompt), the start prompt, the search, or the closing prompt.
  function stage() {
    const prompt = page.row(24).trim();
    if (prompt === START_PROMPT) return "start";
    if (prompt === SEARCH_PROMPT) return "search";
    if (prompt.startsWith(CLOSING_PROMPT)) return "done";
    return "set-up";
  }

  // A figure of the program's panel, by its label ("Current distance:"), as shown.
  function panelFigure(label) {
    for (let row = 0; page.textGrid !== null && row < page.textGrid[1]; row++) {
      const text = page.row(row), at = text.indexOf(label);
      if (at >= 0) return text.substring(at + label.length).trim().split(/\s+/)[0];
    }
    return null;
  }

  // The run's result in one line: its final length and how much shorter than the first.
  function result() {
    const length = panelFigure("Current distance:"), decrease = panelFigure("Percent decrease:");
    if (length === null) return null;
    return "length " + length + (decrease === null ? "" : ", " + decrease.replace(/%$/, "") +
                                 " % shorter than the first tour");
  }

  // How far the final tour can be from the shortest, as the closing title says it ("done,
  // seed 4242 - at most 4.1 % above the shortest tour"), or null.
  function boundOf(text) {
    return text.split(" - ").find((part) => /shortest tour/.test(part)) || null;
  }

  // Whether the search is paused, as the program's title says ("paused - Space to go on,
  // Enter for the next picture").
  function isPaused() {
    return paceText.startsWith("paused");
  }

  // What the search is doing, from the pace's text ("moving sites - 4000 attempts/s,
  // ..."): its first part, without a changing figure; null where it names none.
  function phaseOf(text) {
    const dash = text.indexOf(" - ");
    if (dash < 0) return null;
    const doing = text.substring(0, dash);
    return /attempts\/s|full speed/.test(doing) ? null : doing.replace(/\s*[0-9.]+\s*%$/, "");
  }

  // The status, the touch keys and what is said, for where the run stands: the pace
  // changes only during the search, so its keys are usable only then; at the closing
  // prompt the run is done and any key ends it, so Escape goes too. A key that does not
  // apply keeps its place, so that nothing moves during the run.
  let stageShown = null;
  let closingResult = null; // the result line, as the closing prompt's panel gave it
  let closingText = "";     // the closing prompt's status, as it was first shown
  let pauseSaid = false;    // the live region has said the pause the search is in
  let closingBound = null;  // how far the tour can be from the shortest, as the title says
  function showStage() {
    if (!running() || ending) return;
    // The program's title names the seed as the search ends, before the closing prompt
    // is drawn (and, for a moment, still as the next run begins).
    let now = stage();
    if (now === "search" && paceText.startsWith("done")) now = "done";
    const changed = now !== stageShown;
    stageShown = now;
    // At the start prompt the program's title says how to begin ("any key begins the
    // search, at 4000 attempts/s"); a touch screen has no keys to press.
    const begin = touch ? "Tap or press a key to begin"
                        : /begins/.test(paceText) ? paceText : "Press a key to begin";
    if (page.words.length === 0) say("");
    else if (now === "done") {
      // The panel's figures as the closing prompt shows them (the screen is cleared
      // before the run ends).
      const seed = page.seed(), bound = boundOf(paceText);
      if (changed || (bound !== null && closingBound === null)) {
        const got = result();
        const line = got === null ? null : got + (bound === null ? "" : "; " + bound);
        closingResult = line === null ? null : "Seed " + seed + ": " + line + ".";
        closingText = "Done, seed " + seed + (line === null ? "" : ", " + line);
        closingBound = bound;
      }
      if (changed) {
        shareSeed(seed);
        pendingPhase = null;
        speak(closingText + ". Tap or press any key to close.");
      }
      say(closingText + ": tap or press any key to close");
    } else if (now === "start") {
      say(begin);
      if (changed) speak(begin[0].toUpperCase() + begin.substring(1) + "." +
                         (warnings.length > 0 ? " " + warnings.join(" ") : ""));
    } else if (now === "search") {
      say(paceText);
      const paused = isPaused();
      if (paused && !pauseSaid) {
        // A pause is said at once, and what the search is doing again when it goes on.
        pendingPhase = null;
        spokenPhase = null;
        speak("Paused: " + paceText.replace(/^paused( - )?/, "") + ".");
      }
      pauseSaid = paused;
      const phase = paused ? null : phaseOf(paceText);
      if (phase !== null) sayPhase(phase);
    } else say("preparing the sites");
    for (const id of ["key-pause", "key-slower", "key-full", "key-faster"])
      $(id).classList.toggle("unused", now !== "search");
    // Pause goes on while paused; the next picture is there to step to only then.
    const paused = now === "search" && isPaused();
    for (const button of document.querySelectorAll(".pause")) button.textContent = paused ? "Go on" : "Pause";
    for (const button of document.querySelectorAll(".step")) button.classList.toggle("unused", !paused);
    $("key-escape").classList.toggle("unused", now === "done");
    copyButton.classList.toggle("unused", now !== "done");
    if (now !== "search") hideOverlay();
  }

  // The pace as the program's title gives it ("Quorvane - 4000 attempts/s, + - * to
  // change"): the part after the name, while the search can change it.
  page.pace = function (title) {
    if (!running()) return;
    const dash = title.indexOf(" - ");
    paceText = dash < 0 ? "running" : title.substring(dash + 3);
    showStage();
  };

  // --- sharing -----------------------------------------------------------------------
  // At the closing prompt the address gains the run's seed, so that reloading it or
  // sending it gives the same sites; set in place (a changed fragment would load the
  // page again). Run again still takes new sites unless the visitor chose a seed.
  function shareSeed(seed) {
    if (page.words.length === 0 || seed === null) return;
    history.replaceState(history.state, "", window.location.pathname + window.location.search +
                         fragmentWith("seed", String(seed)));
    sharedHash = window.location.hash;
  }

  // --- the end of the run --------------------------------------------------------
  function finish(text) {
    say(text);
    keysGroup.hidden = true;
    hideOverlay();
    // The bar is hidden in fullscreen: leave it, so the status and Run again show.
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  }

  function ended(status) {
    page.exitStatus = status;
    page.waiting = false;
    if (ending) {
      ending = false;
      startRun();
      return;
    }
    const meaning = MEANINGS[status] || "unknown";
    const got = closingResult;
    // Without words the program shows how to call it: the page offers its form instead.
    finish(page.words.length === 0 ? "" : "status " + status + ": " + meaning);
    if (got !== null) {
      const line = document.createElement("span");
      line.textContent = got;
      line.id = "result";
      saidLines.prepend(line);
    }
    if (status !== 0) speak("The run ended: status " + status + ", " + meaning + ".");
    againButton.hidden = page.words.length === 0;
    copyButton.classList.toggle("unused", got === null);
    // What the program said of a file of sites, in its own words, goes with the form,
    // where another file can be chosen; the help on words is for the words' statuses.
    const fileFault = runFile === null ? undefined :
      warnings.find((line) => line.startsWith("quorvane: " + fileNamed()));
    if (fileFault !== undefined) {
      openChoice();
      choiceWrong.textContent = fileFault;
      return;
    }
    if (page.words.length === 0 || WORD_STATUSES.includes(status)) showHelp();
    if (page.words.length === 0 || status === 0) openChoice(page.words.length === 0);
  }

  // The program could not start, or stopped on an error of its own: said where the
  // screen would be, large enough to read, once (an alert), with what to do, and for
  // whoever serves the page, what to mend.
  function failed(text, mend) {
    if (page.exitStatus === null) page.exitStatus = -1;
    page.waiting = false;
    ending = false;
    failure.textContent = text;
    if (mend) failure.appendChild(document.createElement("small")).textContent =
      "For whoever serves this page: " + mend;
    failure.hidden = false;
    view.hidden = true;
    saveButton.hidden = copyButton.hidden = chooseButton.hidden = true;
    finish(text.split(/[.:(]/)[0].trim() + ".");
    againButton.hidden = false;
  }

  // --- with no words: how they go in the address ------------------------------------
  function showHelp() {
    const fragment = window.location.hash;
    help.textContent = "";
    help.append("The address takes the program's words after a ?, joined by & where its " +
                "usage has a space: ");
    EXAMPLES.forEach(function ([words, meaning], i) {
      const link = document.createElement("a");
      link.href = "?" + words + fragment;
      link.textContent = "?" + words;
      help.append(i === 0 ? "" : ", ", link, " (" + meaning + ")");
    });
    help.append(". The pace goes after a #: #pace=2000 (attempts a second) or #pace=max; " +
                "a run's seed there too places its sites again: #seed=4242&pace=max. " +
                "During the search Space (or a tap) pauses and goes on, Enter while " +
                "paused goes on to the next picture, + and - change the pace and * goes " +
                "to full speed, where the search may end at once: at its end any key " +
                "closes the run.");
    help.hidden = false;
    // With the form open the help goes below it, where the form's own room scrolls,
    // rather than taking the screen's room in the bar.
    (choice.hidden ? $("bar") : choice).append(help);
  }

  // --- choosing what to watch ----------------------------------------------------------
  // The form sets the address (the words, #seed=, #pace=), which stays the one way in,
  // and runs in place: at once where no run is going, else once the page has ended the
  // run going with its keys (Escape, then a key at the closing prompt).
  const countField = $("choice-count"), seedField = $("choice-seed"), paceField = $("choice-pace");
  const choiceWrong = $("choice-wrong"), fileField = $("choice-file"), fileName = $("choice-file-name");
  const fileClear = $("choice-file-clear");

  // A file of sites the visitor chose (picked or dropped): its name and bytes, kept in
  // the page (an address cannot hold it) for the runs chosen with it, Run again included.
  let chosenFile = null, runFile = null;

  function takeFile(file) {
    if (!file) return;
    file.arrayBuffer().then(function (bytes) {
      chosenFile = { name: file.name, bytes: new Uint8Array(bytes) };
      showFile();
    }, function (error) {
      choiceWrong.textContent = JSON.stringify(file.name) + " could not be read: " + error.message;
    });
  }

  function showFile() {
    fileName.textContent = chosenFile === null ? "" : chosenFile.name;
    fileClear.hidden = chosenFile === null;
    // A file's sites are its own: how many and where come from it.
    countField.disabled = chosenFile !== null;
    for (const radio of choice.querySelectorAll("input[name=layout]")) radio.disabled = chosenFile !== null;
  }

  fileField.addEventListener("change", () => takeFile(fileField.files[0]));
  fileClear.addEventListener("click", function () {
    chosenFile = null;
    fileField.value = "";
    showFile();
  });
  // A file dropped anywhere on the page is offered in the form.
  whole.addEventListener("dragover", function (event) {
    if (!event.dataTransfer || ![...event.dataTransfer.types].includes("Files")) return;
    event.preventDefault();
    choice.classList.add("dropping");
  });
  whole.addEventListener("dragleave", () => choice.classList.remove("dropping"));
  whole.addEventListener("drop", function (event) {
    if (!event.dataTransfer || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    choice.classList.remove("dropping");
    if (choice.hidden) openChoice();
    takeFile(event.dataTransfer.files[0]);
  });

  // The file of the run in the instance's own files, where QUORVANE_SITES names it (its
  // name as chosen, so that what the program says of it names it so); null: none.
  function placeRunFile() {
    for (const name of Module.FS.readdir("/sites")) if (name !== "." && name !== "..")
      Module.FS.unlink("/sites/" + name);
    if (runFile === null) return null;
    Module.FS.writeFile("/sites/" + fileNamed(), runFile.bytes);
    return fileNamed();
  }

  // The run's file's name in the instance's folder: as chosen, but for a slash.
  function fileNamed() {
    return runFile.name.replace(/[/\\]/g, "_").replace(/^\.+$/, "sites") || "sites";
  }

  function openChoice(first) {
    const settings = settingsFromAddress();
    let count = DEFAULT_SITES, grid = false;
    for (const word of page.words) {
      const found = /^[Nn]:\s*([0-9]+)$/.exec(word);
      if (found) count = Number(found[1]);
      if (/^[Ll]:/.test(word)) grid = /^[Ll]:\s*[Gg]/.test(word);
    }
    countField.value = String(Math.min(MOST_SITES, Math.max(FEWEST_SITES, count)));
    choice.querySelector(`input[name=layout][value=${grid ? "G" : "R"}]`).checked = true;
    seedField.value = chosenSeed !== null ? chosenSeed : "";
    const pace = settings.pace === null ? "" : settings.pace;
    if (![...paceField.options].some((option) => option.value === pace))
      paceField.add(new Option(pace, pace));
    paceField.value = pace;
    choiceWrong.textContent = "";
    showFile();
    choice.hidden = false;
    if (!help.hidden) choice.append(help);
    if (first !== true || !touch) countField.focus({ preventScroll: true });
  }

  function closeChoice() {
    choice.hidden = true;
    if (!help.hidden) $("bar").append(help);
    area.focus({ preventScroll: true });
  }
  $("choice-close").addEventListener("click", closeChoice);

  choice.addEventListener("submit", function (event) {
    event.preventDefault();
    const count = countField.value.trim(), seed = seedField.value.trim();
    const wrong = [];
    if (!/^[0-9]+$/.test(count) || Number(count) < FEWEST_SITES || Number(count) > MOST_SITES)
      wrong.push("The number of sites is from " + FEWEST_SITES + " to " + MOST_SITES +
                 ": " + JSON.stringify(count) + " is not.");
    if (seed !== "" && (!/^[0-9]+$/.test(seed) || Number(seed) > HIGHEST_SEED))
      wrong.push("The seed is a whole number from 0 to " + HIGHEST_SEED +
                 " (or nothing, for sites from the clock): " + JSON.stringify(seed) + " is not.");
    choiceWrong.textContent = wrong.join(" ");
    if (wrong.length > 0) return;
    const grid = choice.querySelector("input[name=layout]:checked").value === "G";
    const words = ["N:" + Number(count)].concat(grid ? ["L:G"] : []);
    const fragment = [];
    if (seed !== "") fragment.push("seed=" + Number(seed));
    if (paceField.value !== "") fragment.push("pace=" + encodeURIComponent(paceField.value));
    history.pushState(null, "", addressOf(words, fragment.length > 0 ? "#" + fragment.join("&") : ""));
    page.words = wordsFromAddress();
    runFile = chosenFile;
    sharedHash = null;
    choice.hidden = true;
    area.focus({ preventScroll: true });
    runInPlace();
  });

  function runInPlace() {
    if (!loaded) return window.location.reload();
    if (!running()) return startRun();
    ending = true;
    keys.length = 0;
    deliver(stage() === "done" ? ENTER : ESCAPE);
  }

  // --- loading the program -----------------------------------------------------------
  // The program is loaded by the page, not by a tag of its own, so that each way it can
  // fail to load is told where the screen would be with what to do, rather than leaving
  // a black screen and an uncaught error.
  const RELOAD = "Reload the page; if that does not help, the site is incomplete.";
  const REBUILD = "build the page again and serve its folder over HTTP (scripts/web.sh does).";

  function fetchProgram(imports) {
    return fetch("quorvane.wasm", { credentials: "same-origin" }).then(
      function (response) {
        if (!response.ok)
          throw [`The program could not be loaded (the server answered ${response.status} for ` +
                 "quorvane.wasm). " + RELOAD, REBUILD];
        return response.arrayBuffer();
      },
      function () {
        throw ["The program could not be loaded (no answer from the server for quorvane.wasm). " +
               "Check the connection, then reload the page.", null];
      }
    ).then(function (bytes) {
      return WebAssembly.instantiate(bytes, imports).catch(function (error) {
        throw ["The program could not be started (quorvane.wasm is not a program this browser " +
               "can run: " + error.message + "). Reload the page, or open it in a current browser.",
               REBUILD];
      });
    });
  }

  function loadProgram() {
    if (window.location.protocol === "file:")
      return failed("This page cannot run opened as a file: the browser does not let it load " +
                    "the program. Open it from the web server that serves it.",
                    "serve the page's folder over HTTP (scripts/web.sh does) and open the address it gives.");
    if (typeof WebAssembly !== "object")
      return failed("This browser cannot run WebAssembly, which the program is. Open the page " +
                    "in a current browser.");
    window.Module = {
      instantiateWasm: function (imports, receive) {
        // receive() sets the program up: it stays outside the handling of load failures.
        fetchProgram(imports).then((result) => receive(result.instance),
                                   ([text, mend]) => failed(text, mend));
        return {};
      },
      onRuntimeInitialized: function () {
        loaded = true;
        startRun();
        keepForOffline();
      },
      onAbort: (what) => failed("The program stopped: " + what + ". Reload the page to run it again."),
      // The program reads no keys from standard input here (the page gives them): its
      // end, at once, rather than the browser's prompt for a line.
      stdin: () => null,
      // A chosen file of sites is put in a folder of its own, the program's working one,
      // so that QUORVANE_SITES names it as it was chosen.
      preRun: [function () {
        Module.FS.mkdir("/sites");
        Module.FS.chdir("/sites");
      }],
      print: (text) => console.log(text),
      printErr: function (text) {
        console.warn(text);
        if (text.startsWith("quorvane: ")) sayLine(text);
      },
    };
    const script = document.createElement("script");
    script.src = "quorvane.js";
    script.onerror = () => failed("The program could not be loaded (quorvane.js is missing). " + RELOAD,
                                  REBUILD);
    document.body.appendChild(script);
    say(page.words.length === 0 ? "" : "loading");
  }

  // The page's files kept by its service worker (quorvane-worker.js), so that after this
  // visit it runs with no network. Asked for once the program runs, so that on a slow
  // link it never competes with the program's own files; a page served over plain HTTP
  // from another machine (no secure context) has no worker, and runs as before.
  function keepForOffline() {
    if (!("serviceWorker" in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register("quorvane-worker.js").catch(
      (error) => console.warn("the page will not be kept for offline use: " + error.message));
  }

  // --- a run ----------------------------------------------------------------------------
  // Each run begins as a fresh page would: no key waiting, nothing said, no help, the
  // settings of the fragment read again, and the program's entry (page_run) called with
  // the words, which it returns its status from. The run sequence itself begins its run
  // as the program starts, so a run in place is the run a fresh load makes.
  function startRun() {
    page.exitStatus = null;
    page.waiting = false;
    page.waitingSince = null;
    keys.length = 0;
    keyWaiter = null;
    keptShown = false;
    graphicsShown = false;
    ending = false;
    stageShown = null;
    closingResult = null;
    closingBound = null;
    pauseSaid = false;
    spokenPhase = null;
    pendingPhase = null;
    paceText = "running";
    againButton.hidden = true;
    choice.hidden = true;
    help.hidden = true;
    help.textContent = "";
    saidLines.textContent = "";
    saidLines.title = "";
    warnings.length = 0;
    saveButton.classList.add("unused");
    copyButton.classList.add("unused");
    keysGroup.hidden = !touch;
    showNotice();
    // The words as a command line has them, and the fragment's settings as the
    // environment the program reads them from, in its memory while it runs. The seed
    // the page itself put in the address at the last closing prompt is not a choice:
    // a run again has new sites unless the visitor chose a seed.
    const words = ["quorvane"].concat(page.words);
    const settings = settingsFromAddress();
    if (sharedHash !== null && window.location.hash === sharedHash) settings.seed = chosenSeed;
    else chosenSeed = settings.seed;
    sharedHash = null;
    const environment = Object.keys(SETTINGS).map(
      (name) => (settings[name] === null ? SETTINGS[name] : SETTINGS[name] + "=" + settings[name]));
    const sites = placeRunFile();
    environment.push(sites === null ? "QUORVANE_SITES" : "QUORVANE_SITES=" + sites);
    const pieces = words.concat(environment).map(function (text) {
      const size = Module.lengthBytesUTF8(text) + 1;
      const piece = Module._malloc(size);
      Module.stringToUTF8(text, piece, size);
      return piece;
    });
    const table = Module._malloc(4 * (pieces.length + 1));
    pieces.slice(0, words.length).concat([0], pieces.slice(words.length)).forEach(
      (piece, i) => { HEAPU32[(table >> 2) + i] = piece; });
    const release = function () {
      pieces.forEach((piece) => Module._free(piece));
      Module._free(table);
    };
    say(page.words.length === 0 ? "" : "preparing the sites");
    const focused = document.activeElement;
    if (focused === null || focused === document.body || choice.contains(focused))
      area.focus({ preventScroll: true });
    Module.ccall("page_run", "number", ["number", "number", "number", "number"],
                 [words.length, table, environment.length, table + 4 * (words.length + 1)],
                 { async: true })
      .then(function (status) {
        release();
        ended(status);
      }, function (error) {
        release();
        failed("The program stopped: " + error + ". Reload the page to run it again.");
      });
  }

  // The heap's figures (bytes): its high-water mark and what is in use, for whoever
  // watches the page's memory across runs.
  page.heap = function () {
    return loaded ? { highWater: Module._page_heap_high_water(), inUse: Module._page_heap_in_use() }
                  : null;
  };

  page.words = wordsFromAddress();
  if (touch) {
    document.body.classList.add("touch");
    keysGroup.hidden = false;
  }
  if (!whole.requestFullscreen) fullscreenButton.hidden = true;
  layout();
  area.focus({ preventScroll: true });
  loadProgram();
  return page;
})();
