// page.js: the PC in a web page: its clock on performance.now(), the screen on
// a canvas, keys by physical key, the DOS folder, and one wasm module per
// program, each with its own copy of the PC, handed the machine at each EXEC.
'use strict';
(function () {
  const screen = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const message = document.getElementById('message');
  const again = document.getElementById('again');
  const textScreen = document.getElementById('text');
  const shots = document.getElementById('shots');
  const chooser = document.getElementById('picture');
  const refreshChoice = document.getElementById('refresh');
  const save = document.getElementById('save');
  const keep = document.getElementById('keep');
  const mend = document.getElementById('mend');
  const command = document.getElementById('command');

  const programChoice = document.getElementById('program');

  // The site's programs, as the build declared them (starsSite, site.js):
  // those that may run first, the chooser's, then those that only another
  // runs; and the files of the DOS folder, fetched with the page.
  const kFirstPrograms = starsSite.FIRST;
  const kPrograms = kFirstPrograms.concat(starsSite.CHILD);
  const kSiteFiles = starsSite.FILES;
  const kLoaderProgram = 'picdraw';
  const kPictureName = 'frond.pak';
  const kLoaderFailed = 1;  // the loader's return code when it cannot show the picture

  // Test hooks, as pcrun's options: clock=step, keys=RETRACE:KEY,..., shot=RETRACE,...,
  // refresh=vga|host|HZ (else the visitor's choice, remembered for the next visit);
  // picture=NAME, a picture served beside the page, shown as a chosen one;
  // and program=NAME, the program of the site to run (else the first).
  // Any other parameter (a hook misspelt), or one of these given twice, is a
  // bad hook: the run would otherwise go on with a hook silently left out.
  const params = new URLSearchParams(location.search);
  const kHookNames = ['clock', 'keys', 'shot', 'refresh', 'picture', 'program'];
  function hookNamesProblem() {
    const seen = new Set();
    for (const name of params.keys()) {
      if (!kHookNames.includes(name)) {
        return 'unknown hook ' + name + '= (the hooks are ' + kHookNames.map((h) => h + '=').join(', ') + ')';
      }
      if (seen.has(name)) return name + '= is given twice';
      seen.add(name);
    }
    return '';
  }
  const kRefreshKey = 'stars-refresh';
  function rememberedRefresh() {
    try {
      return localStorage.getItem(kRefreshKey) === 'host' ? 'host' : 'vga';
    } catch (e) {
      return 'vga';  // no storage here: the default
    }
  }
  const hooks = {
    problem: hookNamesProblem(),
    step: params.get('clock') === 'step',
    badClock: params.has('clock') && !['step', 'real'].includes(params.get('clock')),
    keys: params.get('keys') || '',
    shots: params.get('shot') || '',
    refresh: params.get('refresh') || rememberedRefresh(),
    picture: params.get('picture'),
    program: params.get('program'),
  };

  // The program a run starts with: program='s, if the site has it (a bad
  // hook is reported once the run is set up), else the site's first.
  function topProgram() {
    return kFirstPrograms.includes(hooks.program) ? hooks.program : kFirstPrograms[0];
  }

  // picture=: a relative path to a file in the page's folder or below it,
  // nothing else (no scheme, no host, no path from the root, no way up).
  function hookPictureUrl() {
    const name = hooks.picture;
    if (!name || /^[a-z][a-z0-9+.-]*:/i.test(name) || /^[/\\]/.test(name)) return null;
    const url = new URL(name, location.href);
    const folderUrl = new URL('.', location.href);
    if (url.origin !== location.origin || !url.pathname.startsWith(folderUrl.pathname)) return null;
    return url.pathname.length > folderUrl.pathname.length ? url : null;
  }

  // The page's DOS folder: file name to its bytes. The programs are modules,
  // looked up by name as the hosted PC does ("picdraw.exe" runs picdraw).
  const folder = new Map();
  function programFor(path) {
    const name = path.replace(/\\/g, '/');
    if (kPrograms.includes(name)) return name;
    if (/\.exe$/i.test(name) && kPrograms.includes(name.slice(0, -4))) return name.slice(0, -4);
    return null;
  }

  // Each program's wasm is fetched and compiled once; every run instantiates
  // it afresh, so that a program always starts from its own initial state.
  // Compiling and instantiating at once, on this thread, where the browser
  // allows it (the modules are small) keeps a run's start in one piece.
  const compiled = {};
  function compile(name) {
    if (!compiled[name]) {
      compiled[name] = fetch(name + '.wasm')
        .then((response) => {
          if (!response.ok) throw new Error(name + '.wasm: ' + response.status);
          return response.arrayBuffer();
        })
        .then((bytes) => {
          try {
            return new WebAssembly.Module(bytes);
          } catch (e) {
            return WebAssembly.compile(bytes);
          }
        });
    }
    return compiled[name];
  }

  class ProgramEnd {
    constructor(code) {
      this.code = code;
    }
  }

  // One program's module: its wasm instance, the page's side of its imports
  // (pc, the host of host.h), and its waits. A wait unwinds the module's
  // stack (Asyncify) into its async buffer and returns to the page; waking
  // rewinds it and calls the import again, which then returns the value.
  const kUnwinding = 1;
  const kRewinding = 2;
  const kDivideErrorCode = 255;  // what the run-time divide-error handler ends with

  // A division by zero traps the module: the processor's divide error.
  function isDivideError(error) {
    return error instanceof WebAssembly.RuntimeError && /divi/i.test(error.message);
  }
  class Module {
    constructor(wasm, pc) {
      const sleeps = (start) => (...args) => this.suspend(start, args);
      const env = {
        web_host_now: () => pc.nowNs(),
        web_host_sleep: sleeps((wake, until) => pc.sleepUntil(until, wake)),
        web_host_wait_key: sleeps((wake, until) => pc.waitForKey(until, wake)),
        web_host_yield: sleeps((wake) => pc.yieldTurn(wake)),
        web_host_exec: sleeps((wake, path, tail, length) =>
          pc.exec(this.string(path), this.heap.slice(tail, tail + length), wake)),
        web_host_terminate: (code) => {
          throw new ProgramEnd(code);
        },
        web_host_open: (name) => pc.open(this.string(name)),
        web_host_file_size: (file) => pc.fileSize(file),
        web_host_file_read: (file, position, buffer, count) =>
          pc.read(file, position, this.heap.subarray(buffer, buffer + count)),
        web_host_close: (file) => pc.close(file),
        web_host_output: (character) => pc.output(character),
        web_host_shot: (retrace, rgb, width, height) =>
          pc.shot(retrace, this.heap.slice(rgb, rgb + width * height * 3), width, height),
      };
      const wasi = {
        proc_exit: (code) => {
          throw new Error('the program aborted (' + code + ')');
        },
      };
      this.exports = new WebAssembly.Instance(wasm, {env, wasi_snapshot_preview1: wasi}).exports;
      this.heap = new Uint8Array(this.exports.memory.buffer);  // the memory never grows
      this.exports._initialize();
      this.async = this.exports.web_async_buffer();
      this.wakeValue = 0;
      this.resume = null;
    }

    string(at) {
      const end = this.heap.indexOf(0, at);
      return new TextDecoder().decode(this.heap.subarray(at, end));
    }

    // The timer's clock, timer 2's divisor, seconds, level.
    bell() {
      return Array.from(new Float64Array(this.exports.memory.buffer, this.exports.web_bell(), 4));
    }

    // An import that waits: on the first call it hands start a wake function
    // and unwinds the module; on the call again while rewinding it returns
    // what wake was given. A wake that comes at once needs no unwinding.
    suspend(start, args) {
      const e = this.exports;
      if (e.asyncify_get_state() === kRewinding) {
        e.asyncify_stop_rewind();
        return this.wakeValue;
      }
      let unwound = false;
      let early = null;
      start((value) => {
        const result = value === undefined ? 0 : value;
        if (!unwound) {
          early = {result};
          return;
        }
        this.wakeValue = result;
        e.asyncify_start_rewind(this.async);
        this.resume();
      }, ...args);
      if (early) return early.result;
      const view = new Int32Array(e.memory.buffer, this.async, 2);
      view[0] = this.async + 8;
      view[1] = this.async + e.web_async_buffer_size();
      e.asyncify_start_unwind(this.async);
      unwound = true;
      return 0;
    }

    // Runs an export that may wait; resolves with the return code when the
    // program ends (or 0 when the export returns).
    run(name) {
      return new Promise((resolve, reject) => {
        this.resume = () => {
          try {
            this.exports[name]();
          } catch (error) {
            if (error instanceof ProgramEnd) {
              resolve(error.code);
            } else if (isDivideError(error) && this.exports.web_divide_handler()) {
              console.error('divide error');  // the run-time handler's words
              resolve(kDivideErrorCode);
            } else {
              reject(error);
            }
            return;
          }
          if (this.exports.asyncify_get_state() === kUnwinding) {
            this.exports.asyncify_stop_unwind();  // waiting: its wake resumes it
          } else {
            resolve(0);
          }
        };
        this.resume();
      });
    }
  }

  // The machine's time: page time since the run began, standing still while
  // the page is hidden, so that it resumes where it stopped with no burst.
  const clock = {
    originMs: 0,
    pausedAtMs: -1,
    start() {
      this.originMs = performance.now();
      this.pausedAtMs = document.hidden ? this.originMs : -1;
    },
    nowMs() {
      return (this.pausedAtMs >= 0 ? this.pausedAtMs : performance.now()) - this.originMs;
    },
    get paused() {
      return this.pausedAtMs >= 0;
    },
    pause() {
      if (!this.paused) this.pausedAtMs = performance.now();
    },
    resume() {
      if (!this.paused) return;
      this.originMs += performance.now() - this.pausedAtMs;
      this.pausedAtMs = -1;
    },
  };

  // At refresh=host each animation frame is one retrace: the PC's time is
  // the start of the retrace of the latest animation frame plus the page
  // time since it, held just short of the next retrace, which only the next
  // animation frame begins. So the PC keeps to the display, frame for frame,
  // whatever its rate; its retrace period is the display's rate as measured
  // before the run (rounded to whole Hz), which only places the end of the
  // retrace bit within a frame. A hidden page has no animation frames, and
  // the PC waits at the end of its frame. An animation frame that comes
  // before the program has finished the frame of its retrace (a busy
  // machine) begins no new retrace: the PC waits for the display rather
  // than lose a frame, and the display shows the last one again.
  const frameClock = {
    on: false,
    ns: 0n,  // the period, ns / per nanoseconds, as the machine has it
    per: 1n,
    periodNs: 0,
    retrace: 0,
    atMs: 0,
    start(hz) {
      const ns = 1000000000n;
      const rate = BigInt(hz);
      const gcd = (a, b) => (b === 0n ? a : gcd(b, a % b));
      const g = gcd(ns, rate);
      this.ns = ns / g;
      this.per = rate / g;
      this.periodNs = 1e9 / hz;
      this.retrace = 0;
      this.atMs = performance.now();
      this.on = true;
    },
    startOf(retrace) {
      return Number((BigInt(retrace) * this.ns) / this.per);
    },
    nowNs() {
      const begun = this.startOf(this.retrace);
      const next = this.startOf(this.retrace + 1);
      return Math.min(begun + (performance.now() - this.atMs) * 1e6, next - 1);
    },
    // The next retrace begins; the page time it began at.
    advance() {
      this.retrace++;
      this.atMs = performance.now();
    },
    // Whether machine time t can come before the next animation frame.
    reachable(untilNs) {
      return untilNs < this.startOf(this.retrace + 1);
    },
  };

  // The display's rate: animation frames a second, the median of a few.
  function animationRate() {
    return new Promise((resolve) => {
      const times = [];
      const step = (t) => {
        times.push(t);
        if (times.length < 9) {
          requestAnimationFrame(step);
          return;
        }
        const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
        const hz = Math.round(1000 / gaps[gaps.length >> 1]);
        resolve(Math.min(1000, Math.max(10, hz)));
      };
      requestAnimationFrame(step);
    });
  }

  // A turn for the browser without a timer's clamping: the step clock's waits.
  const turns = [];
  const turnChannel = new MessageChannel();
  turnChannel.port1.onmessage = () => turns.shift()();
  function nextTurn(callback) {
    turns.push(callback);
    turnChannel.port2.postMessage(0);
  }

  // The bell: the PC's beep, the window's samples (pc/speaker.h, from
  // web_bell). A bell while it sounds adds nothing.
  let audio = null;
  let bellEnds = 0;  // when the beep under way ends (audio time)
  function ringBell(m) {
    try {
      audio = audio || new AudioContext();
      if (audio.currentTime < bellEnds) return;
      const [timerHz, divisor, seconds, level] = m.bell();
      const rate = audio.sampleRate;
      const beep = audio.createBuffer(1, Math.floor(rate * seconds), rate);
      const samples = beep.getChannelData(0);
      for (let n = 0; n < samples.length; n++) {
        samples[n] = Math.floor((2 * timerHz * n) / (divisor * rate)) % 2 ? -level : level;
      }
      const source = audio.createBufferSource();
      source.buffer = beep;
      source.connect(audio.destination);
      source.start();
      bellEnds = audio.currentTime + beep.duration;
    } catch (e) {
      // No sound here: the bell stays silent, as on a PC without a speaker.
    }
  }

  // One run of the PC: its programs (the first one at the bottom, the one
  // running now on top), its one pending wait, and its end.
  class Run {
    constructor() {
      this.stack = [];
      this.dead = false;
      this.wait = null;  // {untilNs, forKey, wake}
      this.timer = 0;
      this.last = null;  // the module whose screen to show when none runs
      this.firstFrameShown = false;
      this.late = 0;  // animation frames at refresh=host that found this frame unfinished
      // Rejected when any module of the run fails (a trap, a module that
      // cannot be had): a parent waiting in EXEC would never be woken.
      this.failure = new Promise((resolve, reject) => {
        this.fail = reject;
      });
      this.failure.catch(() => {});
    }

    foreground() {
      return this.stack.length ? this.stack[this.stack.length - 1] : this.last;
    }

    async load(name) {
      const wasm = await compile(name);
      const program = {name, files: new Map(), nextFile: 1, line: ''};
      program.pc = this.hostFor(program);
      program.module = new Module(wasm, program.pc);
      return program;
    }

    // The page's side of the module's imports (host.h).
    hostFor(program) {
      const run = this;
      return {
        nowNs: () => machineNowNs(),
        sleepUntil(untilNs, wake) {
          run.waitUntil(untilNs, false, wake);
        },
        waitForKey(untilNs, wake) {
          run.waitUntil(untilNs, true, wake);
        },
        yieldTurn(wake) {
          nextTurn(() => run.dead || wake());
        },
        exec(path, tail, wake) {
          run.exec(program, path, tail).then((code) => run.dead || wake(code), run.fail);
        },
        open(name) {
          const bytes = folder.get(name.replace(/\\/g, '/'));
          if (!bytes) return -1;
          const file = program.nextFile++;
          program.files.set(file, bytes);
          return file;
        },
        fileSize: (file) => program.files.get(file).length,
        read(file, position, into) {
          const bytes = program.files.get(file);
          const part = bytes.subarray(Math.min(position, bytes.length), position + into.length);
          into.set(part);
          return part.length;
        },
        close(file) {
          program.files.delete(file);
        },
        output(character) {
          if (character === 7) {
            ringBell(program.module);
          } else if (character === 10) {
            console.log(program.name + ': ' + program.line);
            program.line = '';
          } else if (character !== 13) {
            program.line += String.fromCharCode(character);
          }
        },
        shot(retrace, rgb, width, height) {
          addShot(retrace, rgb, width, height);
        },
      };
    }

    // The program waits until machine time untilNs (negative: no bound),
    // or for a key when forKey. Nothing runs meanwhile but the page.
    waitUntil(untilNs, forKey, wake) {
      this.wait = {untilNs, forKey, wake};
      this.schedule();
    }

    schedule() {
      clearTimeout(this.timer);
      this.timer = 0;
      const wait = this.wait;
      if (!wait || this.dead || wait.untilNs < 0 || clock.paused) return;
      // A retrace still to come at refresh=host: the animation frame wakes it.
      if (frameClock.on && !frameClock.reachable(wait.untilNs)) return;
      const ms = (wait.untilNs - machineNowNs()) / 1e6;
      if (ms <= 0) {
        this.wakeUp();
      } else if (frameClock.on && ms < 1) {
        // Within an animation frame (the end of the retrace bit): a timer
        // would come a millisecond or more late; a turn comes at once.
        nextTurn(() => this.schedule());
      } else {
        this.timer = setTimeout(() => this.schedule(), ms);
      }
    }

    wakeUp() {
      const wait = this.wait;
      if (!wait || this.dead) return;
      this.wait = null;
      wait.wake();
    }

    keyTyped() {
      if (this.wait && this.wait.forKey) this.wakeUp();
    }

    stop() {
      this.dead = true;
      clearTimeout(this.timer);
    }

    // Runs a program to its end; resolves with its return code.
    async main(program, tail) {
      const m = program.module;
      const buffer = m.exports.web_buffer();
      m.heap.set(tail, buffer);
      m.exports.web_set_tail(tail.length);
      this.stack.push(program);
      try {
        return await m.run('web_main');
      } finally {
        this.stack.pop();
        this.last = program;
      }
    }

    // EXEC: the child module gets the parent's machine, runs to its end and
    // gives the machine back. Resolves with the return code, or -1 when no
    // such program exists.
    async exec(parent, path, tail) {
      const name = programFor(path);
      if (!name) return -1;
      const child = await this.load(name);
      if (this.dead) return new Promise(() => {});
      moveMachine(parent.module, child.module);
      const code = await this.main(child, tail);
      moveMachine(child.module, parent.module);
      if (name === kLoaderProgram && code === kLoaderFailed) {
        message.textContent = 'That file is not a picture this loader can show.';
      }
      return code;
    }
  }

  function moveMachine(from, to) {
    const size = from.exports.web_machine_size();
    if (to.exports.web_machine_size() !== size) throw new Error('the programs were built for different PCs');
    const source = from.exports.web_machine();
    to.heap.set(from.heap.subarray(source, source + size), to.exports.web_machine());
  }

  let current = null;
  let notice = '';  // what the next run's start says (a picture= that failed, no sky found)

  function machineNowNs() {
    return frameClock.on ? frameClock.nowNs() : clock.nowMs() * 1e6;
  }

  // The run failed: the reason beside the screen, its last screen kept.
  function showError(error) {
    const why = String(error && error.message ? error.message : error);
    message.textContent = 'The PC stopped: ' + why;
    document.body.dataset.error = why;
    document.body.dataset.state = 'failed';
    again.hidden = false;
    console.error(error);
  }

  // What a run's end gives <body> beside its exit code; a new run starts
  // without the last one's.
  const kEndFigures = ['frames', 'frameSeconds', 'presented', 'neverShown', 'shownAgain', 'missed', 'repeats', 'late'];

  async function startRun() {
    if (current) current.stop();
    const run = new Run();
    current = run;
    again.hidden = true;
    message.textContent = notice;
    notice = '';
    textScreen.textContent = '';
    delete document.body.dataset.exitCode;
    delete document.body.dataset.error;
    for (const name of kEndFigures) delete document.body.dataset[name];
    document.body.dataset.state = 'starting';
    try {
      const top = await run.load(topProgram());
      await Promise.all(starsSite.CHILD.map(compile));  // so that EXEC does not wait for the network
      if (run.dead) return;
      const m = top.module;
      frameClock.on = false;
      const host = hooks.refresh === 'host' && !hooks.step;
      const hz = host ? await animationRate() : 0;
      if (run.dead) return;
      clock.start();  // the machine's time 0 is taken when it is set up
      if (host) frameClock.start(hz);
      // The step clock does not follow the display: host is vga there.
      const problem = configure(m, host ? String(hz) : hooks.refresh === 'host' ? 'vga' : hooks.refresh);
      if (problem) {
        message.textContent = problem;
        document.body.dataset.exitCode = '2';  // as pcrun ends on bad options
        document.body.dataset.state = 'ended';
        return;
      }
      startAnimating();
      const code = await Promise.race([run.main(top, new Uint8Array(0)), run.failure]);
      if (run.dead) return;
      run.stop();
      endOfRun(m, code);
    } catch (error) {
      run.stop();
      showError(error);
    }
  }

  // Hands the test hooks to the machine; returns a complaint, or ''.
  function configure(m, refresh) {
    if (hooks.problem) return hooks.problem;
    if (hooks.badClock) return 'clock= takes "step" or "real"';
    if (hooks.program !== null && !kFirstPrograms.includes(hooks.program)) {
      return 'program= takes a program of this site (' + kFirstPrograms.join(', ') + '), not ' + hooks.program;
    }
    if (hooks.picture !== null && !hookPictureUrl()) return 'picture= takes a file beside the page, not ' + hooks.picture;
    const text = new TextEncoder().encode(hooks.keys + '\0' + hooks.shots + '\0' + refresh + '\0');
    const buffer = m.exports.web_buffer();
    if (text.length > m.exports.web_buffer_size()) return 'the keys= and shot= hooks are too long';
    m.heap.set(text, buffer);
    const error = m.exports.web_configure(hooks.step ? 1 : 0);
    return error ? m.string(error) : '';
  }

  function endOfRun(m, code) {
    m.exports.web_end_run();
    drawFrame(true);
    textScreen.textContent = m.string(m.exports.web_text());
    const body = document.body.dataset;
    body.frames = String(m.exports.web_frames());
    body.frameSeconds = String(m.exports.web_frame_span_ns() / 1e9);
    body.presented = String(m.exports.web_display_figure(0));
    body.neverShown = String(m.exports.web_display_figure(1));
    body.shownAgain = String(m.exports.web_display_figure(2));
    body.missed = String(m.exports.web_display_figure(3));
    body.repeats = String(m.exports.web_display_figure(4));
    body.late = String(current ? current.late : 0);
    body.exitCode = String(code);
    body.state = 'ended';
    again.hidden = false;
  }

  // --- The screen --------------------------------------------------------------

  const source = document.createElement('canvas');  // the PC's pixels, 1:1
  const sourceContext = source.getContext('2d');
  const screenContext = screen.getContext('2d', {alpha: false});
  let shownProgram = null;
  let pictureWidth = 0;
  let pictureHeight = 0;

  // The largest 4:3 rectangle the stage holds; the canvas gets the largest
  // integer multiple of the picture that fits it, and CSS scales the rest.
  // Only when the window or the picture's size changes, never per frame.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const width = stage.clientWidth;
    const height = stage.clientHeight;
    const cssWidth = Math.max(1, Math.floor(Math.min(width, (height * 4) / 3)));
    const cssHeight = Math.max(1, Math.floor((cssWidth * 3) / 4));
    screen.style.width = cssWidth + 'px';
    screen.style.height = cssHeight + 'px';
    if (!pictureWidth) return;
    const across = Math.max(1, Math.floor((cssWidth * ratio) / pictureWidth));
    const down = Math.max(1, Math.floor((cssHeight * ratio) / pictureHeight));
    if (screen.width !== pictureWidth * across || screen.height !== pictureHeight * down) {
      screen.width = pictureWidth * across;
      screen.height = pictureHeight * down;
      drawFrame(true);  // a canvas of a new size starts blank
    }
  }

  // The picture onto the screen: straight in when the canvas is the
  // picture's size, else through source, upscaled with nearest neighbour.
  function present(pixels) {
    if (screen.width === pixels.width && screen.height === pixels.height) {
      screenContext.putImageData(pixels, 0, 0);
      return;
    }
    if (source.width !== pixels.width || source.height !== pixels.height) {
      source.width = pixels.width;
      source.height = pixels.height;
    }
    sourceContext.putImageData(pixels, 0, 0);
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(source, 0, 0, screen.width, screen.height);
  }

  // The foreground program's latest finished frame as the picture a shot
  // of it is, if it is new (or when forced); null when there is none.
  function framePicture(force) {
    const run = current;
    const program = run && run.foreground();
    if (!program) return null;
    const m = program.module;
    const changed = program !== shownProgram;
    shownProgram = program;
    const at = m.exports.web_frame(run.dead ? -1 : machineNowNs(), force || changed ? 1 : 0);
    if (!at) return null;
    const header = new Uint32Array(m.heap.buffer, at, 3);
    const width = header[0];
    const height = header[1];
    const pixels = new ImageData(new Uint8ClampedArray(m.heap.buffer, at + 12, width * height * 4), width, height);
    return {pixels, graphics: header[2] !== 0};
  }

  // Shows the foreground program's latest finished frame, if it is new;
  // returns it (its pixels valid until the next frame is asked for).
  function drawFrame(force) {
    const run = current;
    const picture = framePicture(force);
    if (!picture) return null;
    const {pixels, graphics} = picture;
    const width = pixels.width;
    const height = pixels.height;
    if (width !== pictureWidth || height !== pictureHeight) {
      pictureWidth = width;
      pictureHeight = height;
      layout();
    }
    present(pixels);
    if (graphics && !run.firstFrameShown && !run.dead) {
      run.firstFrameShown = true;
      document.body.dataset.state = 'running';
      if (!document.body.dataset.firstFrameMs) document.body.dataset.firstFrameMs = performance.now().toFixed(1);
    }
    return picture;
  }

  // Frames are drawn at the display's rate while a program runs; an ended
  // run's last screen stays as it was drawn, and the page rests.
  let animating = false;
  function animate() {
    if (!current || current.dead) {
      animating = false;
      return;
    }
    drawFrame(false);
    const program = current.foreground();
    if (program) program.module.exports.web_presented(machineNowNs());
    if (frameClock.on) {
      // The frame just shown was the last retrace's: the next one begins,
      // once the program waits for it (or for nothing but a key).
      const wait = current.wait;
      if (wait && (wait.forKey || wait.untilNs < 0 || !frameClock.reachable(wait.untilNs))) {
        frameClock.advance();
        current.schedule();
      } else {
        current.late++;
      }
    }
    requestAnimationFrame(animate);
  }
  function startAnimating() {
    if (!animating) requestAnimationFrame(animate);
    animating = true;
  }

  function addShot(retrace, rgb, width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    const image = context.createImageData(width, height);
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
      image.data[j] = rgb[i];
      image.data[j + 1] = rgb[i + 1];
      image.data[j + 2] = rgb[i + 2];
      image.data[j + 3] = 255;
    }
    context.putImageData(image, 0, 0);
    const img = document.createElement('img');
    img.className = 'shot';
    img.dataset.retrace = String(retrace);
    img.alt = 'the screen after retrace ' + retrace;
    img.src = canvas.toDataURL('image/png');
    shots.appendChild(img);
  }

  // --- Keys, taps, the buttons, pictures --------------------------------------

  let keyboardSeen = false;

  // A key by its physical position, through the machine's keystroke table.
  function typeKey(code, modifiers) {
    const program = current && !current.dead && current.foreground();
    if (!program) return false;
    const m = program.module;
    const bytes = new TextEncoder().encode(code + '\0');
    if (bytes.length > m.exports.web_buffer_size()) return false;
    m.heap.set(bytes, m.exports.web_buffer());
    const typed = m.exports.web_key(modifiers) !== 0;
    if (typed) current.keyTyped();
    return typed;
  }

  window.addEventListener('keydown', (event) => {
    keyboardSeen = true;
    if (event.code === 'F11') return;  // the browser's full screen
    const modifiers =
      (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
    // Ctrl+Pause arrives as Pause (or as the key "Cancel"): the PC's Ctrl-Break.
    const code = event.ctrlKey && (event.code === 'Pause' || event.key === 'Cancel') ? 'Pause' : event.code;
    if (typeKey(code, modifiers)) event.preventDefault();
  });

  // Without a keyboard, a tap on the screen is a key (Space); while the sky
  // is mended, it mends the sky instead.
  stage.addEventListener('pointerdown', (event) => {
    if (mending) {
      event.preventDefault();
      mendAt(event);
      return;
    }
    if (event.pointerType === 'mouse' && keyboardSeen) return;
    typeKey('Space', 0);
  });

  document.getElementById('full').addEventListener('click', () => {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => {});
    }
  });

  again.addEventListener('click', () => startRun());

  // The program chooser: the site's programs that run by themselves; the
  // choice goes into the address as program=, so that a reload keeps it.
  for (const name of kFirstPrograms) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name;
    programChoice.appendChild(option);
  }
  programChoice.value = topProgram();
  programChoice.parentElement.hidden = kFirstPrograms.length < 2;
  programChoice.addEventListener('change', () => {
    hooks.program = programChoice.value;
    const url = new URL(location.href);
    url.searchParams.set('program', hooks.program);
    history.replaceState(null, '', url);
    startRun();
  });

  // The refresh: the VGA's exact speed, or the display's rate with no frame dropped.
  if (['vga', 'host'].includes(hooks.refresh)) refreshChoice.value = hooks.refresh;
  refreshChoice.addEventListener('change', () => {
    hooks.refresh = refreshChoice.value;
    try {
      localStorage.setItem(kRefreshKey, hooks.refresh);
    } catch (e) {
      // Not remembered: this visit only.
    }
    startRun();
  });
  // A picture for the loader: an ILBM as it is (the loader judges it), any
  // other kind the browser decodes converted by png2ilbm's rules (picture.js,
  // fetched only then). Throws with a line for the visitor.
  const kMaxFileBytes = 128 << 20;  // read whole: a 48-megapixel photo is far less
  async function readPicture(bytes, name) {
    if (String.fromCharCode(...bytes.subarray(0, 4)) === 'FORM') return {file: bytes};
    const {convertPicture} = await import('./picture.js');
    return convertPicture(bytes, name);
  }

  // The converted picture whose sky a tap can mend, and whether taps do.
  let picture = null;
  let mending = false;
  function setMending(on) {
    mending = on;
    mend.setAttribute('aria-pressed', String(on));
    document.body.classList.toggle('mending', on);
    command.textContent = on ? picture.command() : '';
  }
  mend.addEventListener('click', () => setMending(!mending));

  // The screen pixel under the tap (mode 13h's 320 x 200) turns the region
  // there into sky, or back; the demo starts again on the new colour 0.
  function mendAt(event) {
    const box = screen.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * 320) / box.width);
    const y = Math.floor(((event.clientY - box.top) * 200) / box.height);
    try {
      if (!picture.mend(x, y)) return;  // a band: no picture there
    } catch (error) {
      message.textContent = error.message;
      return;
    }
    folder.set(kPictureName, picture.file);
    command.textContent = picture.command();
    startRun();
  }

  let savedName = 'picture.iff';
  function usePicture(made, name) {
    folder.set(kPictureName, made.file);
    savedName = (name.replace(/\.[^.]*$/, '') || 'picture') + '.iff';
    save.hidden = false;
    picture = made.sky ? made : null;
    mend.hidden = !picture;
    setMending(false);
    if (made.sky === 2) notice = 'No sky found: with Mend sky, a tap on the sky makes it.';
  }

  async function takePicture(file) {
    if (!file) return;
    try {
      if (file.size > kMaxFileBytes) throw new Error('That file is over ' + (kMaxFileBytes >> 20) + ' MB.');
      usePicture(await readPicture(new Uint8Array(await file.arrayBuffer()), file.name), file.name);
    } catch (error) {
      message.textContent = error.message;  // the picture shown stays
      return;
    }
    startRun();
  }
  // The screen as it is shown now (drawn again, so that the canvas shows
  // what is saved), at its own size (320 x 200 in mode 13h): the picture a
  // shot of it is, as a PNG named by the date and time.
  function twoDigits(n) {
    return String(n).padStart(2, '0');
  }
  keep.addEventListener('click', () => {
    const picture = drawFrame(true);
    if (!picture) return;
    const canvas = document.createElement('canvas');
    canvas.width = picture.pixels.width;
    canvas.height = picture.pixels.height;
    canvas.getContext('2d').putImageData(picture.pixels, 0, 0);
    const t = new Date();
    const name = 'stars-' + t.getFullYear() + '-' + [t.getMonth() + 1, t.getDate(), t.getHours(), t.getMinutes(), t.getSeconds()].map(twoDigits).join('-') + '.png';
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 0);
    }, 'image/png');
  });

  // The file the loader reads, for stars on Linux or DOS (as frond.pak).
  save.addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([folder.get(kPictureName)], {type: 'image/x-ilbm'}));
    link.download = savedName;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  });
  chooser.addEventListener('change', () => takePicture(chooser.files[0]));
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    takePicture(event.dataTransfer.files[0]);
  });

  document.addEventListener('visibilitychange', () => {
    if (hooks.step) return;  // the step clock does not follow page time
    if (document.hidden) {
      clock.pause();
    } else {
      clock.resume();
    }
    if (current) current.schedule();
  });
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  layout();

  // --- Start -------------------------------------------------------------------

  // The program to run, the programs it may run, and the DOS folder's files
  // come over the network together; another program when it is chosen.
  [topProgram()].concat(starsSite.CHILD).forEach((name) => compile(name).catch(() => {}));
  Promise.all(
    kSiteFiles.map((name) =>
      fetch(name).then((response) => {
        if (!response.ok) throw new Error(name + ': ' + response.status);
        return response.arrayBuffer();
      }),
    ),
  )
    .then(async (files) => {
      files.forEach((bytes, i) => folder.set(kSiteFiles[i], new Uint8Array(bytes)));
      const url = !hooks.problem && hooks.picture !== null && hookPictureUrl();
      if (url) {
        try {
          const response = await fetch(url);
          if (!response.ok) throw new Error('picture=' + hooks.picture + ': ' + response.status);
          const name = url.pathname.replace(/^.*\//, '');
          usePicture(await readPicture(new Uint8Array(await response.arrayBuffer()), name), name);
        } catch (error) {
          notice = error.message;
        }
      }
      startRun();
    })
    .catch(showError);
})();
