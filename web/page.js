// The page's side of the player's machine: the canvas shows each picture, Web Audio plays
// each piece of the voice's tape, keys go to the player, each at the time the player's clock
// gave it. What was shown and heard is reported on #report for tests and benchmarks.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $("vga"), screen = $("screen"), text = $("text"), note = $("note"), report = $("report");
  const picture2d = canvas.getContext("2d", { willReadFrequently: true });
  const params = new URLSearchParams(location.hash.slice(1));
  const Pixels = 320 * 200 * 4;

  // Code page 437's upper half, as the DOS screen shows it.
  const Cp437 =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";
  const dosText = (bytes) => Array.from(bytes, (b) => (b < 128 ? String.fromCharCode(b) : Cp437[b - 128])).join("");

  // 32-bit FNV-1a, over RGB (every fourth byte, the alpha, left out) or over every byte.
  const fnv = (bytes, rgb, hash = 0x811c9dc5) => {
    for (let i = 0; i < bytes.length; i++) {
      if (rgb && (i & 3) === 3) continue;
      hash = Math.imul(hash ^ bytes[i], 0x01000193) >>> 0;
    }
    return hash;
  };
  const hex = (n) => n.toString(16).padStart(8, "0");

  // The glue's module factory and the wasm's module, unpacked and compiled while the page was
  // read (early.js); a player instantiated ahead, so that a run starts at once.
  const { parts } = window.clipshowEarly;
  const instantiate = async () => {
    const [factory, module] = await Promise.all([parts.factory, parts.module]);
    return factory({ noInitialRun: true, print: () => {}, printErr: () => {},
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
        return {};
      } });
  };
  let spare = instantiate();
  const nextPlayer = () => { const next = spare || instantiate(); spare = null; return next; };

  const say = (message) => { note.textContent = message; };

  // Sound: one context for the page, made once the browser's audio service is up (early.js),
  // so that making it does not hold the page; the presentation does not wait for it, its
  // sound joins the presentation's clock when the context runs. Where the browser wants a
  // gesture before sound, the presentation starts with one.
  const { sound } = window.clipshowEarly;
  let audio = null;
  const makeAudio = () => {
    if (!audio) try { audio = new AudioContext(); } catch (e) { audio = null; }
    return audio;
  };
  // A click or a key, the page's own: the player does not see it.
  const gesture = () => new Promise((go) => {
    const once = (e) => {
      e.stopPropagation();
      removeEventListener("keydown", once, true);
      removeEventListener("pointerdown", once, true);
      go();
    };
    addEventListener("keydown", once, true);
    addEventListener("pointerdown", once, true);
  });
  // true once the page has asked for a gesture and had one.
  const audioReady = async () => {
    if (audio ? audio.state !== "suspended" : !sound.refused) return false;
    say("Haga clic o pulse una tecla para empezar: el navegador lo pide para el sonido");
    await gesture();
    say("");
    if (makeAudio()) await audio.resume();
    return true;
  };
  // The presentation's clock may start this much before its player does, at the page's start
  // at the earliest: the first frame comes nearer its time counted from the page's start, and
  // the player, which runs ahead of the page's clock, still keeps most of its lead.
  const HeadStartMs = 8;
  // Sound that reaches Web Audio after its time is played whole, late by the least amount, and
  // all that follows as late; so late that this would not do, it starts where it stands now.
  const MostLateSoundS = 0.15;
  // Room for Web Audio to start what it is given.
  const SoundSlackS = 0.004;
  // A late sound comes back to its own time in the tape's silence: samples of exactly 128 in
  // a run at least this long, a pause between sounds (no waveform holds its mid-level that
  // long), not a quiet stretch of one. The run's first samples are kept, its rest shortened
  // by the lag; every other sample is played, in order and unbroken.
  const SilenceS = 0.01;

  const fullScreen = () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (screen.requestFullscreen) screen.requestFullscreen().catch(() => {});
  };
  canvas.addEventListener("dblclick", fullScreen);
  text.addEventListener("dblclick", fullScreen);

  // Keys as a PC keyboard gives them: the names the player's keyboard knows, the rest as
  // extended keys by their scan codes; Alt+Enter is the full screen's, as in DOSBox.
  const Named = { Escape: "esc", " ": "space", Enter: "enter", Tab: "tab", Backspace: "backspace" };
  const Scans = { ArrowUp: 0x48, ArrowDown: 0x50, ArrowLeft: 0x4b, ArrowRight: 0x4d, Home: 0x47, End: 0x4f,
    PageUp: 0x49, PageDown: 0x51, Insert: 0x52, Delete: 0x53 };
  for (let f = 1; f <= 10; f++) Scans["F" + f] = 0x3a + f;
  const Modifiers = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "NumLock"]);

  let run = null; // the run playing now
  addEventListener("keydown", (e) => {
    if (e.altKey && e.key === "Enter") { fullScreen(); e.preventDefault(); return; }
    if (!run || run.over || Modifiers.has(e.key) || e.ctrlKey || e.metaKey) return;
    const lower = e.key.length === 1 ? e.key.toLowerCase() : "";
    const name = Named[e.key] || (/^[a-z0-9]$/.test(lower) ? lower : "");
    run.module.ccall("clipshowKey", null, ["string", "number", "number"],
      [name, e.key !== lower && lower !== "" ? 1 : 0, Scans[e.key] || 0]);
    e.preventDefault();
  });

  const play = async (bytes, fromPageStart) => {
    const module = await nextPlayer();
    const asked = await audioReady();
    text.hidden = true;
    say("");
    const r = { queue: [], timer: 0, frames: [], pending: [], pendingCount: 0, tapeAt: 0, rate: 0,
      soundHash: 0x811c9dc5, heardHash: 0x811c9dc5, heard: 0, skipped: 0, lag: 0, joined: false, joinedMs: -1,
      startLag: 0, reclaimed: 0, quiet: 0,
      t0: 0, audioBase: 0, over: false, module: null, firstFrameMs: -1, firstFrameAt: -1, latest: 0 };
    const done = new Promise((resolve) => { r.resolve = resolve; });
    const due = () => performance.now() - r.t0;
    // Shows what is due, the superseded retraces left out, every frame drawn and hashed.
    const pump = () => {
      clearTimeout(r.timer);
      const now = due();
      while (r.queue.length && r.queue[0].at <= now) {
        const item = r.queue.shift();
        if (item.end) { finish(item); continue; }
        if (!item.frame && r.queue.length && r.queue[0].at <= now && !r.queue[0].end) continue;
        picture2d.putImageData(item.picture, 0, 0);
        if (item.frame) {
          // Its time as drawn, before the canvas is read back for the frame's hash.
          const shownMs = performance.now();
          r.latest = Math.max(r.latest, shownMs - r.t0 - item.at);
          if (!r.frames.length) { r.firstFrameMs = shownMs; r.firstFrameAt = item.at; }
          r.frames.push(hex(fnv(picture2d.getImageData(0, 0, 320, 200).data, true)));
          report.dataset.frameCount = String(r.frames.length);
        }
      }
      if (r.queue.length) r.timer = setTimeout(pump, Math.max(0, r.queue[0].at - due()));
    };
    const finish = (item) => {
      r.over = true;
      const navigation = performance.getEntriesByType("navigation")[0] || { loadEventStart: -1, responseEnd: -1 };
      const output = dosText(item.output);
      text.textContent = output;
      text.hidden = output === "";
      say("Fin de la presentación");
      Object.assign(report.dataset, {
        state: "ended", exit: String(item.code), output, frames: r.frames.join(" "),
        samples: String(r.tapeAt + r.pendingCount), sampleHash: hex(r.soundHash), rate: String(r.rate),
        firstFrameMs: r.firstFrameMs.toFixed(1), firstFrameAt: r.firstFrameAt.toFixed(1), endAt: item.at.toFixed(1),
        startMs: r.t0.toFixed(1), latestFrameMs: r.latest.toFixed(1), pageStartMs: window.clipshowEarly.pageStart.toFixed(1),
        heardSamples: String(r.heard), heardHash: hex(r.heardHash), skippedSamples: String(r.skipped),
        soundLagMs: (r.startLag * 1000).toFixed(1), soundLagEndMs: (r.lag * 1000).toFixed(3),
        reclaimedSamples: String(r.reclaimed), soundJoinedMs: r.joinedMs.toFixed(1),
        loadMs: navigation.loadEventStart.toFixed(1), receivedMs: navigation.responseEnd.toFixed(1),
      });
      document.title = document.title.replace(/^(\u25b6 )?/, "\u25a0 ");
      r.resolve();
    };
    const page = {
      picture(at, pointer, frame) {
        const pixels = new Uint8ClampedArray(r.module.HEAPU8.slice(pointer, pointer + Pixels).buffer);
        r.queue.push({ at, picture: new ImageData(pixels, 320, 200), frame });
        if (r.queue.length === 1) pump();
      },
      sound(pointer, count, rate) {
        const samples = r.module.HEAPU8.slice(pointer, pointer + count);
        r.soundHash = fnv(samples, false, r.soundHash);
        r.pending.push(samples);
        r.pendingCount += count;
        r.rate = rate;
      },
      // The tape heard since the last time, kept until the sound has joined, then played at
      // its own time (or late, see MostLateSoundS, until its next silence: SilenceS).
      flushSound() {
        if (!r.pendingCount) return;
        if (!r.joined && !r.mute) return;
        if (r.mute) {
          r.tapeAt += r.pendingCount;
          r.pending = [];
          r.pendingCount = 0;
          return;
        }
        const due = r.audioBase + r.tapeAt / r.rate, soonest = audio.currentTime + SoundSlackS;
        let when = due + r.lag, skip = 0;
        if (when < soonest) {
          if (soonest - due <= MostLateSoundS) {
            r.lag = soonest - due;
          } else {
            r.lag = 0;
            skip = Math.min(r.pendingCount, Math.ceil((soonest - due) * r.rate));
          }
          r.startLag = Math.max(r.startLag, r.lag);
          when = due + r.lag + skip / r.rate;
        }
        // What is played: the tape from `skip` on, less the silence the lag is taken back in.
        const kept = new Uint8Array(r.pendingCount - skip), longRun = Math.ceil(SilenceS * r.rate);
        let count = 0, at = 0, owed = Math.floor(r.lag * r.rate + 1e-6);
        const owedBefore = owed;
        for (const piece of r.pending) {
          const from = Math.max(0, skip - at);
          at += piece.length;
          for (let i = from; i < piece.length; i++) {
            const v = piece[i];
            r.quiet = v === 128 ? r.quiet + 1 : 0;
            if (owed && r.quiet > longRun) owed--;
            else kept[count++] = v;
          }
        }
        if (owed !== owedBefore) {
          const taken = owedBefore - owed;
          r.reclaimed += taken;
          r.lag = Math.max(0, r.lag - taken / r.rate);
        }
        if (count > 0) {
          const part = kept.subarray(0, count);
          r.heardHash = fnv(part, false, r.heardHash);
          const buffer = audio.createBuffer(1, count, r.rate);
          const channel = buffer.getChannelData(0);
          for (let k = 0; k < count; k++) channel[k] = (part[k] - 128) / 128;
          const source = audio.createBufferSource();
          source.buffer = buffer;
          source.connect(audio.destination);
          source.start(when);
        }
        r.heard += count;
        r.skipped += skip;
        r.tapeAt += r.pendingCount;
        r.pending = [];
        r.pendingCount = 0;
      },
      ended(at, code, pointer) {
        const heap = r.module.HEAPU8;
        let end = pointer;
        while (heap[end]) end++;
        r.queue.push({ at, end: true, code, output: heap.slice(pointer, end) });
        if (r.queue.length === 1) pump();
      },
    };
    r.module = module;
    module.clipshowPage = page;
    r.module.clipshowFiles = { "/SHOW.EXE": bytes };
    run = r;
    report.dataset.state = "playing";
    document.title = "\u25b6 " + document.title.replace(/^(\u25b6 |\u25a0 )/, "");
    const now = performance.now();
    r.t0 = fromPageStart && !asked ? Math.max(window.clipshowEarly.pageStart, now - HeadStartMs) : now;
    joinSound(r, page);
    r.module.callMain(["/SHOW.EXE", params.get("keys") || ""]);
    return done;
  };

  // The run's sound joins the presentation's clock once the context runs: its time then is
  // the presentation's time now, and the tape kept so far is handed over. The page's test
  // may hold it (#sound-after=MS after the start), to see a sound that joins late.
  const JoinAnywayMs = 250; // where the <audio> says nothing, the context is made then
  const joinSound = async (r, page) => {
    const held = Number(params.get("sound-after") || 0);
    await Promise.race([sound.up, new Promise((go) => setTimeout(go, JoinAnywayMs))]);
    if (held) await new Promise((go) => setTimeout(go, r.t0 + held - performance.now()));
    if (r.over) return;
    if (!makeAudio()) {
      r.mute = true;
      return;
    }
    if (audio.state === "suspended") {
      say("Haga clic o pulse una tecla para oír el sonido");
      gesture().then(() => { say(""); audio.resume(); });
    }
    const tick = () => {
      if (r.over) return;
      if (audio.state !== "running" || !audio.currentTime) {
        setTimeout(tick, 2);
        return;
      }
      r.audioBase = audio.currentTime - (performance.now() - r.t0) / 1000;
      r.joined = true;
      r.joinedMs = performance.now();
      page.flushSound();
    };
    tick();
  };

  if ($("show")) {
    parts.show.then((bytes) => play(bytes, true));
    return;
  }
  // The drop page: a presentation dropped on it or chosen.
  const drop = $("drop"), input = $("file");
  const take = async (file) => {
    if (!file || (run && !run.over)) return; // one presentation at a time
    drop.hidden = true;
    document.title = file.name;
    await play(new Uint8Array(await file.arrayBuffer()));
    drop.hidden = false;
  };
  input.addEventListener("change", () => take(input.files[0]));
  addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  addEventListener("dragleave", () => drop.classList.remove("over"));
  addEventListener("drop", (e) => { e.preventDefault(); drop.classList.remove("over"); take(e.dataTransfer.files[0]); });
})();
