// The bridge's channel on Windows: the web view's message channel
// (window.chrome.webview), which only the top-level document's messages reach
// the shell through. Answers arrive as objects.
//
// The bridge keeps the channel for itself: its references are taken here and
// window.chrome.webview is removed, so the page's scripts, which all run
// later, do not find it there. Where the web view refuses to remove it, the
// property is left as it is; the page could then post messages of its own,
// which the shell treats like calls of the bridge from the same document, and
// read answers meant for this document.
() => {
  const channel = window.chrome && window.chrome.webview;
  if (!channel) return null;
  const post = channel.postMessage.bind(channel);
  const listen = (receive) => channel.addEventListener("message", (event) => receive(event.data));
  try {
    delete window.chrome.webview;
  } catch {
    // The web view keeps the property; see above.
  }
  return { post, listen };
}
