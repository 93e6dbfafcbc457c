// The bridge's page script (src/shell/scripts/bridge.js) around the Windows
// channel (src/shell/win32/bridge_channel.js), put together as the shell does
// (bridge_page_script), in a page of its own: a script context with a
// stand-in for the web view's message channel, which records what the bridge
// posts and delivers the shell's answers.
//
//   node test_bridge_script.js BRIDGE.js CHANNEL.js

"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const nodeCrypto = require("node:crypto");
const test = require("node:test");
const vm = require("node:vm");

const [bridge, channel] = process.argv.slice(2, 4).map((path) => fs.readFileSync(path, "utf8"));
const source = `(${bridge})(\n${channel});\n`;

// A document with the bridge loaded: `top` says whether it is the top-level
// document, `removable` whether the web view lets window.chrome.webview go.
function page({ top = true, removable = true, channel = true } = {}) {
  const posted = [];
  const listeners = [];
  const webview = {
    postMessage(message) {
      posted.push(message);
    },
    addEventListener(type, listener) {
      if (type === "message") listeners.push(listener);
    },
  };
  const chrome = {};
  if (channel) Object.defineProperty(chrome, "webview", { value: webview, configurable: removable, enumerable: true });
  const window = { chrome };
  window.top = top ? window : {};
  const context = vm.createContext({
    window,
    crypto: { getRandomValues: (bytes) => nodeCrypto.getRandomValues(bytes) },
    btoa: (binary) => Buffer.from(binary, "latin1").toString("base64"),
  });
  vm.runInContext(source, context);
  return {
    window,
    context,
    posted,
    calls: () => posted.map((text) => JSON.parse(text)),
    answer: (data) => listeners.forEach((listener) => listener({ data })),
    invoke: (...args) => window.__selvaroBridge.invoke(...args),
  };
}

// How a promise stands, kept up to date; read it after flush().
function track(promise) {
  const state = { pending: true };
  promise.then(
    (value) => Object.assign(state, { pending: false, value }),
    (reason) => Object.assign(state, { pending: false, reason }),
  );
  return state;
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

test("a call goes out as JSON text with the document's token and an id of its own", () => {
  const p = page();
  p.invoke("greet", { name: "World" });
  p.invoke("plugin:window|title");
  const [first, second] = p.calls();
  assert.equal(typeof p.posted[0], "string");
  assert.match(first.token, /^[0-9a-f]{32}$/);
  assert.deepEqual(first, { token: first.token, id: 1, command: "greet", args: { name: "World" } });
  assert.deepEqual(second, { token: first.token, id: 2, command: "plugin:window|title", args: {} });
  const other = page();
  other.invoke("x");
  assert.notEqual(other.calls()[0].token, first.token, "every document draws a token of its own");
});

test("an answer settles its own call, and only an answer with this document's token", async () => {
  const p = page();
  const greeting = track(p.invoke("greet", { name: "World" }));
  const refused = track(p.invoke("plugin:notification|notify", {}));
  const [first, second] = p.calls();

  p.answer({ token: "someone else's", id: first.id, ok: true, value: "stolen" });
  p.answer("not an answer");
  await flush();
  assert.deepEqual(greeting, { pending: true });

  p.answer({ token: first.token, id: second.id, ok: false, value: "Command plugin:notification|notify not allowed by ACL" });
  p.answer({ token: first.token, id: first.id, ok: true, value: "Hello, World!" });
  p.answer({ token: first.token, id: first.id, ok: true, value: "twice" });
  await flush();
  assert.deepEqual(greeting, { pending: false, value: "Hello, World!" });
  assert.deepEqual(refused, { pending: false, reason: "Command plugin:notification|notify not allowed by ACL" });
});

test("bytes travel as base64", () => {
  const p = page();
  p.invoke("upload", new Uint8Array([0, 1, 2, 255]));
  p.invoke("upload", new Uint8Array([9, 0, 1, 2]).subarray(1, 3));
  p.invoke("upload", new ArrayBuffer(0));
  assert.deepEqual(
    p.calls().map((call) => call.bytes),
    ["AAEC/w==", "AAE=", ""],
  );
  assert.ok(p.calls().every((call) => !("args" in call)));
});

test("the message channel is taken from the page", async () => {
  const p = page();
  assert.equal("webview" in p.window.chrome, false);
  // Where the web view keeps the property, the bridge still works.
  const kept = page({ removable: false });
  assert.equal("webview" in kept.window.chrome, true);
  const call = track(kept.invoke("greet", { name: "x" }));
  const [sent] = kept.calls();
  kept.answer({ token: sent.token, id: sent.id, ok: true, value: "ok" });
  await flush();
  assert.deepEqual(call, { pending: false, value: "ok" });
});

test("a page that replaces built-ins later changes nothing the bridge sends or receives", async () => {
  const p = page();
  vm.runInContext("JSON.stringify = () => '{}'; Map.prototype.get = () => undefined;", p.context);
  const call = track(p.invoke("greet", { name: "x" }));
  vm.runInContext("JSON.stringify = undefined;", p.context);
  const [sent] = JSON.parse(`[${p.posted[0]}]`);
  assert.equal(sent.command, "greet");
  p.answer({ token: sent.token, id: sent.id, ok: true, value: "ok" });
  await flush();
  assert.deepEqual(call, { pending: false, value: "ok" });
});

test("calls fail at once where the shell cannot hear them", async () => {
  const frame = page({ top: false });
  const fromFrame = track(frame.invoke("greet", { name: "x" }));
  const without = page({ channel: false });
  const withoutChannel = track(without.invoke("greet", {}));
  const p = page();
  const cyclic = {};
  cyclic.self = cyclic;
  const notJson = track(p.invoke("greet", cyclic));
  await flush();

  assert.deepEqual(fromFrame, { pending: false, reason: "page commands are served to the top frame only" });
  assert.deepEqual(frame.posted, []);
  assert.equal("webview" in frame.window.chrome, false);
  assert.deepEqual(withoutChannel, { pending: false, reason: "the shell's message channel is missing" });
  assert.equal(notJson.pending, false);
  assert.match(notJson.reason, /circular/i);
  assert.deepEqual(p.posted, []);
});

test("the entry point cannot be replaced", () => {
  const p = page();
  const bridge = p.window.__selvaroBridge;
  assert.ok(Object.isFrozen(bridge));
  assert.throws(() => Object.defineProperty(p.window, "__selvaroBridge", { value: {} }));
  assert.throws(() => {
    p.window.__selvaroBridge = {};
  });
  vm.runInContext("window.__selvaroBridge = {}; delete window.__selvaroBridge;", p.context);
  assert.equal(p.window.__selvaroBridge, bridge);
  assert.equal(Object.keys(p.window).includes("__selvaroBridge"), false);
});
