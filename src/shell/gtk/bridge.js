// The page's entry to the shell: window.__selvaroBridge.invoke(command, args,
// options) returns a promise of the command's result, rejected with the
// refusal. Arguments are sent as JSON, or as raw bytes for an ArrayBuffer or a
// typed array; the call options are accepted and not used by any command.
//
// Calls travel as DOM events carrying JSON text to the bridge's relay, which
// runs in a script world of its own and alone talks to the shell; it answers
// the same way. The bridge leaves nothing else in the page.
(() => {
  const CALL = "selvaro-bridge:call";
  const ANSWER = "selvaro-bridge:answer";
  const pending = new Map();
  let lastId = 0;

  const base64 = (bytes) => {
    let binary = "";
    for (let start = 0; start < bytes.length; start += 0x8000)
      binary += String.fromCharCode.apply(null, bytes.subarray(start, start + 0x8000));
    return btoa(binary);
  };

  const payload = (args) => {
    if (args instanceof ArrayBuffer) return { bytes: base64(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) return { bytes: base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    return { args };
  };

  window.addEventListener(ANSWER, (event) => {
    if (typeof event.detail !== "string") return;
    let answer;
    try {
      answer = JSON.parse(event.detail);
    } catch {
      return;
    }
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok === true) call.resolve(answer.value);
    else call.reject(answer.value);
  });

  const invoke = (command, args = {}) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      let detail;
      try {
        detail = JSON.stringify({ id, command: String(command), ...payload(args) });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      window.dispatchEvent(new CustomEvent(CALL, { detail }));
    });

  Object.defineProperty(window, "__selvaroBridge", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
