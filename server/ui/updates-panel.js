'use strict';
// Panel: checking for updates and installing one.
