'use strict';
// Panel: the host's built-in services: app, path, window, webview, image, menu, tray.
