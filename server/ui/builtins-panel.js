'use strict';
// Panel: the host's built-in services: app, path, window, webview, image and resources. Shows
// what the program is, where its folders are, the window's geometry (refreshed as it moves), a
// drag handle that moves the window, an image decoded by the host and drawn from its pixels.
(function () {
  const bridge = window.vemoDesktop;
  const panels = document.getElementById('panels');
  if (!bridge || !panels) return;
  const invoke = (command, args) => bridge.invoke(command, args || {});

  const section = document.createElement('section');
  section.innerHTML = `
    <dl>
      <dt>Program</dt><dd id="bi-app">–</dd>
      <dt>Folders</dt><dd id="bi-folders">–</dd>
      <dt>Window</dt><dd id="bi-window">–</dd>
      <dt>Monitor</dt><dd id="bi-monitor">–</dd>
      <dt>Webview</dt><dd id="bi-webview">–</dd>
      <dt>Image</dt><dd><canvas id="bi-canvas" width="32" height="32"
        style="vertical-align:middle;image-rendering:pixelated;width:32px;height:32px"></canvas>
        <span id="bi-image">–</span></dd>
      <dt>Last action</dt><dd id="bi-last">–</dd>
    </dl>
    <div class="actions">
      <span id="bi-drag" title="Drag to move the window"
        style="cursor:move;padding:4px 10px;border:1px dashed currentColor;border-radius:6px">
        ✥ drag the window</span>
      <button type="button" id="bi-minimize">Minimize</button>
      <button type="button" id="bi-maximize">Maximize / restore</button>
      <button type="button" id="bi-close">Close window</button>
      <button type="button" id="bi-devtools">Web inspector</button>
    </div>`;
  panels.appendChild(section);
  const $ = (id) => section.querySelector('#' + id);
  const last = (text) => { $('bi-last').textContent = text; };
  const failed = (what) => (error) => last(`${what} failed: ${error}`);

  Promise.all(['name', 'version', 'identifier'].map((c) => invoke(`plugin:app|${c}`))).then(
    ([name, version, identifier]) => { $('bi-app').textContent = `${name} ${version} (${identifier})`; },
    failed('app'));

  Promise.all(['AppData', 'AppLog', 'Download'].map((directory) =>
    invoke('plugin:path|resolve_directory', { directory }).catch((error) => `(${error})`))).then(
    ([data, log, download]) => {
      $('bi-folders').textContent = `data ${data}, logs ${log}, downloads ${download}`;
    });

  async function showGeometry() {
    try {
      const [at, size, scale, maximized, monitor] = await Promise.all([
        invoke('plugin:window|outer_position'), invoke('plugin:window|inner_size'),
        invoke('plugin:window|scale_factor'), invoke('plugin:window|is_maximized'),
        invoke('plugin:window|current_monitor')]);
      $('bi-window').textContent = `${size.width}×${size.height} px at ${at.x}, ${at.y}` +
        `, scale ${scale}${maximized ? ', maximized' : ''}`;
      $('bi-monitor').textContent = monitor
        ? `${monitor.name || 'unnamed'}: ${monitor.size.width}×${monitor.size.height} px`
        : 'none';
      const [webviews, offset] = await Promise.all([
        invoke('plugin:webview|get_all_webviews'), invoke('plugin:webview|webview_position')]);
      $('bi-webview').textContent =
        `${webviews.map((w) => w.label).join(', ')}; content starts ${offset.y} px below the top`;
    } catch (error) {
      $('bi-window').textContent = `unknown (${error})`;
    }
  }
  showGeometry();
  window.addEventListener('resize', showGeometry);
  setInterval(showGeometry, 2000);

  // A custom title bar: the window manager moves the window while the button stays down.
  $('bi-drag').addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    invoke('plugin:window|start_dragging').then(() => last('dragged'), failed('drag'));
  });
  $('bi-minimize').addEventListener('click', () =>
    invoke('plugin:window|minimize').then(() => last('minimized'), failed('minimize')));
  $('bi-maximize').addEventListener('click', () =>
    invoke('plugin:window|toggle_maximize').then(showGeometry, failed('maximize')));
  // Hides the window unless "Closing the window quits" is ticked, like the close button.
  $('bi-close').addEventListener('click', () =>
    invoke('plugin:window|close').then(() => last('closed'), failed('close')));
  $('bi-devtools').addEventListener('click', () =>
    invoke('plugin:webview|internal_toggle_devtools').then(() => last('inspector toggled'),
      failed('inspector')));

  // The host decodes an SVG and hands back its pixels, drawn here as they came.
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32">' +
    '<circle cx="16" cy="16" r="14" fill="#3b5bdb"/><path d="M9 9l7 15 7-15" stroke="#fff" ' +
    'stroke-width="3" fill="none"/></svg>';
  (async () => {
    let rid = null;
    try {
      rid = await invoke('plugin:image|from_bytes', { bytes: btoa(svg) });
      const [size, rgba] = await Promise.all([
        invoke('plugin:image|size', { rid }), invoke('plugin:image|rgba', { rid })]);
      const bytes = Uint8ClampedArray.from(atob(rgba), (c) => c.charCodeAt(0));
      $('bi-canvas').getContext('2d').putImageData(new ImageData(bytes, size.width, size.height), 0, 0);
      $('bi-image').textContent = `${size.width}×${size.height}, decoded by the host (resource ${rid})`;
    } catch (error) {
      $('bi-image').textContent = `failed: ${error}`;
    } finally {
      if (rid !== null) invoke('plugin:resources|close', { rid }).catch(() => {});
    }
  })();

  // A second launch while the program runs, and the start of its exit, reach this page.
  bridge.listen('app-reopen', () => last('the program was launched again'));
  bridge.listen('app-exit-requested', (event) => last(`exiting (code ${event.payload.code})`));
  invoke('plugin:app|register_listener', { event: 'reopen' }).catch(() => {});
  invoke('plugin:app|register_listener', { event: 'exit-requested' }).catch(() => {});
})();
