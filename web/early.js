// What the page starts while it is still being read: the browser's audio service, each packed
// part's unpacking as soon as it has been read, the wasm compiled off the page's thread as it
// is unpacked and the glue run, so that once the page is read little more than the player's
// start is left.
"use strict";
window.clipshowEarly = (() => {
  // The page's own start, where the presentation's clock may start.
  const pageStart = performance.now();
  // A tenth of a second of silence played by an <audio> brings the browser's audio service up
  // off the page's thread; an AudioContext made before it is up holds the page's thread until
  // it is (some 50 ms in a freshly started browser). Its play() says at once whether the
  // browser wants a gesture before sound.
  const sound = { refused: false, up: null };
  try {
    const count = 800, wav = new Uint8Array(44 + count).fill(128), view = new DataView(wav.buffer);
    const tag = (at, text) => { for (let i = 0; i < 4; i++) wav[at + i] = text.charCodeAt(i); };
    tag(0, "RIFF"); view.setUint32(4, 36 + count, true); tag(8, "WAVE"); tag(12, "fmt ");
    view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
    view.setUint32(24, 8000, true); view.setUint32(28, 8000, true); view.setUint16(32, 1, true);
    view.setUint16(34, 8, true); tag(36, "data"); view.setUint32(40, count, true);
    // A data: address, not a Blob's: making a Blob's address holds the page some 5 ms.
    const silence = new Audio("data:audio/wav;base64," + btoa(String.fromCharCode.apply(null, wav)));
    sound.up = new Promise((up) => {
      silence.addEventListener("playing", () => up(true), { once: true });
      silence.addEventListener("error", () => up(false), { once: true });
      silence.play().catch(() => up(false));
    });
    sound.refused = silence.paused;
  } catch (e) {
    sound.up = Promise.resolve(false);
  }
  const parts = {};
  const fromBase64 = (element) => {
    const text = element ? element.textContent.trim() : "";
    if (!text || text[0] === "@") return null;
    // The browser's own decoder where it has one: no loop over the characters.
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    const raw = atob(text), bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  // Read from memory rather than through a Blob, whose reading waits for the page to be
  // read to its end.
  const unpacked = (bytes) => new Response(bytes).body.pipeThrough(new DecompressionStream("gzip"));
  const gunzip = async (bytes) => new Uint8Array(await new Response(unpacked(bytes)).arrayBuffer());
  return {
    parts,
    pageStart,
    sound,
    // The part of that id, unpacked (null where the page has none); the wasm compiled, the glue run.
    unpack(id) {
      const element = document.getElementById(id), bytes = fromBase64(element);
      const packed = bytes && element.dataset.packing === "gzip";
      // The wasm compiled as it is unpacked.
      if (id === "wasm" && packed && WebAssembly.compileStreaming) {
        parts.module = WebAssembly.compileStreaming(new Response(unpacked(bytes), { headers: { "Content-Type": "application/wasm" } }));
        return;
      }
      parts[id] = !bytes ? Promise.resolve(null) : packed ? gunzip(bytes) : Promise.resolve(bytes);
      if (id === "wasm") parts.module = parts.wasm.then((wasm) => WebAssembly.compile(wasm));
      // The glue defines the player's module factory, ClipshowPlayer.
      if (id === "glue") parts.factory = parts.glue.then((glue) => {
        (0, eval)(new TextDecoder().decode(glue));
        return window.ClipshowPlayer;
      });
    },
  };
})();
