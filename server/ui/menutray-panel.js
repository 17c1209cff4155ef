'use strict';
// Panel: page-built menus and a status-area icon. Builds one menu from the menu service, opens it
// as a popup, can make it the menu bar, and puts a status icon with that menu in the status area;
// clicks on either arrive as events and are shown here.
(function () {
  const bridge = window.vemoDesktop;
  const panels = document.getElementById('panels');
  if (!bridge || !panels) return;

  const section = document.createElement('section');
  section.innerHTML = `
    <dl>
      <dt>Page menu</dt><dd id="menutray-menu">–</dd>
      <dt>Status icon</dt><dd id="menutray-tray">–</dd>
    </dl>
    <div class="actions">
      <button type="button" id="menutray-popup">Open the page menu</button>
      <button type="button" id="menutray-bar">Use it as the menu bar</button>
      <button type="button" id="menutray-icon">Show a status icon</button>
    </div>`;
  panels.appendChild(section);
  const menuOut = section.querySelector('#menutray-menu');
  const trayOut = section.querySelector('#menutray-tray');
  const menu = (command, args) => bridge.invoke(`plugin:menu|${command}`, args || {});
  const tray = (command, args) => bridge.invoke(`plugin:tray|${command}`, args || {});

  // A small round icon, drawn here as straight RGBA.
  function dot(size, [r, g, b]) {
    const rgba = [];
    const c = (size - 1) / 2;
    for (let y = 0; y < size; y++) {
      for (let x = 0; x < size; x++) {
        const inside = (x - c) ** 2 + (y - c) ** 2 <= c * c;
        rgba.push(r, g, b, inside ? 255 : 0);
      }
    }
    return { rgba, width: size, height: size };
  }

  let built = null;
  async function pageMenu() {
    if (built) return built;
    built = menu('new', {
      kind: 'Menu',
      options: {
        items: [
          { kind: 'Submenu', text: 'Agent', items: [
            { id: 'open', text: 'Open Vemo Agent', accelerator: 'CmdOrCtrl+Shift+O' },
            { kind: 'CheckMenuItem', id: 'pause', text: 'Pause tasks', checked: false },
            { kind: 'IconMenuItem', id: 'status', text: 'Status: ready', icon: dot(16, [47, 158, 68]) },
            { kind: 'Predefined', item: 'Separator' },
            { kind: 'Predefined', item: 'Quit' },
          ] },
          { kind: 'Submenu', text: 'Edit', items: [
            { kind: 'Predefined', item: 'Copy' },
            { kind: 'Predefined', item: 'Paste' },
          ] },
        ],
      },
    }).then((made) => made, (error) => { built = null; throw error; });
    return built;
  }

  bridge.listen('vemo://menu-item', (event) => {
    const { id, checked } = event.payload;
    menuOut.textContent = checked === undefined ? `chosen: ${id}` : `chosen: ${id} (${checked ? 'on' : 'off'})`;
  });
  bridge.listen('vemo://tray-event', (event) => {
    const { type, button, position } = event.payload;
    trayOut.textContent = type === 'Click'
      ? `${button} click at ${position.x}, ${position.y}` : `${type}`;
  });

  section.querySelector('#menutray-popup').addEventListener('click', async (event) => {
    try {
      const { rid } = await pageMenu();
      const agent = (await menu('items', { rid }))[0];
      const chosen = await menu('popup', { rid: agent.rid, at: { x: event.clientX, y: event.clientY } });
      if (chosen === null) menuOut.textContent = 'closed without a choice';
    } catch (error) {
      menuOut.textContent = `failed: ${error}`;
    }
  });

  section.querySelector('#menutray-bar').addEventListener('click', async () => {
    try {
      const { rid } = await pageMenu();
      await menu('set_as_app_menu', { rid });
      menuOut.textContent = 'now the menu bar (Ctrl+Shift+O opens)';
    } catch (error) {
      menuOut.textContent = `failed: ${error}`;
    }
  });

  section.querySelector('#menutray-icon').addEventListener('click', async () => {
    try {
      const existing = await tray('get_by_id', { id: 'reference-tray' });
      if (existing !== null) {
        await tray('remove_by_id', { id: 'reference-tray' });
        trayOut.textContent = 'removed';
        return;
      }
      const { rid } = await pageMenu();
      const agent = (await menu('items', { rid }))[0];
      await tray('new', {
        options: {
          id: 'reference-tray', title: 'Vemo Agent', tooltip: 'Vemo Agent is running',
          icon: dot(22, [59, 91, 219]), menu: agent.rid, showMenuOnLeftClick: false,
        },
      });
      trayOut.textContent = 'shown (left click: an event; right click: the menu); click again to remove';
    } catch (error) {
      trayOut.textContent = `failed: ${error}`;
    }
  });
})();
