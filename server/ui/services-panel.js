'use strict';
// Panel: platform services. The login item, the clipboard (text and image), the file panels,
// a restart, and the applications that can open a chosen file, each with what it answered.
(function () {
  const bridge = window.vemoDesktop;
  const panels = document.getElementById('panels');
  if (!bridge || !panels) return;

  const section = document.createElement('section');
  section.id = 'services-panel';
  section.innerHTML = `
    <dl>
      <dt>Login item</dt>
      <dd><label><input type="checkbox" id="services-login"> Start at login</label></dd>
      <dt>Clipboard</dt><dd id="services-clipboard">–</dd>
      <dt>File panel</dt><dd id="services-file">–</dd>
      <dt>Open with</dt><dd id="services-apps">–</dd>
    </dl>
    <div class="actions">
      <input type="text" id="services-text" value="Copied from Vemo Agent" aria-label="Text to copy">
      <button type="button" id="services-copy">Copy</button>
      <button type="button" id="services-paste">Paste</button>
      <button type="button" id="services-paste-image">Paste image</button>
    </div>
    <div class="actions">
      <button type="button" id="services-open">Open…</button>
      <button type="button" id="services-save">Save as…</button>
      <button type="button" id="services-open-with">Open with…</button>
      <button type="button" id="services-restart">Restart</button>
    </div>
    <div class="actions" id="services-app-list"></div>`;
  panels.appendChild(section);

  const $ = (id) => section.querySelector(`#${id}`);
  const say = (id, text) => { $(id).textContent = text; };
  const call = (command, args) => bridge.invoke(command, args || {});

  // Login item: the switch shows what the desktop has, and goes back to it when a change fails.
  const login = $('services-login');
  const readLogin = () => call('plugin:autostart|is_enabled').then(
    (on) => { login.checked = on; login.title = ''; },
    (error) => { login.title = String(error); });
  readLogin();
  login.addEventListener('change', async () => {
    try {
      await call(login.checked ? 'plugin:autostart|enable' : 'plugin:autostart|disable');
    } catch (error) {
      login.title = String(error);
    }
    readLogin();
  });

  // Clipboard.
  $('services-copy').addEventListener('click', async () => {
    const text = $('services-text').value;
    try {
      await call('plugin:clipboard-manager|write_text', { text });
      say('services-clipboard', `copied ${JSON.stringify(text)}`);
    } catch (error) {
      say('services-clipboard', `copy failed: ${error}`);
    }
  });
  $('services-paste').addEventListener('click', async () => {
    try {
      const text = await call('plugin:clipboard-manager|read_text');
      say('services-clipboard', `pasted ${JSON.stringify(text)}`);
    } catch (error) {
      say('services-clipboard', `paste failed: ${error}`);
    }
  });
  $('services-paste-image').addEventListener('click', async () => {
    try {
      const image = await call('plugin:clipboard-manager|read_image');
      say('services-clipboard', `an image of ${image.width}×${image.height} pixels`);
    } catch (error) {
      say('services-clipboard', `paste failed: ${error}`);
    }
  });

  // File panels: a path, a list of paths, or null when the user cancelled.
  const shown = (answer) => (answer === null ? 'cancelled'
    : Array.isArray(answer) ? answer.join(', ') : answer);
  $('services-open').addEventListener('click', async () => {
    try {
      say('services-file', shown(await call('plugin:dialog|open', { title: 'Open files', multiple: true })));
    } catch (error) {
      say('services-file', `failed: ${error}`);
    }
  });
  $('services-save').addEventListener('click', async () => {
    try {
      say('services-file', shown(await call('plugin:dialog|save', {
        title: 'Save as', defaultPath: 'notes.txt',
        filters: [{ name: 'Text', extensions: ['txt', 'md'] }, { name: 'Every file', extensions: ['*'] }],
      })));
    } catch (error) {
      say('services-file', `failed: ${error}`);
    }
  });

  // Open with: choose a file, list the applications for it, open it with the one picked.
  const list = $('services-app-list');
  const showApps = (file, apps) => {
    list.replaceChildren();
    say('services-apps', apps.length ? `${apps.length} for ${file}` : `none for ${file}`);
    for (const app of apps) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = app.isDefault ? `${app.name} (default)` : app.name;
      button.title = app.path;
      button.addEventListener('click', () => {
        call('open_path_with', { path: file, app: app.path }).then(
          () => say('services-apps', `opened ${file} with ${app.name}`),
          (error) => say('services-apps', `failed: ${error}`));
      });
      list.appendChild(button);
    }
  };
  $('services-open-with').addEventListener('click', async () => {
    try {
      const file = await call('plugin:dialog|open', { title: 'Choose a file to open with' });
      if (file === null) return say('services-apps', 'no file chosen');
      say('services-apps', `listing for ${file}…`);
      showApps(file, await call('list_apps_for_file', { path: file }));
    } catch (error) {
      say('services-apps', `failed: ${error}`);
    }
  });

  // Restart: the program ends (its server with it) and starts again; this page goes with it.
  $('services-restart').addEventListener('click', () => {
    call('plugin:process|restart').catch((error) => { $('services-restart').title = String(error); });
  });
})();
