'use strict';
// Panel: notifications. Sends a desktop notification with a "Reply" action through the
// notification service and shows what the user does with it (a click on the notification, the
// action, the close), through the page's standard Notification as well.
(function () {
  const bridge = window.vemoDesktop;
  const panels = document.getElementById('panels');
  if (!bridge || !panels) return;

  const section = document.createElement('section');
  section.innerHTML = `
    <dl>
      <dt>Notifications</dt><dd id="notify-permission">–</dd>
      <dt>Last notification</dt><dd id="notify-last">–</dd>
    </dl>
    <div class="actions">
      <button type="button" id="notify-send">Send a notification</button>
      <button type="button" id="notify-web">Send with Notification</button>
    </div>`;
  panels.appendChild(section);
  const last = section.querySelector('#notify-last');
  const permission = section.querySelector('#notify-permission');
  const show = (text) => { last.textContent = text; };
  // What happened to each notification, in order: "#3: shown, "reply" chosen, closed (dismissed)".
  const history = new Map();
  const note = (id, what) => {
    const steps = (history.get(id) || []).concat(what);
    history.set(id, steps);
    show(`#${id}: ${steps.join(', ')}`);
  };

  bridge.invoke('plugin:notification|permission_state').then(
    (state) => { permission.textContent = state === 'granted' ? 'a notification server answers' : 'no notification server'; },
    (error) => { permission.textContent = `unknown (${error})`; });

  // The service's events reach this window while it holds a listener of their kind.
  bridge.listen('notification-action', (event) => {
    const { id, actionId } = event.payload;
    note(id, actionId === 'default' ? 'clicked' : `"${actionId}" chosen`);
  });
  bridge.listen('notification-closed', (event) => {
    const { id, reason } = event.payload;
    note(id, `closed (${reason})`);
  });
  bridge.invoke('plugin:notification|register_listener', { event: 'action' }).catch(() => {});
  bridge.invoke('plugin:notification|register_listener', { event: 'closed' }).catch(() => {});

  section.querySelector('#notify-send').addEventListener('click', async () => {
    try {
      const id = await bridge.invoke('plugin:notification|notify', {
        title: 'Vemo Agent',
        body: 'A notification from the reference page. Try its "Reply" button.',
        icon: 'dialog-information',
        actions: [{ id: 'reply', title: 'Reply' }],
      });
      note(id, 'shown');
    } catch (error) {
      show(`failed: ${error}`);
    }
  });

  section.querySelector('#notify-web').addEventListener('click', async () => {
    const answer = await Notification.requestPermission();
    if (answer !== 'granted') return show(`permission: ${answer}`);
    const n = new Notification('Vemo Agent', { body: 'Click me (the page\'s standard Notification).' });
    n.onshow = () => show('Notification shown');
    n.onclick = () => show('Notification clicked');
    n.onerror = () => show('Notification failed');
  });
})();
