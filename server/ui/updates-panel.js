'use strict';
// Panel: checking for updates and installing one. "Check for updates" asks the updater; an offer
// shows its version and notes with an "Install" button, which downloads (with progress), installs
// and offers the restart into the new version.
(function () {
  const bridge = window.vemoDesktop;
  const panels = document.getElementById('panels');
  if (!bridge || !panels) return;

  const section = document.createElement('section');
  section.innerHTML = `
    <dl>
      <dt>Updates</dt><dd id="update-state">–</dd>
      <dt>Progress</dt><dd id="update-progress">–</dd>
    </dl>
    <div class="actions">
      <button type="button" id="update-check">Check for updates</button>
      <button type="button" id="update-install" hidden>Install</button>
      <button type="button" id="update-restart" hidden>Restart</button>
    </div>`;
  panels.appendChild(section);
  const state = section.querySelector('#update-state');
  const progress = section.querySelector('#update-progress');
  const check = section.querySelector('#update-check');
  const install = section.querySelector('#update-install');
  const restart = section.querySelector('#update-restart');
  let offer = null;

  const kib = (bytes) => `${Math.round(bytes / 1024)} KiB`;

  check.addEventListener('click', async () => {
    state.textContent = 'checking…';
    install.hidden = true;
    try {
      offer = await bridge.invoke('plugin:updater|check');
      if (!offer) {
        state.textContent = 'no update available';
        return;
      }
      const notes = offer.body ? `: ${offer.body}` : '';
      state.textContent = `version ${offer.version} is available (this is ${offer.currentVersion})${notes}`;
      install.hidden = false;
    } catch (error) {
      state.textContent = `check failed: ${error}`;
    }
  });

  install.addEventListener('click', async () => {
    if (!offer) return;
    install.disabled = true;
    let total = null;
    let received = 0;
    const channel = new bridge.Channel((message) => {
      if (message.event === 'Started') total = message.data.contentLength;
      if (message.event === 'Progress') received += message.data.chunkLength;
      if (message.event === 'Finished') progress.textContent = `downloaded ${kib(received)}, verified`;
      else progress.textContent = total ? `${kib(received)} of ${kib(total)}` : kib(received);
    });
    try {
      await bridge.invoke('plugin:updater|download_and_install', { rid: offer.rid, onEvent: channel });
      state.textContent = `version ${offer.version} is installed; restart to use it`;
      install.hidden = true;
      restart.hidden = false;
    } catch (error) {
      state.textContent = `update failed: ${error}`;
    } finally {
      install.disabled = false;
    }
  });

  restart.addEventListener('click', () => {
    bridge.invoke('plugin:process|restart').catch((error) => {
      state.textContent = `restart failed: ${error}`;
    });
  });
})();
