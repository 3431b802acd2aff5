// Everything the extension uses from AppKit, in one include.
#pragma once

#include "platform/appkit/Controls.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/NSAnimationContext.h"
#include "platform/appkit/NSAppearance.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSColor.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSFont.h"
#include "platform/appkit/NSGraphicsContext.h"
#include "platform/appkit/NSImage.h"
#include "platform/appkit/NSMenu.h"
#include "platform/appkit/NSPasteboard.h"
#include "platform/appkit/NSScreen.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWorkspace.h"
