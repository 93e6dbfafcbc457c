// The page's entry to the shell: window.__selvaroBridge.invoke(command, args,
// options) returns a promise of the command's result, rejected with the
// refusal. Arguments are sent as JSON, or as raw bytes for an ArrayBuffer or a
// typed array; the call options are accepted and not used by any command.
//
// This file is one function expression. The shell calls it with the
// platform's channel opener (bridge_channel.js of the backend), which returns
// {post(text), listen(receive)}, or null where the page has no way to the
// shell; the page's scripts, which all run later, find nothing of either.
//
// Each call goes out as JSON text with an id and a token drawn for this
// document; an answer settles the call with its id only when it carries the
// token, so an answer that arrives after the document was replaced is ignored
// by its successor. Only the top frame calls: in a frame every call is refused
// at once. The shell decides who called from what the web view reports about
// the sending document, never from the message. The built-ins the bridge uses
// are taken when it starts, so a page that replaces them later cannot change
// what the bridge sends or believes it received.
(openChannel) => {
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

  const channel = openChannel();
  let post = null;
  if (channel && topFrame) {
    post = channel.post;
    channel.listen((answer) => {
      if (!answer || typeof answer !== "object" || answer.token !== token) return;
      const call = mapGet.call(pending, answer.id);
      if (!call) return;
      mapDelete.call(pending, answer.id);
      if (answer.ok === true) call.resolve(answer.value);
      else call.reject(answer.value);
    });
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
}
