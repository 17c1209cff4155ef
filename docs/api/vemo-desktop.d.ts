// TypeScript declarations of `window.vemoDesktop`, the page API of Vemo Agent 0.8.9.
//
// Include this file in a page's compilation (tsconfig "files", or
// `/// <reference path=".../vemo-desktop.d.ts" />`): it declares the global `vemoDesktop`
// (also reached as `window.vemoDesktop`) and the namespace `VemoDesktop` with every command the
// page is granted — its arguments and its result — and the events the program sends.
//
// What each command does, and its error texts, are in the documents beside this file
// (vemo-desktop.md, commands.md, builtins.md, menu-tray.md, services.md, notification.md,
// updater.md). A call's promise rejects with the error text, a string.
//
// Optional arguments may be left out or given as null; arguments a command does not read are
// ignored by the program, and refused here so that a misspelt key is caught.

declare namespace VemoDesktop {
  // --- the bridge ---

  interface Bridge {
    /**
     * Calls `command` with `args` (a JSON object; left out: `{}`). Resolves with the command's
     * result, rejects with its error text (a string). `plugin:dialog|open` answers an array of
     * paths exactly when `multiple` is true.
     */
    invoke(
      command: "plugin:dialog|open",
      args: DialogOpenArgs & { multiple: true },
    ): Promise<string[] | null>;
    invoke(
      command: "plugin:dialog|open",
      args?: DialogOpenArgs & { multiple?: false | null },
    ): Promise<string | null>;
    invoke<C extends CommandName>(command: C, ...args: InvokeArgs<C>): Promise<CommandResult<C>>;

    /**
     * Starts delivering `event` to `handler`; resolves, once the program registered the
     * listener, with the function that stops it (which resolves with null).
     */
    listen<E extends string>(
      event: E,
      handler: (event: EventMessage<EventPayload<E>>) => void,
    ): Promise<UnlistenFn>;

    /** Sends `event` with `payload` (left out: null) to every page listening to it, this one included. */
    emit(event: string, payload?: unknown): Promise<null>;

    /** Makes a channel: the way a command sends the page a stream of messages. */
    readonly Channel: ChannelConstructor;
  }

  type UnlistenFn = () => Promise<null>;

  /** What a `listen` handler receives. */
  interface EventMessage<P = unknown> {
    /** The event's name. */
    event: string;
    /** The listener's own number (the one `plugin:event|listen` was given). */
    id: number;
    payload: P;
  }

  interface Channel<T = unknown> {
    /** The channel's number in this page. */
    readonly id: number;
    /** Called with each message, in the order the program sent them. */
    onmessage: (message: T) => void;
    /** Stops delivery: later messages are dropped. */
    close(): void;
    /** The form in which a channel travels as an argument ("__CHANNEL__:<id>"). */
    toJSON(): string;
  }

  interface ChannelConstructor {
    new <T = unknown>(onmessage?: (message: T) => void): Channel<T>;
    readonly prototype: Channel;
  }

  // --- shared shapes ---

  /** A whole number from 1: an image, a menu node or a tray icon of the calling window. */
  type ResourceId = number;
  /** Bytes: an array of numbers from 0 to 255, or base64 text (standard alphabet, padded). */
  type Bytes = readonly number[] | string;
  /** Physical pixels. */
  interface Position {
    x: number;
    y: number;
  }
  /** Physical pixels. */
  interface Size {
    width: number;
    height: number;
  }
  /** Logical pixels from the top-left corner of the page. */
  interface PagePoint {
    x: number;
    y: number;
  }
  interface Monitor {
    /** The output's name ("HDMI-1"), or null when the display does not tell. */
    name: string | null;
    position: Position;
    size: Size;
    scaleFactor: number;
    /** The part left by panels and docks. */
    workArea: { position: Position; size: Size };
  }
  /** Arguments of a command that reads none. */
  type NoArgs = { [key: string]: never };
  /** The window (or webview) a command is aimed at; left out: the calling one. */
  interface LabelArg {
    label?: string | null;
  }
  type Theme = "light" | "dark";

  // --- the program's own commands ---

  /** An entry of `show_popup_menu`. */
  type PopupEntry =
    | { kind: "item"; id: string; text: string; enabled: boolean; checked?: boolean | null }
    | { kind: "separator" }
    | { kind: "submenu"; text: string; enabled: boolean; items: PopupEntry[] }
    | {
        kind: "predefined";
        item: "Cut" | "Copy" | "Paste" | "Undo" | "Redo" | "SelectAll";
        text?: string | null;
      };

  interface AppForFile {
    /** The application's display name. */
    name: string;
    /** Its `.desktop` file: what `open_path_with` takes as `app`. */
    path: string;
    isDefault: boolean;
  }

  // --- path ---

  type BaseDirectory =
    | "AppData"
    | "AppLocalData"
    | "AppCache"
    | "AppConfig"
    | "AppLog"
    | "Resource"
    | "Home"
    | "Data"
    | "LocalData"
    | "Cache"
    | "Config"
    | "Executable"
    | "Font"
    | "Runtime"
    | "Temp"
    | "Desktop"
    | "Document"
    | "Download"
    | "Audio"
    | "Picture"
    | "Public"
    | "Video"
    | "Template";

  // --- event ---

  type EmitTarget =
    | string
    | { kind?: "AnyLabel" | "Window" | "Webview" | "WebviewWindow" | null; label: string }
    | { kind: "Any" | "App"; label?: string | null };

  // --- menu and tray ---

  type MenuKind = "Menu" | "Submenu" | "MenuItem" | "CheckMenuItem" | "IconMenuItem" | "Predefined";
  type PredefinedItem =
    | "Separator"
    | "About"
    | "Services"
    | "Hide"
    | "HideOthers"
    | "Quit"
    | "Undo"
    | "Redo"
    | "Cut"
    | "Copy"
    | "Paste"
    | "SelectAll"
    | "Fullscreen"
    | "Minimize"
    | "Maximize"
    | "CloseWindow";

  /**
   * A picture for a menu entry or a tray icon: straight RGBA pixels (sides 1 to 1024), an image
   * file's bytes (at most 8 MiB), or the absolute path of an image file. Not an image `rid`.
   */
  type Icon = { rgba: Bytes; width: number; height: number } | readonly number[] | string;

  /** A node as menu commands describe it. */
  interface MenuItemRef {
    rid: ResourceId;
    kind: MenuKind;
    id: string;
  }
  /** What `new` and `create_default` answer. */
  interface NewResource {
    rid: ResourceId;
    id: string;
  }

  interface MenuNodeOptions {
    /** The page's name for the node, reported with its clicks; default: the rid as text. */
    id?: string | null;
  }
  interface MenuOptions extends MenuNodeOptions {
    items?: MenuEntries | null;
  }
  interface SubmenuOptions extends MenuNodeOptions {
    text?: string | null;
    enabled?: boolean | null;
    items?: MenuEntries | null;
  }
  interface MenuItemOptions extends MenuNodeOptions {
    text?: string | null;
    enabled?: boolean | null;
    /** "CmdOrCtrl+Shift+N" style. */
    accelerator?: string | null;
  }
  interface CheckMenuItemOptions extends MenuItemOptions {
    checked?: boolean | null;
  }
  interface IconMenuItemOptions extends MenuItemOptions {
    icon?: Icon | null;
  }
  interface PredefinedOptions extends MenuNodeOptions {
    item: PredefinedItem;
    text?: string | null;
  }

  /** An existing node: its rid, or [rid, kind] (the kind, when given, must be the node's). */
  type MenuItemReference = ResourceId | [ResourceId] | [ResourceId, MenuKind];
  /** A new node made in place; without `kind` it is told from its options. */
  type NewMenuEntry =
    | (SubmenuOptions & { kind?: "Submenu" | null })
    | (MenuItemOptions & { kind?: "MenuItem" | null })
    | (CheckMenuItemOptions & { kind?: "CheckMenuItem" | null })
    | (IconMenuItemOptions & { kind?: "IconMenuItem" | null })
    | (PredefinedOptions & { kind?: "Predefined" | null });
  type MenuEntry = MenuItemReference | NewMenuEntry;
  /** One entry or an array of them. */
  type MenuEntries = MenuEntry | readonly MenuEntry[];

  type MenuNewArgs = { handler?: Channel<MenuItemClick> | null } & (
    | { kind: "Menu"; options?: MenuOptions | null }
    | { kind: "Submenu"; options?: SubmenuOptions | null }
    | { kind: "MenuItem"; options?: MenuItemOptions | null }
    | { kind: "CheckMenuItem"; options?: CheckMenuItemOptions | null }
    | { kind: "IconMenuItem"; options?: IconMenuItemOptions | null }
    | { kind: "Predefined"; options: PredefinedOptions }
  );

  /** A menu command's target; `kind`, when given, must be the node's kind. */
  interface MenuTarget {
    rid: ResourceId;
    kind?: MenuKind | null;
  }

  /** The payload of `vemo://menu-item`, and the message on an item's `handler` channel. */
  interface MenuItemClick {
    id: string;
    rid: ResourceId;
    /** The new state, for a CheckMenuItem only. */
    checked?: boolean;
  }

  interface TrayOptions {
    /** Unique among the program's icons; default: the rid as text. */
    id?: string | null;
    icon?: Icon | null;
    /** A Menu or Submenu. */
    menu?: ResourceId | null;
    tooltip?: string | null;
    /** Default: the product name. */
    title?: string | null;
    /** Default: true. */
    showMenuOnLeftClick?: boolean | null;
    /** Template icons do not exist on Linux: true is refused. */
    iconAsTemplate?: false | null;
    /** Kept, not used: icons travel as pixels. */
    tempDirPath?: string | null;
  }

  /** The payload of `vemo://tray-event`, and the message on an icon's `handler` channel. */
  type TrayEvent =
    | {
        id: string;
        rid: ResourceId;
        type: "Click";
        button: "Left" | "Middle" | "Right";
        /** Screen pixels, as the status-area host reports them. */
        position: Position;
      }
    | {
        id: string;
        rid: ResourceId;
        type: "Scroll";
        delta: number;
        /** As the host sends it: "vertical" or "horizontal" by the protocol. */
        orientation: string;
      };

  // --- notification ---

  type Urgency = "low" | "normal" | "critical";
  interface NotificationAction {
    id: string;
    title: string;
  }
  interface NotificationOptions {
    title: string;
    body?: string | null;
    /** A theme icon's name (letters, digits, "-", "_", "."): no path, no address. */
    icon?: string | null;
    tag?: string | null;
    silent?: boolean | null;
    /** A theme sound's name. */
    sound?: string | null;
    urgency?: Urgency | null;
    channelId?: string | null;
    actionTypeId?: string | null;
    actions?: readonly NotificationAction[] | null;
    /** Milliseconds since 1970-01-01 UTC. */
    schedule?: { at: number } | null;
  }
  /** A notification as `get_active` and `get_pending` describe it. */
  interface NotificationDescription {
    id: number;
    title: string;
    body: string;
    icon?: string;
    tag?: string;
    sound?: string;
    urgency?: Urgency;
    silent?: boolean;
    channelId?: string;
    actionTypeId?: string;
    actions?: NotificationAction[];
    schedule?: { at: number };
  }
  type Importance = 0 | 1 | 2 | 3 | 4 | 5;
  interface NotificationChannelArgs {
    id: string;
    name: string;
    description?: string | null;
    importance?: Importance | null;
    sound?: string | null;
    silent?: boolean | null;
  }
  interface NotificationChannel {
    id: string;
    name: string;
    description: string;
    importance: Importance;
    silent: boolean;
    sound?: string;
  }
  interface NotificationActionPayload {
    id: number;
    /** The chosen action's id, or "default" for a click on the notification itself. */
    actionId: string;
  }
  type NotificationClosedPayload =
    | { id: number; reason: "expired" | "dismissed" | "closed" | "undefined" }
    | { id: number; reason: "failed"; error: string };

  // --- dialog ---

  interface DialogFilter {
    name: string;
    /** Without the dot; "*" for every file. */
    extensions: readonly string[];
  }
  interface DialogSaveArgs {
    title?: string | null;
    defaultPath?: string | null;
    filters?: readonly DialogFilter[] | null;
  }
  interface DialogOpenArgs extends DialogSaveArgs {
    multiple?: boolean | null;
    directory?: boolean | null;
  }

  // --- updater ---

  interface UpdateOffer {
    rid: number;
    version: string;
    currentVersion: string;
    date: string | null;
    body: string | null;
  }
  type DownloadEvent =
    | { event: "Started"; data: { contentLength: number | null } }
    | { event: "Progress"; data: { chunkLength: number } }
    | { event: "Finished" };

  // --- the command table ---

  interface Command<A, R> {
    args: A;
    result: R;
  }

  /** Every command the page is granted (141), by the name it is called with. */
  interface Commands {
    // the program's own commands (commands.md)
    quit_app: Command<NoArgs, null>;
    set_ui_theme: Command<{ theme: Theme }, null>;
    open_external_url: Command<{ url: string }, null>;
    app_ready: Command<{ reason?: string | null }, null>;
    reveal_item_in_dir: Command<{ path: string }, null>;
    show_main_window_cmd: Command<NoArgs, null>;
    window_painted: Command<NoArgs, null>;
    get_desktop_api_token: Command<NoArgs, string>;
    list_apps_for_file: Command<{ path: string }, AppForFile[]>;
    open_log_dir: Command<NoArgs, null>;
    open_path: Command<{ path: string }, null>;
    open_path_with: Command<{ path: string; app: string }, null>;
    set_close_quits: Command<{ quit: boolean }, null>;
    /** The chosen item's id, or null. */
    show_popup_menu: Command<{ items: readonly PopupEntry[]; at?: PagePoint | null }, string | null>;
    /** Bytes freed. */
    clear_app_cache: Command<NoArgs, number>;

    // app (builtins.md)
    "plugin:app|name": Command<NoArgs, string>;
    "plugin:app|version": Command<NoArgs, string>;
    "plugin:app|identifier": Command<NoArgs, string>;
    "plugin:app|host_version": Command<NoArgs, string>;
    "plugin:app|bundle_type": Command<NoArgs, "appimage" | null>;
    "plugin:app|supports_multiple_windows": Command<NoArgs, true>;
    /** A listener id. */
    "plugin:app|register_listener": Command<{ event: "reopen" | "exit-requested" }, number>;
    "plugin:app|remove_listener": Command<{ id: number }, null>;

    // event (builtins.md; listen and emit are what vemoDesktop.listen and .emit call)
    "plugin:event|listen": Command<{ event: string; handler: number }, number>;
    "plugin:event|unlisten": Command<{ event: string; eventId: number }, null>;
    "plugin:event|emit": Command<{ event: string; payload?: unknown }, null>;
    "plugin:event|emit_to": Command<{ event: string; target: EmitTarget; payload?: unknown }, null>;

    // image (builtins.md)
    "plugin:image|new": Command<{ rgba: Bytes; width: number; height: number }, ResourceId>;
    "plugin:image|from_bytes": Command<{ bytes: Bytes }, ResourceId>;
    "plugin:image|from_path": Command<{ path: string }, ResourceId>;
    /** Base64 of width × height × 4 bytes. */
    "plugin:image|rgba": Command<{ rid: ResourceId }, string>;
    "plugin:image|size": Command<{ rid: ResourceId }, Size>;

    // menu (menu-tray.md)
    "plugin:menu|new": Command<MenuNewArgs, NewResource>;
    "plugin:menu|append": Command<MenuTarget & { items: MenuEntries }, null>;
    "plugin:menu|prepend": Command<MenuTarget & { items: MenuEntries }, null>;
    "plugin:menu|insert": Command<MenuTarget & { items: MenuEntries; position: number }, null>;
    "plugin:menu|remove": Command<MenuTarget & { item: MenuItemReference }, null>;
    "plugin:menu|remove_at": Command<MenuTarget & { position: number }, MenuItemRef | null>;
    "plugin:menu|items": Command<MenuTarget, MenuItemRef[]>;
    "plugin:menu|get": Command<MenuTarget & { id: string }, MenuItemRef | null>;
    /** Once the menu closed: the chosen entry's id, or null. */
    "plugin:menu|popup": Command<
      MenuTarget & { window?: string | null; at?: PagePoint | null },
      string | null
    >;
    "plugin:menu|create_default": Command<NoArgs, NewResource>;
    /** The page menu it replaced, or null. */
    "plugin:menu|set_as_app_menu": Command<MenuTarget, MenuItemRef | null>;
    "plugin:menu|set_as_window_menu": Command<
      MenuTarget & { window?: string | null },
      MenuItemRef | null
    >;
    /** Always refused: macOS only. */
    "plugin:menu|set_as_windows_menu_for_nsapp": Command<NoArgs, never>;
    /** Always refused: macOS only. */
    "plugin:menu|set_as_help_menu_for_nsapp": Command<NoArgs, never>;
    "plugin:menu|text": Command<MenuTarget, string>;
    "plugin:menu|set_text": Command<MenuTarget & { text: string }, null>;
    "plugin:menu|is_enabled": Command<MenuTarget, boolean>;
    "plugin:menu|set_enabled": Command<MenuTarget & { enabled: boolean }, null>;
    "plugin:menu|is_checked": Command<MenuTarget, boolean>;
    "plugin:menu|set_checked": Command<MenuTarget & { checked: boolean }, null>;
    "plugin:menu|set_accelerator": Command<MenuTarget & { accelerator?: string | null }, null>;
    "plugin:menu|set_icon": Command<MenuTarget & { icon?: Icon | null }, null>;

    // path (builtins.md)
    "plugin:path|basename": Command<{ path: string; ext?: string | null }, string>;
    "plugin:path|dirname": Command<{ path: string }, string>;
    "plugin:path|extname": Command<{ path: string }, string>;
    "plugin:path|is_absolute": Command<{ path: string }, boolean>;
    "plugin:path|join": Command<{ paths: readonly string[] }, string>;
    "plugin:path|normalize": Command<{ path: string }, string>;
    "plugin:path|resolve": Command<{ paths: readonly string[] }, string>;
    "plugin:path|resolve_directory": Command<
      { directory: BaseDirectory; path?: string | null },
      string
    >;

    // resources (builtins.md)
    "plugin:resources|close": Command<{ rid: ResourceId }, null>;

    // tray (menu-tray.md)
    "plugin:tray|new": Command<
      { options?: TrayOptions | null; handler?: Channel<TrayEvent> | null },
      NewResource
    >;
    "plugin:tray|get_by_id": Command<{ id: string }, ResourceId | null>;
    "plugin:tray|remove_by_id": Command<{ id: string }, null>;
    "plugin:tray|set_icon": Command<{ rid: ResourceId; icon?: Icon | null }, null>;
    "plugin:tray|set_icon_as_template": Command<{ rid: ResourceId; asTemplate: false }, null>;
    "plugin:tray|set_icon_with_as_template": Command<
      { rid: ResourceId; icon?: Icon | null; asTemplate: false },
      null
    >;
    "plugin:tray|set_menu": Command<{ rid: ResourceId; menu?: ResourceId | null }, null>;
    "plugin:tray|set_show_menu_on_left_click": Command<{ rid: ResourceId; onLeft: boolean }, null>;
    "plugin:tray|set_temp_dir_path": Command<{ rid: ResourceId; path?: string | null }, null>;
    "plugin:tray|set_title": Command<{ rid: ResourceId; title?: string | null }, null>;
    "plugin:tray|set_tooltip": Command<{ rid: ResourceId; tooltip?: string | null }, null>;
    "plugin:tray|set_visible": Command<{ rid: ResourceId; visible: boolean }, null>;

    // webview (builtins.md)
    "plugin:webview|get_all_webviews": Command<NoArgs, { label: string; windowLabel: string }[]>;
    "plugin:webview|internal_toggle_devtools": Command<LabelArg, null>;
    "plugin:webview|webview_position": Command<LabelArg, Position>;
    "plugin:webview|webview_size": Command<LabelArg, Size>;

    // window (builtins.md); on Wayland positions read 0 (see vemo-desktop.md)
    "plugin:window|activity_name": Command<LabelArg, never>;
    "plugin:window|available_monitors": Command<NoArgs, Monitor[]>;
    "plugin:window|current_monitor": Command<LabelArg, Monitor | null>;
    "plugin:window|cursor_position": Command<LabelArg, Position>;
    "plugin:window|get_all_windows": Command<NoArgs, string[]>;
    "plugin:window|inner_position": Command<LabelArg, Position>;
    "plugin:window|inner_size": Command<LabelArg, Size>;
    "plugin:window|internal_toggle_maximize": Command<LabelArg, null>;
    "plugin:window|is_always_on_top": Command<LabelArg, boolean>;
    "plugin:window|is_closable": Command<LabelArg, boolean>;
    "plugin:window|is_decorated": Command<LabelArg, boolean>;
    "plugin:window|is_enabled": Command<LabelArg, boolean>;
    "plugin:window|is_focused": Command<LabelArg, boolean>;
    "plugin:window|is_fullscreen": Command<LabelArg, boolean>;
    "plugin:window|is_maximizable": Command<LabelArg, boolean>;
    "plugin:window|is_maximized": Command<LabelArg, boolean>;
    "plugin:window|is_minimizable": Command<LabelArg, boolean>;
    "plugin:window|is_minimized": Command<LabelArg, boolean>;
    "plugin:window|is_resizable": Command<LabelArg, boolean>;
    "plugin:window|is_visible": Command<LabelArg, boolean>;
    "plugin:window|monitor_from_point": Command<LabelArg & { x: number; y: number }, Monitor | null>;
    "plugin:window|outer_position": Command<LabelArg, Position>;
    "plugin:window|outer_size": Command<LabelArg, Size>;
    "plugin:window|primary_monitor": Command<LabelArg, Monitor | null>;
    "plugin:window|scale_factor": Command<LabelArg, number>;
    "plugin:window|scene_identifier": Command<LabelArg, never>;
    "plugin:window|theme": Command<LabelArg, Theme>;
    "plugin:window|title": Command<LabelArg, string>;
    "plugin:window|close": Command<LabelArg, null>;
    "plugin:window|minimize": Command<LabelArg, null>;
    "plugin:window|start_dragging": Command<LabelArg, null>;
    "plugin:window|toggle_maximize": Command<LabelArg, null>;

    // notification (notification.md)
    "plugin:notification|batch": Command<
      { notifications: readonly NotificationOptions[] },
      number[]
    >;
    "plugin:notification|cancel": Command<{ ids?: readonly number[] | null }, null>;
    "plugin:notification|check_permissions": Command<
      NoArgs,
      { notifications: "granted" | "prompt" }
    >;
    "plugin:notification|create_channel": Command<NotificationChannelArgs, null>;
    "plugin:notification|delete_channel": Command<{ id: string }, null>;
    "plugin:notification|get_active": Command<NoArgs, NotificationDescription[]>;
    "plugin:notification|get_pending": Command<
      NoArgs,
      (NotificationDescription & { schedule: { at: number } })[]
    >;
    "plugin:notification|is_permission_granted": Command<NoArgs, true | null>;
    "plugin:notification|list_channels": Command<NoArgs, NotificationChannel[]>;
    /** The notification's id. */
    "plugin:notification|notify": Command<NotificationOptions, number>;
    "plugin:notification|permission_state": Command<NoArgs, "granted" | "prompt">;
    "plugin:notification|register_action_types": Command<
      { types: readonly { id: string; actions: readonly NotificationAction[] }[] },
      null
    >;
    /** A listener id. */
    "plugin:notification|register_listener": Command<{ event: "action" | "closed" }, number>;
    "plugin:notification|remove_active": Command<{ ids?: readonly number[] | null }, null>;
    "plugin:notification|remove_listener": Command<{ id: number }, null>;
    "plugin:notification|request_permission": Command<NoArgs, "granted" | "default">;
    "plugin:notification|show": Command<NotificationOptions, number>;

    // autostart (services.md)
    "plugin:autostart|disable": Command<NoArgs, null>;
    "plugin:autostart|enable": Command<NoArgs, null>;
    "plugin:autostart|is_enabled": Command<NoArgs, boolean>;

    // clipboard-manager (services.md)
    "plugin:clipboard-manager|read_image": Command<
      NoArgs,
      { width: number; height: number; rgba: string }
    >;
    "plugin:clipboard-manager|read_text": Command<NoArgs, string>;
    "plugin:clipboard-manager|write_text": Command<{ text: string }, null>;

    // dialog (services.md); the chosen path, or null when cancelled
    "plugin:dialog|open": Command<DialogOpenArgs, string | string[] | null>;
    "plugin:dialog|save": Command<DialogSaveArgs, string | null>;

    // process (services.md)
    "plugin:process|restart": Command<NoArgs, null>;

    // updater (updater.md)
    "plugin:updater|check": Command<NoArgs, UpdateOffer | null>;
    "plugin:updater|download": Command<
      { rid: number; onEvent?: Channel<DownloadEvent> | null },
      null
    >;
    "plugin:updater|download_and_install": Command<
      { rid: number; onEvent?: Channel<DownloadEvent> | null },
      null
    >;
    "plugin:updater|install": Command<{ rid: number }, null>;
  }

  type CommandName = keyof Commands;
  type CommandArgs<C extends CommandName> = Commands[C]["args"];
  type CommandResult<C extends CommandName> = Commands[C]["result"];
  /** The arguments may be left out when the command needs none. */
  type InvokeArgs<C extends CommandName> = {} extends CommandArgs<C>
    ? [args?: CommandArgs<C>]
    : [args: CommandArgs<C>];

  // --- events ---

  /** The events the program sends, and their payloads. */
  interface Events {
    /** One of the menu bar's own items was chosen: its id. */
    "vemo-agent-menu-action": "new-session" | "settings-general" | "settings-models";
    /** The program was launched again while it runs (after `plugin:app|register_listener`). */
    "app-reopen": { hasVisibleWindows: boolean };
    /**
     * A launch brought links of the program's own scheme (`vemo:`): this launch's own, or a later
     * launch's, each delivered once after the page called `app_ready`.
     */
    "vemo-agent-open-url": { urls: string[]; cwd: string };
    /** The program has started to exit (after `plugin:app|register_listener`). */
    "app-exit-requested": { code: number };
    "vemo://menu-item": MenuItemClick;
    "vemo://tray-event": TrayEvent;
    /** After `plugin:notification|register_listener` with "action". */
    "notification-action": NotificationActionPayload;
    /** After `plugin:notification|register_listener` with "closed". */
    "notification-closed": NotificationClosedPayload;
  }
  /** A page's own events (`emit`) carry whatever it sent. */
  type EventPayload<E extends string> = E extends keyof Events ? Events[E] : unknown;
}

interface Window {
  /** In the top document of the main window only; frames do not have it. */
  readonly vemoDesktop: VemoDesktop.Bridge;
}
declare var vemoDesktop: VemoDesktop.Bridge;
