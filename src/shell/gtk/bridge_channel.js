// The bridge's channel on Linux: DOM events carrying JSON text to and from
// the relay (bridge_relay.js), which runs in a script world of its own and
// alone reaches the shell.
() => {
  const parse = JSON.parse;
  return {
    post: (text) => window.dispatchEvent(new CustomEvent("selvaro-bridge:call", { detail: text })),
    listen: (receive) =>
      window.addEventListener("selvaro-bridge:answer", (event) => {
        if (typeof event.detail !== "string") return;
        let answer;
        try {
          answer = parse(event.detail);
        } catch {
          return;
        }
        receive(answer);
      }),
  };
}
