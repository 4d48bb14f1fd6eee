// Asks the native host for the vault's groups, then reports what came back
// in a second message, which the test reads at the bridge.
const host = "com.kestrix.vorel";
chrome.runtime.sendNativeMessage(host, { cmd: "groups" }, (reply) => {
  const seen = reply && reply.ok
    ? "answered-" + reply.groups.join(",")
    : "failed-" + JSON.stringify(chrome.runtime.lastError ? chrome.runtime.lastError.message : reply);
  chrome.runtime.sendNativeMessage(host, { cmd: "search", q: seen }, () => {});
});
