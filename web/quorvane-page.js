// The page around the program (quorvane.js): its words from the address, its keys
// from the page's key events, its screen on a canvas, its exit status below it.
//
// The program's canvas device (src/platform/canvas_device.cpp) calls the functions of
// quorvanePage: prepare, show, takeKey, turn, waitForKey. Everything else here is the
// browser's side: scaling, the screenshot, fullscreen, the status line.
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

  const area = document.getElementById("area");
  const view = document.getElementById("view");
  const screen = document.getElementById("screen");
  const statusLine = document.getElementById("status");
  const saveButton = document.getElementById("save");
  const againButton = document.getElementById("again");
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
    exitStatus: null,       // set when the run has ended
    textGrid: null,         // [address, rows, columns] of the program's text grid
  };

  // --- words: ?N:120&L:G gives the words N:120 and L:G -------------------------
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
    if (page.exitStatus !== null) return; // the run is over: the browser's keys again
    event.preventDefault();
    deliver(meaning.key);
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
    area.focus();
  });

  function keepFocus() {
    if (document.activeElement !== area) area.focus();
  }

  saveButton.addEventListener("click", function () {
    saveScreen();
    keepFocus();
  });
  againButton.addEventListener("click", function () {
    window.location.reload(); // the same address, so the same words
  });
  for (const button of [saveButton, againButton])
    button.addEventListener("mousedown", (event) => event.preventDefault());

  window.addEventListener("keydown", onKeyDown, true);
  window.addEventListener("resize", layout);
  area.addEventListener("blur", () => setTimeout(keepFocus, 0));

  // --- the end of the run --------------------------------------------------------
  function ended(status) {
    page.exitStatus = status;
    page.waiting = false;
    const meaning = MEANINGS[status] || "unknown";
    statusLine.textContent = "status " + status + ": " + meaning;
    againButton.hidden = false;
  }

  // The program ends by exit(), which the runtime throws past the page's event
  // handler: that is its way out, not an error.
  window.addEventListener("error", function (event) {
    if (event.error && event.error.name === "ExitStatus") event.preventDefault();
  });
  window.addEventListener("unhandledrejection", function (event) {
    if (event.reason && event.reason.name === "ExitStatus") event.preventDefault();
  });

  layout();
  area.focus();

  page.words = wordsFromAddress();
  page.ended = ended;
  page.aborted = function (what) {
    page.exitStatus = -1;
    statusLine.textContent = "stopped: " + what;
    againButton.hidden = false;
  };
  return page;
})();

var Module = {
  arguments: quorvanePage.words,
  thisProgram: "quorvane",
  onExit: quorvanePage.ended,
  onAbort: quorvanePage.aborted,
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
};
