// The page's side of bench/soak.sh: run by the test fixture page (tests/fixtures/window-pages.cjs,
// which gives it report() and invoke()) as its initial.js, it calls a mix of the bridge's commands
// in a loop for as long as the program runs, the way a long session does, and reports every few
// seconds how many calls each command answered and refused ({event: 'soak'}).
(function () {
  'use strict';
  var counts = {};   // command -> {ok, err, error: the last refusal}
  var checks = {};   // what came back wrong though the call succeeded -> count
  var cycles = 0;
  var notifications = 'asking';
  var pendingPopup = null;  // the popup left open: the next one closes it

  function tally(name) {
    return counts[name] || (counts[name] = {ok: 0, err: 0});
  }
  function call(command, args) {
    var c = tally(command);
    return invoke(command, args).then(
        function (value) { c.ok++; return value; },
        function (error) { c.err++; c.error = String(error); return undefined; });
  }
  function wrong(what) {
    checks[what] = (checks[what] || 0) + 1;
  }
  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }
  function close(rid) {
    return rid === undefined ? Promise.resolve() : call('plugin:resources|close', {rid: rid});
  }

  var red = [];
  for (var i = 0; i < 4; i++) red.push(255, 0, 0, 255);

  // A menu built by the page, read and changed, popped up (left open: the next popup closes it,
  // which answers this one with null), then closed once its popup has answered.
  async function menus(n) {
    var menu = await call('plugin:menu|new', {kind: 'Menu', options: {items: [
      {id: 'rename', text: 'Rename ' + n},
      {item: 'Separator'},
      {kind: 'CheckMenuItem', id: 'wrap', text: 'Wrap', checked: n % 2 === 0},
      {kind: 'Submenu', text: 'More', items: [
        {id: 'b', text: 'B', accelerator: 'CmdOrCtrl+Shift+B'}, {item: 'Copy'}]},
      {kind: 'IconMenuItem', id: 'icon', text: 'Icon', icon: {rgba: red, width: 2, height: 2}},
    ]}});
    var extra = await call('plugin:menu|new', {kind: 'MenuItem', options: {id: 'extra', text: 'X'}});
    if (!menu || !extra) return;
    await call('plugin:menu|append', {rid: menu.rid, items: [extra.rid]});
    var items = await call('plugin:menu|items', {rid: menu.rid});
    if (!items || items.length !== 6) wrong('menu items after append');
    var wrap = await call('plugin:menu|get', {rid: menu.rid, id: 'wrap'});
    if (wrap) await call('plugin:menu|set_checked', {rid: wrap.rid, checked: n % 2 !== 0});
    await call('plugin:menu|set_text', {rid: extra.rid, text: 'Extra ' + n});
    await call('plugin:menu|text', {rid: extra.rid});
    var popup = n % 2 === 0
        ? call('plugin:menu|popup', {rid: menu.rid, at: {x: 40, y: 40}})
        : call('show_popup_menu', {items: [
            {kind: 'item', id: 'one', text: 'One', enabled: true},
            {kind: 'separator'},
            {kind: 'submenu', text: 'Sub', enabled: true, items: [
              {kind: 'item', id: 'two', text: 'Two', enabled: true, checked: true}]},
            {kind: 'predefined', item: 'Copy'}], at: {x: 60, y: 60}});
    var previous = pendingPopup;
    pendingPopup = popup;
    if (previous) {
      var answer = await Promise.race([previous, sleep(5000).then(function () { return 'open'; })]);
      if (answer === 'open') wrong('a popup stayed open after the next one opened');
      else if (answer !== null && answer !== undefined) wrong('a closed popup answered ' + answer);
    }
    popup.then(function () { close(menu.rid); close(extra.rid); });
  }

  // The menu bar replaced by a page menu now and then (the one before goes with it), and the
  // default menu made and dropped.
  async function menuBar(n) {
    var bar = await call('plugin:menu|new', {kind: 'Menu', options: {items: [
      {kind: 'Submenu', text: 'File', items: [{id: 'new', text: 'New ' + n,
                                               accelerator: 'CmdOrCtrl+N'}]},
      {kind: 'Submenu', text: 'Edit', items: [{item: 'Copy'}, {item: 'Paste'}]}]}});
    if (!bar) return;
    await call('plugin:menu|set_as_app_menu', {rid: bar.rid});
    await close(bar.rid);  // the menu bar holds it until the next one replaces it
    var made = await call('plugin:menu|create_default', {});
    if (made) await close(made.rid);
  }

  var windowQueries = ['inner_size', 'outer_size', 'inner_position', 'outer_position',
                       'is_focused', 'is_visible', 'is_maximized', 'is_decorated', 'title', 'theme',
                       'scale_factor', 'current_monitor', 'primary_monitor', 'available_monitors',
                       'cursor_position'];

  async function windowAppPath(n) {
    for (var q of windowQueries) await call('plugin:window|' + q, {});
    await call('plugin:webview|webview_size', {});
    await call('plugin:app|name', {});
    await call('plugin:app|version', {});
    var listener = await call('plugin:app|register_listener', {event: 'exit-requested'});
    if (listener !== undefined) await call('plugin:app|remove_listener', {id: listener});
    var joined = await call('plugin:path|join', {paths: ['/a', 'b', '..', 'c' + n]});
    if (joined !== undefined && joined !== '/a/c' + n) wrong('path join');
    await call('plugin:path|normalize', {path: '/x//y/./z/'});
    await call('plugin:path|basename', {path: '/a/b.txt', ext: '.txt'});
    await call('plugin:path|resolve_directory', {directory: 'AppCache', path: 'soak/' + n});
    await call('get_desktop_api_token', {});
    await call('set_close_quits', {quit: false});
    if (n % 5 === 0) await call('set_ui_theme', {theme: n % 10 === 0 ? 'dark' : 'light'});
  }

  // An event the page sends itself: listened to, emitted, received, listened to no more.
  async function events(n) {
    var got;
    var arrived = new Promise(function (resolve) { got = resolve; });
    var c = tally('event round trip');
    try {
      var unlisten = await window.vemoDesktop.listen('soak-tick', function (e) { got(e.payload); });
      await window.vemoDesktop.emit('soak-tick', {n: n, text: 'tick ' + n});
      var payload = await Promise.race([arrived, sleep(5000).then(function () { return null; })]);
      await unlisten();
      if (!payload || payload.n !== n) throw new Error('the event did not arrive');
      c.ok++;
    } catch (e) {
      c.err++;
      c.error = String(e);
    }
    await call('plugin:event|emit_to', {event: 'soak-other', target: {kind: 'Any'}, payload: n});
  }

  async function clipboard(n) {
    var text = 'soak text ' + n;
    await call('plugin:clipboard-manager|write_text', {text: text});
    var back = await call('plugin:clipboard-manager|read_text', {});
    if (back !== undefined && back !== text) wrong('clipboard text read back');
  }

  async function images(n) {
    var rgba = [];
    for (var i = 0; i < 16 * 16; i++) rgba.push(n & 255, 128, 0, 255);
    var rid = await call('plugin:image|new', {rgba: rgba, width: 16, height: 16});
    if (rid === undefined) return;
    await call('plugin:image|size', {rid: rid});
    await call('plugin:image|rgba', {rid: rid});
    await close(rid);
  }

  // Only where a notification server answers on the session bus.
  async function notify(n) {
    if (notifications !== 'shown') return;
    var id = await call('plugin:notification|notify',
                        {title: 'Soak ' + n, body: 'notification ' + n, tag: 'soak'});
    if (id !== undefined) await call('plugin:notification|remove_active', {ids: [id]});
  }

  function send() {
    return report({event: 'soak', cycles: cycles, counts: counts, checks: checks,
                   notifications: notifications}).catch(function () {});
  }

  async function run() {
    await invoke('app_ready', {reason: 'soak'}).catch(function () {});
    var granted = await call('plugin:notification|is_permission_granted', {});
    notifications = granted === true ? 'shown' : 'no notification server: skipped';
    setInterval(send, 5000);
    for (;;) {
      var n = ++cycles;
      for (var step of [menus, windowAppPath, events, clipboard, images, notify]) {
        try {
          await step(n);
        } catch (e) {
          wrong('exception in ' + step.name + ': ' + e);
        }
      }
      if (n % 10 === 0) await menuBar(n).catch(function (e) { wrong('menu bar: ' + e); });
      await sleep(200);
    }
  }
  run();
})();
