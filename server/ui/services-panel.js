'use strict';
// Panel: platform services: login item, clipboard, dialogs, notifications, restart, open with.
