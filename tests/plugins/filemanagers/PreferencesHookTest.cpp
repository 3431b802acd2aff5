// The way from Nemo's and Caja's extension lists to the settings application, without the file
// manager: the built plugin is copied into a folder of its own beside a stand-in settings program,
// loaded as the file manager loads it (its entry points, a type module), and asked as the file
// manager asks: Caja's "Configure" button runs the program; Nemo's plugin list reads a
// "name:::description:::command" entry whose command it runs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

#if defined(TROVIK_FOR_NEMO)
#include <libnemo-extension/nemo-name-and-desc-provider.h>
#define ENTRY "nemo_module_"
#else
#include <libcaja-extension/caja-configurable.h>
#define ENTRY "caja_module_"
#endif

namespace {

using testing_support::TempDir;

// The smallest type module: loading it runs the plugin's initialize entry point.
using Initialize = void (*)(GTypeModule*);
Initialize pluginInitialize = nullptr;

struct HookModule {
  GTypeModule parent;
};
struct HookModuleClass {
  GTypeModuleClass parent;
};
G_DEFINE_TYPE(HookModule, hook_module, G_TYPE_TYPE_MODULE)
gboolean hookModuleLoad(GTypeModule* module) {
  pluginInitialize(module);
  return TRUE;
}
void hookModuleUnload(GTypeModule*) {}
void hook_module_class_init(HookModuleClass* klass) {
  G_TYPE_MODULE_CLASS(klass)->load = hookModuleLoad;
  G_TYPE_MODULE_CLASS(klass)->unload = hookModuleUnload;
}
void hook_module_init(HookModule*) {}

// The plugin, loaded from `folder` as the file manager loads it; its provider object.
GObject* loadProvider(const std::string& folder) {
  std::string module = folder + "/" + std::filesystem::path(TROVIK_PLUGIN).filename().string();
  std::filesystem::copy_file(TROVIK_PLUGIN, module);
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    ADD_FAILURE() << dlerror();
    return nullptr;
  }
  pluginInitialize = reinterpret_cast<Initialize>(dlsym(handle, ENTRY "initialize"));
  auto listTypes =
      reinterpret_cast<void (*)(const GType**, int*)>(dlsym(handle, ENTRY "list_types"));
  if (!pluginInitialize || !listTypes) {
    ADD_FAILURE() << "the plugin's entry points are missing";
    return nullptr;
  }
  auto* typeModule = G_TYPE_MODULE(g_object_new(hook_module_get_type(), nullptr));
  g_type_module_use(typeModule);
  const GType* types = nullptr;
  int count = 0;
  listTypes(&types, &count);
  if (count != 1) {
    ADD_FAILURE() << "the plugin lists " << count << " types";
    return nullptr;
  }
  return G_OBJECT(g_object_new(types[0], nullptr));
}

// A stand-in for the settings application that notes that it ran, and with what.
std::string standInSettings(const std::string& folder) {
  std::string program = folder + "/trovik-settings";
  testing_support::writeFile(program, "#!/bin/sh\necho \"ran $#\" > \"$0.ran\"\n");
  chmod(program.c_str(), 0755);
  return program;
}

TEST(PreferencesHook, OpensTheSettingsApplicationBesideThePlugin) {
  // No bus: the plugin's client must not need one to be loaded and asked.
  testing_support::ScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
  TempDir folder;
  std::string program = standInSettings(folder.path());
  GObject* provider = loadProvider(folder.path());
  ASSERT_NE(provider, nullptr);
#if defined(TROVIK_FOR_NEMO)
  ASSERT_TRUE(NEMO_IS_NAME_AND_DESC_PROVIDER(provider));
  GList* entries =
      nemo_name_and_desc_provider_get_name_and_desc(NEMO_NAME_AND_DESC_PROVIDER(provider));
  ASSERT_EQ(g_list_length(entries), 1u);
  std::string entry = static_cast<const char*>(entries->data);
  g_list_free_full(entries, g_free);
  gchar** fields = g_strsplit(entry.c_str(), ":::", -1);
  ASSERT_EQ(g_strv_length(fields), 3u) << entry;
  EXPECT_STREQ(fields[0], "Trovik");
  EXPECT_STRNE(fields[1], "");
  // The command Nemo runs is the program beside the plugin, as it stands.
  EXPECT_EQ(std::filesystem::canonical(fields[2]), std::filesystem::canonical(program)) << entry;
  g_strfreev(fields);
#else
  ASSERT_TRUE(CAJA_IS_CONFIGURABLE(provider));
  caja_configurable_run_config(CAJA_CONFIGURABLE(provider));
  EXPECT_TRUE(testing_support::eventually([&] {
    return testing_support::readFile(program + ".ran") == "ran 0\n";
  })) << "the settings application did not run";
#endif
}

}  // namespace
