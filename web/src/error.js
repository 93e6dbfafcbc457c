// Script module of the error page a window shows when the service cannot be reached.
// The page is told why in its query: ?reason=<word>&address=<the address that failed>.

// Where "다시 시도" may go: the service's own addresses, never another one this page was handed.
const SERVICE_ORIGIN = "{{selvaro-service-origin}}";

// What happened, in plain words; the reason word itself goes in the small print.
const MESSAGES = {
  refused: ["서비스에 연결할 수 없습니다", "서비스가 응답하지 않습니다. 잠시 후 자동으로 다시 시도합니다."],
  reset: ["서비스와의 연결이 끊어졌습니다", "잠시 후 자동으로 다시 시도합니다."],
  name: ["서비스 주소를 찾을 수 없습니다", "인터넷 연결을 확인해 주세요. 연결되면 자동으로 다시 시도합니다."],
  timeout: ["서비스의 응답이 너무 늦습니다", "잠시 후 자동으로 다시 시도합니다."],
  offline: ["인터넷에 연결되어 있지 않습니다", "인터넷에 다시 연결되면 자동으로 다시 시도합니다."],
  certificate: [
    "안전한 연결을 확인할 수 없습니다",
    "서비스의 보안 인증서를 신뢰할 수 없어 연결하지 않았습니다. 네트워크 관리자에게 문의해 주세요.",
  ],
  proxy: [
    "프록시 서버에 연결할 수 없습니다",
    "프록시 설정을 확인하거나 네트워크 관리자에게 문의해 주세요. 잠시 후 자동으로 다시 시도합니다.",
  ],
  "proxy-gateway": [
    "프록시 서버를 거쳐 서비스에 연결할 수 없습니다",
    "프록시 서버가 서비스에 연결하지 못했습니다. 잠시 후 자동으로 다시 시도합니다.",
  ],
  "proxy-sign-in": [
    "프록시 서버에 로그인하지 못했습니다",
    "로그인을 취소했거나 프록시 서버가 받아들이지 않았습니다. 프로그램을 다시 시작하면 다시 로그인할 수 있습니다.",
  ],
  crashed: ["화면을 표시하는 중 문제가 계속 발생했습니다", "'다시 시도'를 누르면 화면을 다시 불러옵니다."],
  other: ["서비스에 연결할 수 없습니다", "잠시 후 자동으로 다시 시도합니다."],
};

// The failed address when it belongs to the service, else the service's start page.
function retryTarget(address) {
  try {
    const url = new URL(address);
    if (url.origin === SERVICE_ORIGIN) return url.href;
  } catch {
    // not an address at all
  }
  return SERVICE_ORIGIN + "/";
}

document.addEventListener("DOMContentLoaded", () => {
  const query = new URLSearchParams(location.search);
  const reason = Object.hasOwn(MESSAGES, query.get("reason") ?? "") ? query.get("reason") : "other";
  const address = query.get("address") ?? "";
  const [headline, advice] = MESSAGES[reason];
  // textContent throughout: the query is outside input and never parsed as markup.
  document.querySelector("#headline").textContent = headline;
  document.querySelector("#advice").textContent = advice;
  document.querySelector("#reason").textContent = reason;
  document.querySelector("#address").textContent = address;
  document.title = headline;

  const target = retryTarget(address);
  document.querySelector("#retry").addEventListener("click", () => location.assign(target));
});
