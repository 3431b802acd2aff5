// Window and view work belongs on the main thread. In builds with debug checks, touching a panel
// or a view from another thread stops the process with a clear message, as the platform's
// main-thread checker does.
#pragma once

void NSRequireMainThread(const char* api);
