// The relay between the page's bridge and the shell. It runs in a script
// world of its own, so the page can neither reach the native message handler
// nor change what the relay reports with each call: the address of the
// document it runs in and whether that is the top frame, from which the shell
// decides the caller. The shell's answers go back to the page as they are.
(() => {
  const ANSWER = "selvaro-bridge:answer";
  const handler = window.webkit.messageHandlers.selvaroBridge;
  const answer = (text) => window.dispatchEvent(new CustomEvent(ANSWER, { detail: text }));

  window.addEventListener("selvaro-bridge:call", (event) => {
    const message = event.detail;
    if (typeof message !== "string") return;
    handler
      .postMessage(JSON.stringify({ message, url: location.href, top: window === window.top }))
      .then((reply) => {
        if (typeof reply !== "string") throw new Error("the shell did not answer");
        answer(reply);
      })
      .catch((error) => {
        // The shell let the call go unanswered; the page's call fails.
        let call;
        try {
          call = JSON.parse(message);
        } catch {
          return;
        }
        const value = String(error && error.message ? error.message : error);
        answer(JSON.stringify({ token: call.token, id: call.id, ok: false, value }));
      });
  });
})();
