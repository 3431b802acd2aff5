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

#include "host/plugins/common/FilePaths.h"
#include "host/plugins/menus/FileManagerMenu.h"

// The file manager's own names: nemo_… / Nemo… / NEMO_… or caja_… / Caja… / CAJA_….
#if defined(TROVIK_FOR_NEMO)
#define TROVIK_FM_CALL(name) nemo_##name
#define TROVIK_FM_TYPE(name) Nemo##name
#define TROVIK_FM_MACRO(name) NEMO_##name
#else
#define TROVIK_FM_CALL(name) caja_##name
#define TROVIK_FM_TYPE(name) Caja##name
#define TROVIK_FM_MACRO(name) CAJA_##name
#endif

namespace file_manager {

using FileInfo = TROVIK_FM_TYPE(FileInfo);
#if defined(TROVIK_FOR_NEMO)
using FileInfoIface = NemoFileInfoInterface;
#else
using FileInfoIface = CajaFileInfoIface;
#endif
inline GType fileInfoType() {
  return TROVIK_FM_MACRO(TYPE_FILE_INFO);
}
using MenuProviderIface = TROVIK_FM_TYPE(MenuProviderIface);
using MenuProvider = TROVIK_FM_TYPE(MenuProvider);
inline GType menuProviderType() {
  return TROVIK_FM_MACRO(TYPE_MENU_PROVIDER);
}
inline GFile* location(FileInfo* file) {
  return TROVIK_FM_CALL(file_info_get_location)(file);
}
// What an item that is no local file leads to (a recent, favorite or trashed item's file).
inline GFile* activation(FileInfo* file) {
  return trovik_plugin::fileOfUri(TROVIK_FM_CALL(file_info_get_activation_uri)(file));
}

using MenuApi = trovik_plugin::MenuCalls<TROVIK_FM_TYPE(MenuItem), TROVIK_FM_TYPE(Menu),
                                         TROVIK_FM_CALL(menu_item_new), TROVIK_FM_CALL(menu_new),
                                         TROVIK_FM_CALL(menu_append_item),
                                         TROVIK_FM_CALL(menu_item_set_submenu), true>;

}  // namespace file_manager
