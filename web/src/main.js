// Script module of the welcome page.

// Browsers that do not know rel="modulepreload" would ignore such links;
// fetch their targets ourselves so the modules are cached when imported.
(() => {
  if (document.createElement("link").relList?.supports?.("modulepreload")) return;

  const fetched = new WeakSet();

  const fetchOptionsFor = (link) => {
    const options = {};
    if (link.integrity) options.integrity = link.integrity;
    if (link.referrerPolicy) options.referrerPolicy = link.referrerPolicy;
    if (link.crossOrigin === "use-credentials") options.credentials = "include";
    else if (link.crossOrigin === "anonymous") options.credentials = "omit";
    else options.credentials = "same-origin";
    return options;
  };

  const preload = (link) => {
    if (fetched.has(link)) return;
    fetched.add(link);
    fetch(link.href, fetchOptionsFor(link));
  };

  const isModulePreload = (node) => node instanceof HTMLLinkElement && node.rel === "modulepreload";

  for (const link of document.querySelectorAll('link[rel="modulepreload"]')) preload(link);

  new MutationObserver((mutations) => {
    for (const mutation of mutations) {
      if (mutation.type !== "childList") continue;
      for (const node of mutation.addedNodes) {
        if (isModulePreload(node)) preload(node);
        if (node instanceof Element) {
          for (const link of node.querySelectorAll('link[rel="modulepreload"]')) preload(link);
        }
      }
    }
  }).observe(document, { childList: true, subtree: true });
})();

// Calls a native command through the bridge the shell puts into every page of its web views.
function invoke(command, args, options) {
  return window.__selvaroBridge.invoke(command, args ?? {}, options);
}

let greetInput;
let greetMsg;

async function greet() {
  // textContent: the greeting echoes user input and must never be parsed as markup.
  greetMsg.textContent = await invoke("greet", { name: greetInput.value });
}

document.addEventListener("DOMContentLoaded", () => {
  greetInput = document.querySelector("#greet-input");
  greetMsg = document.querySelector("#greet-msg");
  document.querySelector("#greet-form")?.addEventListener("submit", (event) => {
    event.preventDefault();
    if (greetInput && greetMsg) greet();
  });
});
