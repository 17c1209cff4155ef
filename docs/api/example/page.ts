// A small page written against vemo-desktop.d.ts: what a page of Vemo Agent typically does with
// `window.vemoDesktop`. `make test` compiles it with the declarations (tsc --noEmit), so every
// call below is one the declarations accept, and every result is used as the type they give.
export {};

const desktop = window.vemoDesktop;

// Errors arrive as the command's error text.
function report(what: string) {
  return (error: unknown) => console.warn(`${what} failed: ${String(error)}`);
}

// --- start-up: tell the program the page is ready, follow the desktop's theme ---

async function start(): Promise<void> {
  await desktop.invoke("app_ready", { reason: "page loaded" });
  const [name, version] = await Promise.all([
    desktop.invoke("plugin:app|name"),
    desktop.invoke("plugin:app|version"),
  ]);
  document.title = `${name} ${version}`;

  const theme = await desktop.invoke("plugin:window|theme");
  document.documentElement.classList.toggle("dark", theme === "dark");
  await desktop.invoke("set_ui_theme", { theme });

  // The program's menu bar reports its own items by id.
  await desktop.listen("vemo-agent-menu-action", ({ payload }) => {
    if (payload === "new-session") void newSession();
  });
  // A second launch brings this page forward.
  await desktop.invoke("plugin:app|register_listener", { event: "reopen" });
  await desktop.listen("app-reopen", ({ payload }) => {
    if (!payload.hasVisibleWindows) void desktop.invoke("show_main_window_cmd");
  });
  await desktop.invoke("window_painted");
}

async function newSession(): Promise<void> {
  const token: string = await desktop.invoke("get_desktop_api_token");
  await fetch("/api/sessions", { method: "POST", headers: { authorization: `Bearer ${token}` } });
}

// --- files: open with, reveal, choose ---

async function openWith(path: string): Promise<void> {
  const apps = await desktop.invoke("list_apps_for_file", { path });
  const chosen = await desktop.invoke("show_popup_menu", {
    items: [
      { kind: "item", id: "open", text: "Open", enabled: true },
      { kind: "separator" },
      {
        kind: "submenu",
        text: "Open With",
        enabled: apps.length > 0,
        items: apps.map((app) => ({
          kind: "item" as const,
          id: app.path,
          text: app.isDefault ? `${app.name} (default)` : app.name,
          enabled: true,
        })),
      },
      { kind: "item", id: "reveal", text: "Show in Folder", enabled: true },
      { kind: "predefined", item: "Copy" },
    ],
  });
  if (chosen === "open") await desktop.invoke("open_path", { path });
  else if (chosen === "reveal") await desktop.invoke("reveal_item_in_dir", { path });
  else if (chosen !== null) await desktop.invoke("open_path_with", { path, app: chosen });
}

async function attachFiles(): Promise<string[]> {
  const paths = await desktop.invoke("plugin:dialog|open", {
    title: "Attach Files",
    multiple: true,
    filters: [{ name: "Images", extensions: ["png", "jpg"] }],
  });
  return paths ?? [];
}

async function exportLog(): Promise<void> {
  const folder = await desktop.invoke("plugin:path|resolve_directory", { directory: "Download" });
  const target = await desktop.invoke("plugin:dialog|save", {
    defaultPath: await desktop.invoke("plugin:path|join", { paths: [folder, "session.log"] }),
  });
  if (target !== null) console.info(`saving to ${target}`);
}

// --- the window: a custom title bar ---

function titleBar(bar: HTMLElement): void {
  bar.addEventListener("mousedown", (event) => {
    if (event.button === 0 && event.detail === 1) {
      desktop.invoke("plugin:window|start_dragging").catch(report("dragging"));
    }
  });
  bar.addEventListener("dblclick", () => {
    void desktop.invoke("plugin:window|internal_toggle_maximize");
  });
}

async function describeWindow(): Promise<string> {
  const [size, scale, monitor] = await Promise.all([
    desktop.invoke("plugin:window|inner_size"),
    desktop.invoke("plugin:window|scale_factor"),
    desktop.invoke("plugin:window|current_monitor"),
  ]);
  const where = monitor ? `${monitor.name ?? "a monitor"} of ${monitor.size.width}px` : "nowhere";
  return `${size.width / scale}×${size.height / scale} on ${where}`;
}

// --- a page-built menu bar and a status icon ---

async function menus(): Promise<void> {
  const clicks = new desktop.Channel<VemoDesktop.MenuItemClick>((click) => {
    if (click.id === "wrap") console.info(`wrap lines: ${String(click.checked)}`);
  });
  const wrap = await desktop.invoke("plugin:menu|new", {
    kind: "CheckMenuItem",
    options: { id: "wrap", text: "Wrap Lines", checked: true, accelerator: "CmdOrCtrl+Shift+W" },
    handler: clicks,
  });
  const bar = await desktop.invoke("plugin:menu|create_default");
  const view = await desktop.invoke("plugin:menu|items", { rid: bar.rid });
  const viewMenu = view.find((item) => item.kind === "Submenu" && item.id !== "");
  if (viewMenu) await desktop.invoke("plugin:menu|append", { rid: viewMenu.rid, items: wrap.rid });
  await desktop.invoke("plugin:menu|set_as_app_menu", { rid: bar.rid });

  const trayMenu = await desktop.invoke("plugin:menu|new", {
    kind: "Menu",
    options: {
      items: [
        { id: "show", text: "Show Window" },
        { item: "Separator" },
        { kind: "Predefined", item: "Quit" },
      ],
    },
  });
  const icon = await desktop.invoke("plugin:tray|new", {
    options: { id: "status", tooltip: "Vemo Agent", menu: trayMenu.rid, icon: "/usr/share/pixmaps/vemo.png" },
    handler: new desktop.Channel<VemoDesktop.TrayEvent>((event) => {
      if (event.type === "Click" && event.button === "Left") {
        void desktop.invoke("show_main_window_cmd");
      }
    }),
  });
  await desktop.invoke("plugin:tray|set_tooltip", { rid: icon.rid, tooltip: null });
  await desktop.listen("vemo://menu-item", ({ payload }) => {
    if (payload.id === "show") void desktop.invoke("show_main_window_cmd");
  });
}

// --- notifications ---

async function notifyDone(title: string): Promise<void> {
  if ((await desktop.invoke("plugin:notification|permission_state")) !== "granted") return;
  await desktop.invoke("plugin:notification|register_listener", { event: "action" });
  const unlisten = await desktop.listen("notification-action", ({ payload }) => {
    if (payload.actionId === "open") void desktop.invoke("show_main_window_cmd");
  });
  const id = await desktop.invoke("plugin:notification|notify", {
    title,
    body: "The agent finished its task.",
    icon: "dialog-information",
    urgency: "normal",
    actions: [{ id: "open", title: "Open" }],
  });
  const active = await desktop.invoke("plugin:notification|get_active");
  if (!active.some((n) => n.id === id)) await unlisten();
}

// --- self-update with progress ---

async function update(progress: HTMLProgressElement): Promise<void> {
  const offer = await desktop.invoke("plugin:updater|check");
  if (offer === null) return;
  let received = 0;
  const onEvent = new desktop.Channel<VemoDesktop.DownloadEvent>((message) => {
    switch (message.event) {
      case "Started":
        progress.max = message.data.contentLength ?? 0;
        break;
      case "Progress":
        received += message.data.chunkLength;
        progress.value = received;
        break;
      case "Finished":
        progress.removeAttribute("value");
        break;
    }
  });
  await desktop.invoke("plugin:updater|download_and_install", { rid: offer.rid, onEvent });
  await desktop.invoke("plugin:process|restart");
}

// --- the page's own events ---

async function broadcast(): Promise<void> {
  const stop = await desktop.listen<"draft-saved">("draft-saved", (event) => {
    console.info(`${event.event} #${event.id}:`, event.payload);
  });
  await desktop.emit("draft-saved", { at: Date.now() });
  await stop();
}

async function settings(): Promise<void> {
  const login = await desktop.invoke("plugin:autostart|is_enabled");
  await desktop.invoke(login ? "plugin:autostart|disable" : "plugin:autostart|enable");
  await desktop.invoke("set_close_quits", { quit: false });
  const freed = await desktop.invoke("clear_app_cache");
  console.info(`cache: ${freed} bytes freed`);
  await desktop.invoke("plugin:clipboard-manager|write_text", { text: await describeWindow() });
}

start()
  .then(() => menus())
  .catch(report("start-up"));
const bar = document.querySelector<HTMLElement>("#title-bar");
if (bar) titleBar(bar);
Object.assign(window, { openWith, attachFiles, exportLog, notifyDone, update, broadcast, settings });
