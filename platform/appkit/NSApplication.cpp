/*
 * Turns the main bundle's preferred localization into a layout direction through NSLocale; any
 * answer other than right to left gives left to right.
 */
#include "platform/appkit/NSApplication.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocale.h"

NSApplication& NSApplication::sharedApplication() {
  static NSApplication application;
  return application;
}

NSUserInterfaceLayoutDirection NSApplication::userInterfaceLayoutDirection() const {
  std::string language = NSBundle::mainBundle()->preferredLocalization();
  return NSLocale::characterDirectionForLanguage(language) == NSLocaleLanguageDirectionRightToLeft
             ? NSUserInterfaceLayoutDirectionRightToLeft
             : NSUserInterfaceLayoutDirectionLeftToRight;
}
