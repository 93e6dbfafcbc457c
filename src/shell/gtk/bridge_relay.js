// The relay between the page's bridge (bridge.js) and the shell. It runs in a
// script world of its own, so the page can neither reach the native message
// handler nor change what the relay reports: the address of the document it
// runs in and whether that is the top frame, from which the shell decides the
// caller's origin.
(() => {
  const CALL = "selvaro-bridge:call";
  const ANSWER = "selvaro-bridge:answer";
  const handler = window.webkit.messageHandlers.selvaroBridge;

  window.addEventListener(CALL, (event) => {
    const call = event.detail;
    if (typeof call !== "string") return;
    let id;
    try {
      id = JSON.parse(call).id;
    } catch {
      return;
    }
    if (!Number.isSafeInteger(id)) return;
    const answer = (ok, value) =>
      window.dispatchEvent(new CustomEvent(ANSWER, { detail: JSON.stringify({ id, ok, value }) }));
    handler
      .postMessage(JSON.stringify({ call, url: location.href, top: window === window.top }))
      .then((reply) => {
        if (typeof reply !== "string") throw new Error("the shell did not answer");
        const { ok, value } = JSON.parse(reply);
        answer(ok === true, value);
      })
      .catch((error) => answer(false, String(error && error.message ? error.message : error)));
  });
})();
