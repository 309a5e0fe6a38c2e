// Drives a page in headless Chromium through the DevTools protocol on a pipe, in real time,
// and prints what the page reported (#report's data- attributes) as JSON.
//   node drive_page.mjs URL PROFILE [--file PATH] [--screenshot PNG --at-frame N]
//                      [--virtual] [--timeout MS] [--no-autoplay [--gesture]]
//                      [--key-at-frame N KEY] [--warm]
// --file gives the page's file input a file; --screenshot takes the page once N frames
// have been shown; without --at-frame it waits for the run's end. --virtual puts the page
// on virtual time once the player runs, so that its waits pass at once; only then, as
// virtual time would otherwise run on while the browser unpacks and compiles off the
// page's thread. --no-autoplay leaves Chromium asking for a gesture before sound; --gesture
// then waits for the page to ask (reported as "asked") and presses a key. --key-at-frame
// presses KEY (a DOM key name: Escape, a, ...) once N frames have been shown. --warm starts
// the browser's sound (its audio service) on a blank page first, as in a browser in use.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";

const args = process.argv.slice(2);
const [url, profile] = args;
const option = (name) => { const i = args.indexOf(name); return i < 0 ? undefined : args[i + 1]; };
const file = option("--file"), screenshot = option("--screenshot");
const virtual = args.includes("--virtual");
const keyAt = args.indexOf("--key-at-frame");
const keyFrame = keyAt < 0 ? 0 : Number(args[keyAt + 1]), keyName = keyAt < 0 ? "" : args[keyAt + 2];
const atFrame = Number(option("--at-frame") || 0), timeout = Number(option("--timeout") || 60000);
const flags = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--remote-debugging-pipe",
  "--user-data-dir=" + profile, "--allow-file-access-from-files", "--window-size=640,480", "--hide-scrollbars"];
if (!args.includes("--no-autoplay")) flags.push("--autoplay-policy=no-user-gesture-required");
const browser = spawn("chromium", [...flags, "about:blank"], { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
const fail = (why) => { console.error(why); browser.kill("SIGKILL"); process.exit(1); };
setTimeout(() => fail("timed out"), timeout);

let nextId = 1, buffered = "";
const waiting = new Map();
browser.stdio[4].on("data", (data) => {
  buffered += data.toString();
  let end;
  while ((end = buffered.indexOf("\0")) >= 0) {
    const message = JSON.parse(buffered.slice(0, end));
    buffered = buffered.slice(end + 1);
    const answer = waiting.get(message.id);
    if (!answer) continue;
    waiting.delete(message.id);
    if (message.error) answer.reject(new Error(JSON.stringify(message.error)));
    else answer.resolve(message.result);
  }
});
const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
  const id = nextId++;
  waiting.set(id, { resolve, reject });
  browser.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + "\0");
});
const sleep = (ms) => new Promise((go) => setTimeout(go, ms));

try {
  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  const page = (method, params) => send(method, params, sessionId);
  const evaluate = async (expression) => (await page("Runtime.evaluate", { expression, returnByValue: true })).result.value;
  await page("Page.enable");
  await page("Emulation.setDeviceMetricsOverride", { width: 640, height: 480, deviceScaleFactor: 1, mobile: false });
  if (args.includes("--warm")) await evaluate("new AudioContext().state");
  await page("Page.navigate", { url });
  while ((await evaluate("document.readyState")) !== "complete") await sleep(20);
  if (file) {
    const { root } = await page("DOM.getDocument");
    const { nodeId } = await page("DOM.querySelector", { nodeId: root.nodeId, selector: "#file" });
    await page("DOM.setFileInputFiles", { nodeId, files: [file] });
  }
  if (args.includes("--gesture")) {
    let asked = "";
    while (!(asked = await evaluate("document.getElementById('note').textContent"))) await sleep(10);
    await evaluate(`document.getElementById('report').dataset.asked = ${JSON.stringify(asked)}`);
    for (const type of ["keyDown", "keyUp"])
      await page("Input.dispatchKeyEvent", { type, key: "Enter", code: "Enter", windowsVirtualKeyCode: 13 });
  }
  const report = () => evaluate("JSON.stringify(Object.assign({}, document.getElementById('report').dataset))");
  let onVirtualTime = false, pressed = false;
  for (;;) {
    const now = JSON.parse(await report());
    if (keyFrame && !pressed && Number(now.frameCount || 0) >= keyFrame) {
      for (const type of ["keyDown", "keyUp"])
        await page("Input.dispatchKeyEvent", { type, key: keyName, code: keyName.length === 1 ? "Key" + keyName.toUpperCase() : keyName,
          windowsVirtualKeyCode: keyName === "Escape" ? 27 : keyName.toUpperCase().charCodeAt(0) });
      pressed = true;
    }
    if (virtual && !onVirtualTime && now.state) {
      await page("Emulation.setVirtualTimePolicy", { policy: "advance", budget: 24 * 3600 * 1000 });
      onVirtualTime = true;
    }
    const done = atFrame ? Number(now.frameCount || 0) >= atFrame : now.state === "ended";
    if (done) {
      if (screenshot) {
        const { data } = await page("Page.captureScreenshot", { format: "png" });
        writeFileSync(screenshot, Buffer.from(data, "base64"));
      }
      console.log(JSON.stringify(now));
      break;
    }
    await sleep(10);
  }
  // Closed in order, so that nothing of it still writes to the profile afterwards.
  const closed = new Promise((go) => browser.on("exit", go));
  send("Browser.close").catch(() => {});
  await Promise.race([closed, sleep(5000)]);
  browser.kill("SIGKILL");
  process.exit(0);
} catch (e) {
  fail(String(e));
}
