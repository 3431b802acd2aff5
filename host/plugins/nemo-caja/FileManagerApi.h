// Nemo and Caja descend from the same file manager, and their extension libraries differ mostly
// in the prefix of their names. This header maps the few calls the plugin makes onto one or the
// other: the plugin is compiled once with TROVIK_FOR_NEMO, once with TROVIK_FOR_CAJA.
#pragma once

#if defined(TROVIK_FOR_NEMO)
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-name-and-desc-provider.h>
#elif defined(TROVIK_FOR_CAJA)
#include <libcaja-extension/caja-configurable.h>
#include <libcaja-extension/caja-file-info.h>
#include <libcaja-extension/caja-menu-provider.h>
#else
#error "compile with TROVIK_FOR_NEMO or TROVIK_FOR_CAJA"
#endif

namespace file_manager {

#if defined(TROVIK_FOR_NEMO)
inline constexpr const char* kName = "Nemo";
using FileInfo = NemoFileInfo;
using FileInfoIface = NemoFileInfoInterface;
// A function, not a constant: the GObject type macro expands to a call that registers the type on
// first use, so its value exists only at run time.
inline GType fileInfoType() {
  return NEMO_TYPE_FILE_INFO;
}
using MenuProviderIface = NemoMenuProviderIface;
using MenuProvider = NemoMenuProvider;
// The interface that initialize() adds to the provider type. initMenuProvider casts the same
// interface's table to MenuProviderIface, so the two names must stay a pair.
inline GType menuProviderType() {
  return NEMO_TYPE_MENU_PROVIDER;
}
// The caller owns the returned reference: backgroundItems unrefs it once the path is made.
// fileItems passes this function by address to selectionOfFiles, so its signature matters too.
inline GFile* location(FileInfo* file) {
  return nemo_file_info_get_location(file);
}
inline FileInfo* fileInfo(gpointer data) {
  return NEMO_FILE_INFO(data);
}

// Given to fileManagerItems as its template argument, so the menu builder reaches the library
// through these names alone.
struct MenuApi {
  using Item = NemoMenuItem;
  using Submenu = NemoMenu;
  static constexpr bool kIcons = true;
  static Item* newItem(const char* name, const char* label, const char* tip, const char* icon) {
    return nemo_menu_item_new(name, label, tip, icon);
  }
  static Submenu* newSubmenu() { return nemo_menu_new(); }
  static void append(Submenu* menu, Item* item) { nemo_menu_append_item(menu, item); }
  static void setSubmenu(Item* item, Submenu* menu) { nemo_menu_item_set_submenu(item, menu); }
};
#else
// Reached only for Caja, since the #error above stops a build with neither macro. The plugin uses
// these names without an #if, so a change to one branch needs its match in the other.
inline constexpr const char* kName = "Caja";
using FileInfo = CajaFileInfo;
using FileInfoIface = CajaFileInfoIface;
inline GType fileInfoType() {
  return CAJA_TYPE_FILE_INFO;
}
using MenuProviderIface = CajaMenuProviderIface;
using MenuProvider = CajaMenuProvider;
inline GType menuProviderType() {
  return CAJA_TYPE_MENU_PROVIDER;
}
// As in the Nemo branch, the reference returned is the caller's to release.
inline GFile* location(FileInfo* file) {
  return caja_file_info_get_location(file);
}
inline FileInfo* fileInfo(gpointer data) {
  return CAJA_FILE_INFO(data);
}

struct MenuApi {
  using Item = CajaMenuItem;
  using Submenu = CajaMenu;
  // True for both file managers here, unlike Nautilus, whose menus show no icons.
  static constexpr bool kIcons = true;
  static Item* newItem(const char* name, const char* label, const char* tip, const char* icon) {
    return caja_menu_item_new(name, label, tip, icon);
  }
  static Submenu* newSubmenu() { return caja_menu_new(); }
  static void append(Submenu* menu, Item* item) { caja_menu_append_item(menu, item); }
  static void setSubmenu(Item* item, Submenu* menu) { caja_menu_item_set_submenu(item, menu); }
};
#endif

}  // namespace file_manager
