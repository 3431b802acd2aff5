// The application object, for what views ask of it: the direction their layout runs in.
#pragma once

enum NSUserInterfaceLayoutDirection : long {
  NSUserInterfaceLayoutDirectionLeftToRight = 0,
  NSUserInterfaceLayoutDirectionRightToLeft = 1,
};

class NSApplication {
 public:
  static NSApplication& sharedApplication();

  // Right to left when the language of the main bundle's localization in use is written right to
  // left (Arabic, Hebrew), else left to right: the direction every view lays out in unless it is
  // given its own. Followed afresh on each call: a view takes it when it is made.
  NSUserInterfaceLayoutDirection userInterfaceLayoutDirection() const;
};
