// The page's entry to the shell: window.__selvaroBridge.invoke(command, args,
// options) returns a promise of the command's result, rejected with the
// refusal. Arguments are sent as JSON, or as raw bytes for an ArrayBuffer or a
// typed array; the call options are accepted and not used by any command.
//
// Calls travel as JSON text over the web view's message channel
// (window.chrome.webview), which only the top-level document's messages reach
// the shell through; in a frame every call is refused at once. The shell
// decides who called from what the web view reports about the sending
// document, never from the message. Answers come back as messages carrying the
// call's id and a token drawn for this document, so an answer that arrives
// after the document was replaced is ignored by its successor.
//
// The bridge keeps the channel for itself: it holds its own references and
// then removes window.chrome.webview, so the page's scripts, which all run
// later, do not find it there. Where the web view refuses to remove it, the
// property is left as it is; the page could then post messages of its own,
// which the shell treats like calls of this bridge from the same document,
// and read answers meant for this document. The built-ins the bridge uses are
// taken when it starts, so a page that replaces them later cannot change
// what the bridge sends or believes it received.
(() => {
  const channel = window.chrome && window.chrome.webview;
  const topFrame = window === window.top;
  const { stringify } = JSON;
  const pending = new Map();
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const fromCharCode = String.fromCharCode;
  const typeTag = Object.prototype.toString;
  const isView = ArrayBuffer.isView;
  const encode = btoa;
  let lastId = 0;

  const randomToken = () => {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  };
  const token = randomToken();

  const base64 = (bytes) => {
    let binary = "";
    for (let start = 0; start < bytes.length; start += 0x8000)
      binary += fromCharCode.apply(null, bytes.subarray(start, start + 0x8000));
    return encode(binary);
  };

  // Buffers from another frame count too, so no instanceof.
  const payload = (args) => {
    if (typeTag.call(args) === "[object ArrayBuffer]") return { bytes: base64(new Uint8Array(args)) };
    if (isView(args)) return { bytes: base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    return { args };
  };

  let post = null;
  if (channel && topFrame) {
    post = channel.postMessage.bind(channel);
    channel.addEventListener("message", (event) => {
      const answer = event.data;
      if (!answer || typeof answer !== "object" || answer.token !== token) return;
      const call = mapGet.call(pending, answer.id);
      if (!call) return;
      mapDelete.call(pending, answer.id);
      if (answer.ok === true) call.resolve(answer.value);
      else call.reject(answer.value);
    });
  }
  if (channel) {
    try {
      delete window.chrome.webview;
    } catch {
      // The web view keeps the property; see above.
    }
  }

  const invoke = (command, args = {}) =>
    new Promise((resolve, reject) => {
      if (!topFrame) return reject("page commands are served to the top frame only");
      if (!post) return reject("the shell's message channel is missing");
      const id = ++lastId;
      let message;
      try {
        message = stringify({ token, id, command: String(command), ...payload(args) });
      } catch (error) {
        return reject(String(error));
      }
      mapSet.call(pending, id, { resolve, reject });
      try {
        post(message);
      } catch (error) {
        mapDelete.call(pending, id);
        reject(String(error));
      }
    });

  Object.defineProperty(window, "__selvaroBridge", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
