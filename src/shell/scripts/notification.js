// The web notification interface, forwarded to the desktop notification
// service. Pages the shell does not allow to notify are refused there, so
// their notices never reach the desktop.
(() => {
  const invoke = (command, args) => window.__selvaroBridge.invoke(`plugin:notification|${command}`, args);
  let permission = "default";

  class Notification extends EventTarget {
    constructor(title, options = {}) {
      super();
      this.title = String(title);
      this.body = options.body === undefined ? "" : String(options.body);
      this.onclick = this.onshow = this.onerror = this.onclose = null;
      invoke("notify", { title: this.title, body: this.body }).then(
        () => this.dispatchEvent(new Event("show")),
        () => this.dispatchEvent(new Event("error")),
      );
    }

    static get permission() {
      return permission;
    }

    static requestPermission(callback) {
      const answer = invoke("request_permission", {}).then(
        (state) => (permission = state),
        () => (permission = "denied"),
      );
      if (typeof callback === "function") answer.then(callback);
      return answer;
    }

    close() {
      this.dispatchEvent(new Event("close"));
    }

    dispatchEvent(event) {
      const handler = this[`on${event.type}`];
      if (typeof handler === "function") handler.call(this, event);
      return super.dispatchEvent(event);
    }
  }

  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
  invoke("is_permission_granted", {}).then(
    (granted) => (permission = granted ? "granted" : "default"),
    () => (permission = "denied"),
  );
})();
