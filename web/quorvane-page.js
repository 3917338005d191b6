// The page around the program (quorvane.js): its words from the address's query and
// its pace from the address's fragment, its keys from the page's key events and taps,
// its screen on a canvas, its exit status below it.
//
// The program's canvas device (src/devices/page/canvas_device.cpp) calls the functions of
// quorvanePage: prepare, show, pace, takeKey, turn, waitForKey. Everything else here
// is the browser's side: loading the program (and saying why it could not be loaded),
// scaling, the screenshot, fullscreen, the status line and the help below it.
"use strict";

var quorvanePage = (function () {
  const WIDTH = 640, HEIGHT = 350;      // the screen, in its own pixels
  const SHOWN_W = 4, SHOWN_H = 3;       // the shape it is shown in
  const MAX_FACTOR = 6;                 // largest whole enlargement on either axis
  const SCAN_KEY = 0x1000000, CODE_KEY = 0x2000000;

  // What each exit status means.
  const MEANINGS = {
    0: "normal end",
    3: "no memory for the distances",
    11: "too many words, or sites with no spread",
    21: "unknown layout letter",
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
  const statusLine = document.getElementById("status");
  const saveButton = document.getElementById("save");
  const againButton = document.getElementById("again");
  const keysGroup = document.getElementById("keys");
  const help = document.getElementById("help");
  const screenContext = screen.getContext("2d");
  const viewContext = view.getContext("2d");
  const image = screenContext.createImageData(WIDTH, HEIGHT);

  const keys = [];          // what the program has not taken yet
  let keyWaiter = null;     // ends the program's wait for a key
  let screenshotCount = 0;
  const turns = new MessageChannel();
  let turnEnds = [];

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

  // The fragment's pieces are split on "&" like the query's; "pace=VALUE" is the
  // program's QUORVANE_PACE and "seed=VALUE" its QUORVANE_SEED, which it checks itself.
  // null: none given.
  function fromFragment(name) {
    let value = null;
    for (const piece of window.location.hash.substring(1).split("&")) {
      if (!piece.startsWith(name + "=")) continue;
      try {
        value = decodeURIComponent(piece.substring(name.length + 1));
      } catch (e) {
        value = piece.substring(name.length + 1);
      }
    }
    return value;
  }

  // The seed of the run the program has set up (its sites come from it; 0 before the
  // set-up), or null while the program is not loaded: #seed= with this number places
  // the same sites again.
  page.seed = function () {
    const module = window.Module;
    if (!module || typeof module._quorvane_run_seed !== "function") return null;
    return module._quorvane_run_seed();
  };

  // --- the picture ----------------------------------------------------------------
  // The view is the screen enlarged by whole factors with nearest-neighbour sampling,
  // then scaled smoothly by the browser into the largest 4:3 area of the page.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const aw = area.clientWidth, ah = area.clientHeight;
    let w, h;
    if (aw * SHOWN_H <= ah * SHOWN_W) {
      w = aw;
      h = Math.floor((aw * SHOWN_H + 2) / SHOWN_W);
    } else {
      h = ah;
      w = Math.floor((ah * SHOWN_W + 1) / SHOWN_H);
    }
    const cover = (size, wanted) => Math.max(1, Math.min(MAX_FACTOR, Math.ceil(wanted / size)));
    const fx = cover(WIDTH, w * ratio), fy = cover(HEIGHT, h * ratio);
    if (view.width !== WIDTH * fx) view.width = WIDTH * fx;
    if (view.height !== HEIGHT * fy) view.height = HEIGHT * fy;
    view.style.width = w + "px";
    view.style.height = h + "px";
    drawView();
  }

  function drawView() {
    viewContext.imageSmoothingEnabled = false;
    viewContext.drawImage(screen, 0, 0, view.width, view.height);
  }

  page.prepare = function (address, rows, columns) {
    page.textGrid = [address, rows, columns];
  };

  page.show = function (rgba, width, height) {
    image.data.set(rgba);
    screenContext.putImageData(image, 0, 0);
    drawView();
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
  // a key that means nothing here (Shift alone, a dead key, Meta+anything).
  function translate(event) {
    const key = event.key;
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
    if (meaning === null) return;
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
  // A tap or a click on the screen is a key: it starts the search at the start prompt
  // and ends the run at the closing prompt. On a touch screen the bar also has keys for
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

  // --- the page's own keys and buttons ------------------------------------------
  function saveScreen() {
    screen.toBlob(function (blob) {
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
    }).catch(() => {});
  }

  document.addEventListener("fullscreenchange", function () {
    if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock)
      navigator.keyboard.unlock();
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
  againButton.addEventListener("click", function () {
    window.location.reload(); // the same address, so the same words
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
  // The pace is read when the page loads: a fragment changed in the address loads it
  // again (the browser itself would only move within the page).
  window.addEventListener("hashchange", () => window.location.reload());

  // --- the status line ---------------------------------------------------------------
  function say(text) {
    if (statusLine.textContent !== text) statusLine.textContent = text;
  }

  // The pace as the program's title gives it ("Quorvane - 4000 attempts/s, + - * to
  // change"): the part after the name, while the search can change it.
  page.pace = function (title) {
    if (!running()) return;
    const dash = title.indexOf(" - ");
    say(dash < 0 ? "running" : title.substring(dash + 3));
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
  }

  // The program could not start, or stopped on an error of its own.
  function failed(text) {
    if (page.exitStatus === null) page.exitStatus = -1;
    page.waiting = false;
    finish(text);
  }

  // The program ends by exit(), which the runtime throws past the page's event
  // handler: that is its way out, not an error.
  window.addEventListener("error", function (event) {
    if (event.error && event.error.name === "ExitStatus") event.preventDefault();
  });
  window.addEventListener("unhandledrejection", function (event) {
    if (event.reason && event.reason.name === "ExitStatus") event.preventDefault();
  });

  // --- with no words: how they go in the address ------------------------------------
  function showHelp() {
    const fragment = window.location.hash;
    help.append("The program takes its words from the address, after a ?, joined by &: ");
    EXAMPLES.forEach(function ([words, meaning], i) {
      const link = document.createElement("a");
      link.href = "?" + words + fragment;
      link.textContent = "?" + words;
      help.append(i === 0 ? "" : ", ", link, " (" + meaning + ")");
    });
    help.append(". The pace goes after a #: #pace=2000 (attempts a second) or #pace=max; " +
                "a run's seed there too places its sites again: #seed=4242&pace=max.");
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
      return failed("This browser cannot run WebAssembly, which the program is.");
    const pace = fromFragment("pace"), seed = fromFragment("seed");
    window.Module = {
      arguments: page.words,
      thisProgram: "quorvane",
      preRun: [function (module) {
        if (pace !== null) module.ENV.QUORVANE_PACE = pace;
        if (seed !== null) module.ENV.QUORVANE_SEED = seed;
      }],
      instantiateWasm: function (imports, receive) {
        // receive() runs the program: it stays outside the handling of load failures.
        fetchProgram(imports).then(function (result) {
          say("running");
          receive(result.instance);
        }, (error) => failed(error.message + "."));
        return {};
      },
      onExit: ended,
      onAbort: (what) => failed("stopped: " + what),
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    };
    const script = document.createElement("script");
    script.src = "quorvane.js";
    script.onerror = () => failed("quorvane.js could not be loaded: build the page again and " + SERVE + ".");
    document.body.appendChild(script);
    say("loading");
  }

  page.words = wordsFromAddress();
  if (touchScreen()) keysGroup.hidden = false;
  if (page.words.length === 0) showHelp();
  layout();
  area.focus();
  loadProgram();
  return page;
})();
