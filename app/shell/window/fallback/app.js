// Checks the bridge: shows what a few commands answer.
const internals = window.__PAGELIN_INTERNALS__;
const show = (id, text) => { document.getElementById(id).textContent = text; };

if (!internals) {
  show('bridge', 'not available (outside the program)');
} else {
  show('bridge', 'connected');
  const answer = (id, promise) =>
    promise.then((v) => show(id, JSON.stringify(v)), (e) => show(id, `rejected: ${e}`));
  answer('version', internals.invoke('plugin:app|version'));
  answer('cpus', internals.invoke('cpu_count'));
  answer('unknown', internals.invoke('nope'));
  for (const [id, cmd] of [['minimize', 'plugin:window|minimize'], ['maximize', 'plugin:window|toggle_maximize'],
                           ['close', 'plugin:window|close']])
    document.getElementById(id).addEventListener('click', () => internals.invoke(cmd).catch(console.error));
}
