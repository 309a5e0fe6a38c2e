// What the page starts while it is still being read: each packed part's unpacking as soon as
// it has been read, the wasm compiled off the page's thread as it is unpacked and the glue
// run, so that once the page is read little more than the player's start is left.
"use strict";
window.clipshowEarly = (() => {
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
