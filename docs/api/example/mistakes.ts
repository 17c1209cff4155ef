// Calls the program refuses, each caught by the declarations before the page runs. Every line
// below a `@ts-expect-error` must fail to compile: if the declarations ever accepted one of them,
// tsc would report the directive as unused and `make test` would fail.
export {};

const desktop = window.vemoDesktop;

async function mistakes(): Promise<void> {
  // A command the page is not granted ("Command plugin:window|set_size not allowed by ACL").
  // @ts-expect-error
  await desktop.invoke("plugin:window|set_size", { width: 800, height: 600 });
  // A bare name is matched exactly, with no trimming.
  // @ts-expect-error
  await desktop.invoke("open_path ", { path: "/tmp" });

  // A required argument left out ("command open_path missing required key path").
  // @ts-expect-error
  await desktop.invoke("open_path");
  // @ts-expect-error
  await desktop.invoke("open_path_with", { path: "/tmp/a.txt" });
  // Wrong JSON types: only a JSON boolean is a boolean, only a string a path.
  // @ts-expect-error
  await desktop.invoke("set_close_quits", { quit: "true" });
  // @ts-expect-error
  await desktop.invoke("plugin:path|basename", { path: 42 });
  // @ts-expect-error
  await desktop.invoke("plugin:image|size", { rid: "7" });
  // Values outside what the command reads.
  // @ts-expect-error
  await desktop.invoke("set_ui_theme", { theme: "Dark" });
  // @ts-expect-error
  await desktop.invoke("plugin:path|resolve_directory", { directory: "Downloads" });
  // @ts-expect-error
  await desktop.invoke("plugin:app|register_listener", { event: "exit" });
  // @ts-expect-error
  await desktop.invoke("plugin:notification|notify", { title: "Done", urgency: "high" });
  // @ts-expect-error
  await desktop.invoke("plugin:tray|set_icon_as_template", { rid: 3, asTemplate: true });
  // A popup entry without the members its kind needs.
  // @ts-expect-error
  await desktop.invoke("show_popup_menu", { items: [{ kind: "item", id: "a", text: "A" }] });
  // @ts-expect-error
  await desktop.invoke("show_popup_menu", { items: [{ kind: "predefined", item: "Quit" }] });
  // A Predefined menu node needs `item`; a Menu is never an item of another menu.
  // @ts-expect-error
  await desktop.invoke("plugin:menu|new", { kind: "Predefined" });
  // @ts-expect-error
  await desktop.invoke("plugin:menu|append", { rid: 1, items: [{ kind: "Menu" }] });
  // An argument the command does not read (the program would ignore the misspelt key).
  // @ts-expect-error
  await desktop.invoke("plugin:dialog|open", { mutliple: true });

  // Results are what the command answers, nothing more.
  const size = await desktop.invoke("plugin:window|inner_size");
  // @ts-expect-error
  console.log(size.x);
  const chosen = await desktop.invoke("show_popup_menu", { items: [] });
  // @ts-expect-error
  console.log(chosen.length);
  const one = await desktop.invoke("plugin:dialog|open", { multiple: false });
  // @ts-expect-error
  console.log(one?.map((path) => path));
  await desktop.listen("app-exit-requested", ({ payload }) => {
    // @ts-expect-error
    console.log(payload.hasVisibleWindows);
  });
}

Object.assign(window, { mistakes });
