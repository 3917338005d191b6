// The page around the program (quorvane.js): its words from the address's query and
// its pace from the address's fragment, its keys from the page's key events and taps,
// its screen on a canvas, its exit status below it.
//
// The program's canvas device (src/devices/page/canvas_device.cpp) calls the functions of
// quorvanePage: prepare, show, pace, takeKey, turn, waitForKey, graphicsLeft. Everything
// else here is the browser's side: loading the program (and saying why it could not be
// loaded), running it (the first run once it has loaded, and each Run again in place, on
// the same instance, through its entry page_run), scaling, the screenshot, fullscreen,
// the status line and the help below it.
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
  const CODES = { Escape: 27, Enter: 13, Backspace: 8, Tab: 9 };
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

  const area = document.getElementById("area");
  const view = document.getElementById("view");
  const screen = document.getElementById("screen");
  const statusLine = document.getElementById("state");
  const saidLines = document.getElementById("said");
  const failure = document.getElementById("failure");
  const fullscreenButton = document.getElementById("fullscreen");
  const saveButton = document.getElementById("save");
  const againButton = document.getElementById("again");
  const keysGroup = document.getElementById("keys");
  const help = document.getElementById("help");
  const screenContext = screen.getContext("2d");
  const viewContext = view.getContext("2d");
  const image = screenContext.createImageData(WIDTH, HEIGHT);
  // The last graphics screen of the run, kept when the run leaves graphics mode: what
  // Save PNG saves once the run has ended (the canvas then shows the cleared text screen).
  const kept = document.createElement("canvas");
  kept.width = WIDTH;
  kept.height = HEIGHT;
  let keptShown = false;

  const keys = [];          // what the program has not taken yet
  let keyWaiter = null;     // ends the program's wait for a key
  let screenshotCount = 0;
  const turns = new MessageChannel();
  let turnEnds = [];
  let loaded = false;       // the program has loaded: Run again runs it in place
  let paceText = "running"; // the pace as the program last told it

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

  // --- the picture ----------------------------------------------------------------
  // The view's canvas covers the whole area, one backing pixel a device pixel, and the
  // screen is drawn into it by nearest-neighbour sampling, at a whole device pixel, on
  // black; it is shown with image-rendering: pixelated. So every pixel is one of the
  // sixteen colours at any size, never a blend, even where the area's edge falls
  // between device pixels. Whole factors are used where they fit without losing much
  // of the size; otherwise the screen fills the largest 4:3 part of the area.
  let placement = [0, 0, WIDTH, HEIGHT]; // where the screen is drawn in the view: x, y, w, h

  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const aw = Math.max(1, Math.round(area.clientWidth * ratio));
    const ah = Math.max(1, Math.round(area.clientHeight * ratio));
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
    view.style.width = area.clientWidth + "px";
    view.style.height = area.clientHeight + "px";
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

  page.show = function (rgba, width, height) {
    image.data.set(rgba);
    screenContext.putImageData(image, 0, 0);
    drawView();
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
    page.lastKeyAt = performance.now();
    page.waitingSince = null;
    keys.push(key);
    if (keyWaiter !== null) keyWaiter();
  }

  // --- keys ----------------------------------------------------------------------
  // What a key event means, as the program's window maps its keys: characters as
  // typed, Ctrl+letter as its control code, Escape, Enter, Backspace and Tab as their
  // codes, function and cursor keys as 0 and their scan code ({key: ...}); F12 and
  // Alt+Enter belong to the page ({page: "save"} and {page: "fullscreen"}); null for
  // a key that means nothing here (Shift alone, a dead key, Meta+anything). The
  // browser's own keys stay the browser's ({browser: true}): reload (F5, Ctrl+R), the
  // address bar (Ctrl+L, Alt+D, F6), back and forward (Alt+Left, Alt+Right), find
  // (Ctrl+F), so that a run never keeps a visitor from them.
  function browserKey(event) {
    const key = event.key || "", letter = key.toLowerCase();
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

  // While the program runs, every key is its own (Tab too, as in the window), but for
  // the page's two. Once it has ended, keys are the browser's again.
  function running() {
    return page.exitStatus === null;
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
    if (!running()) return;
    event.preventDefault();
    deliver(meaning.key);
  }

  // --- taps ------------------------------------------------------------------------
  // A tap or a click on the screen is a key: it starts the search at the start prompt,
  // pauses it and goes on during the search (it is Space), and ends the run at the
  // closing prompt. On a touch screen the bar also has keys for
  // Escape and the pace, for there is no keyboard.
  function onPointerDown(event) {
    if (!running() || !event.isPrimary || event.button !== 0) return;
    event.preventDefault(); // no compatibility mouse events, no text selection
    area.focus();
    deliver(TAP_KEY);
  }

  const KEY_BUTTONS = {
    "key-escape": CODE_KEY | 27,
    "key-slower": "-".charCodeAt(0),
    "key-full": "*".charCodeAt(0),
    "key-faster": "+".charCodeAt(0),
  };
  for (const [id, key] of Object.entries(KEY_BUTTONS)) {
    document.getElementById(id).addEventListener("click", function () {
      if (running()) deliver(key);
      keepFocus();
    });
  }

  function touchScreen() {
    return navigator.maxTouchPoints > 0 || window.matchMedia("(pointer: coarse)").matches;
  }
  const touch = touchScreen();

  // --- the page's own keys and buttons ------------------------------------------
  function saveScreen() {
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

  // Fullscreen locks the keyboard where the browser allows it, so that Escape reaches
  // the program instead of leaving fullscreen.
  function toggleFullscreen() {
    const whole = document.getElementById("page");
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    if (!whole.requestFullscreen) return;
    whole.requestFullscreen().then(function () {
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock().catch(() => {});
      // On a phone the screen is wider than tall: landscape, where the browser allows it.
      const orientation = window.screen.orientation;
      if (touch && orientation && orientation.lock) orientation.lock("landscape").catch(() => {});
    }).catch(() => {});
  }

  document.addEventListener("fullscreenchange", function () {
    if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock)
      navigator.keyboard.unlock();
    fullscreenButton.textContent = document.fullscreenElement ? "Leave fullscreen" : "Fullscreen";
    layout();
    keepFocus();
  });

  // While the program runs the screen keeps the focus, so that its keys reach it
  // wherever the user clicked; afterwards Tab goes on to the buttons.
  function keepFocus() {
    if (running() && document.activeElement !== area) area.focus();
  }

  saveButton.addEventListener("click", function () {
    saveScreen();
    keepFocus();
  });
  fullscreenButton.addEventListener("click", function () {
    toggleFullscreen();
    keepFocus();
  });
  againButton.addEventListener("click", function () {
    // In place, on the instance already loaded, with the same words; a page whose
    // program never loaded tries loading it again.
    if (loaded) startRun();
    else window.location.reload();
  });
  for (const button of document.querySelectorAll("#bar button"))
    button.addEventListener("mousedown", (event) => event.preventDefault());

  window.addEventListener("keydown", onKeyDown, true);
  area.addEventListener("pointerdown", onPointerDown);
  area.addEventListener("contextmenu", (event) => running() && event.preventDefault());
  area.addEventListener("blur", () => setTimeout(keepFocus, 0));
  // The area's size follows the window and the bar below it, which wraps onto more
  // lines as its text changes on a narrow screen: lay out again whenever it changes.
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
  // The pace is read when the page loads: a fragment changed in the address loads it
  // again (the browser itself would only move within the page).
  window.addEventListener("hashchange", () => window.location.reload());

  // --- the status line ---------------------------------------------------------------
  function say(text) {
    if (statusLine.textContent !== text) statusLine.textContent = text;
  }

  // The program's own lines on standard error ("quorvane: ..."), as the native program
  // writes them, below the status for the rest of the run.
  function sayLine(text) {
    const line = document.createElement("span");
    line.textContent = text;
    saidLines.append(line);
    saidLines.hidden = false;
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

  // The status and the touch keys for where the run stands: the pace changes only
  // during the search, so its keys show only then; at the closing prompt the run is
  // done and any key ends it, so Escape goes too.
  function showStage() {
    if (!running()) return;
    // The program's title names the seed as the run comes to its closing prompt, and
    // how far the tour can be from the shortest.
    const now = paceText.startsWith("done") ? "done" : stage();
    // "done, seed 4242 - at most 4.1 % above the shortest tour - any key closes": what
    // stands between the seed and the key.
    const parts = paceText.split(" - ");
    const words = parts.length > 2 ? ", " + parts.slice(1, -1).join(" - ") : "";
    if (now === "done") say("Done, seed " + page.seed() + words + ": tap or press any key to close");
    else if (now === "start" && touch) say("Tap or press a key to begin");
    else say(paceText);
    if (!touch) return;
    keysGroup.hidden = false;
    for (const id of ["key-slower", "key-full", "key-faster"])
      document.getElementById(id).hidden = now !== "search";
    document.getElementById("key-escape").hidden = now === "done";
  }

  // The pace as the program's title gives it ("Quorvane - 4000 attempts/s, + - * to
  // change"): the part after the name, while the search can change it.
  page.pace = function (title) {
    if (!running()) return;
    const dash = title.indexOf(" - ");
    paceText = dash < 0 ? "running" : title.substring(dash + 3);
    showStage();
  };

  // --- the end of the run --------------------------------------------------------
  function finish(text) {
    say(text);
    keysGroup.hidden = true;
    againButton.hidden = false;
    // The bar is hidden in fullscreen: leave it, so the status and Run again show.
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  }

  function ended(status) {
    page.exitStatus = status;
    page.waiting = false;
    const meaning = MEANINGS[status] || "unknown";
    finish("status " + status + ": " + meaning);
    if (page.words.length === 0 || WORD_STATUSES.includes(status)) showHelp();
  }

  // The program could not start, or stopped on an error of its own: said where the
  // screen would be, large enough to read, and in the status line.
  function failed(text) {
    if (page.exitStatus === null) page.exitStatus = -1;
    page.waiting = false;
    failure.textContent = text;
    failure.hidden = false;
    view.hidden = true;
    finish(text);
  }

  // --- with no words: how they go in the address ------------------------------------
  function showHelp() {
    const fragment = window.location.hash;
    help.textContent = "";
    help.append("The program takes its words from the address, after a ?, joined by &: ");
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
  }

  // --- loading the program -----------------------------------------------------------
  // The program is loaded by the page, not by a tag of its own, so that each way it can
  // fail to load is told below the canvas with what to do, rather than leaving a black
  // screen and an uncaught error.
  const SERVE = "serve the page's folder over HTTP (scripts/web.sh does) and open the address it gives";

  function fetchProgram(imports) {
    return fetch("quorvane.wasm", { credentials: "same-origin" }).then(
      function (response) {
        if (!response.ok)
          throw new Error("quorvane.wasm could not be loaded (the server answered " +
                          response.status + "): build the page again and " + SERVE);
        return response.arrayBuffer();
      },
      function () {
        throw new Error("quorvane.wasm could not be loaded (no answer from the server): " + SERVE);
      }
    ).then(function (bytes) {
      return WebAssembly.instantiate(bytes, imports).catch(function (error) {
        throw new Error("quorvane.wasm is not a program this browser can run (" + error.message +
                        "): build the page again");
      });
    });
  }

  function loadProgram() {
    if (window.location.protocol === "file:")
      return failed("This page cannot run from a file: the browser does not let it load " +
                    "quorvane.wasm. To run it, " + SERVE + ".");
    if (typeof WebAssembly !== "object")
      return failed("This browser cannot run WebAssembly, which the program is. Open the page " +
                    "in a current browser.");
    window.Module = {
      instantiateWasm: function (imports, receive) {
        // receive() sets the program up: it stays outside the handling of load failures.
        fetchProgram(imports).then((result) => receive(result.instance),
                                   (error) => failed(error.message + "."));
        return {};
      },
      onRuntimeInitialized: function () {
        loaded = true;
        startRun();
      },
      onAbort: (what) => failed("stopped: " + what),
      print: (text) => console.log(text),
      printErr: function (text) {
        console.warn(text);
        if (text.startsWith("quorvane: ")) sayLine(text);
      },
    };
    const script = document.createElement("script");
    script.src = "quorvane.js";
    script.onerror = () => failed("quorvane.js could not be loaded: build the page again and " + SERVE + ".");
    document.body.appendChild(script);
    say("loading");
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
    paceText = "running";
    againButton.hidden = true;
    help.hidden = true;
    help.textContent = "";
    saidLines.textContent = "";
    saidLines.hidden = true;
    keysGroup.hidden = !touch;
    // The words as a command line has them, and the fragment's settings as the
    // environment the program reads them from, in its memory while it runs.
    const words = ["quorvane"].concat(page.words);
    const settings = settingsFromAddress();
    const environment = Object.keys(SETTINGS).map(
      (name) => (settings[name] === null ? SETTINGS[name] : SETTINGS[name] + "=" + settings[name]));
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
    say("running");
    keepFocus();
    Module.ccall("page_run", "number", ["number", "number", "number", "number"],
                 [words.length, table, environment.length, table + 4 * (words.length + 1)],
                 { async: true })
      .then(function (status) {
        release();
        ended(status);
      }, function (error) {
        release();
        failed("stopped: " + error);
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
    fullscreenButton.hidden = false;
  }
  layout();
  area.focus();
  loadProgram();
  return page;
})();
