// A click on a link meant for a new browsing context (target "_blank", or
// Ctrl/Shift held) to a web, mail or telephone address is handed to the
// external opener instead of the page. Whether it opens is up to the shell.
(() => {
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    window.__selvaroBridge.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
