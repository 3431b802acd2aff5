// Trovik in Dolphin: a thin KIO file-item-action plugin. Dolphin asks it for the actions of a
// contextual menu; it asks Trovik's extension service (over the session bus, through the plugin
// library) for the menu of the items (kind 0) or of the folder itself (kind 1, the view's
// background), turns the tree into QActions, and hands a chosen item back to the service with the
// selection its menu was built for. The selection's paths are made only then, off Dolphin's main
// thread (KeptItems.h): a menu of 100,000 files costs Dolphin one item's lookups. The extension
// runs in the service's process: nothing of it lives in Dolphin's.
//
// The plugin library is GLib's. Qt on Linux runs GLib's default main context in its own event
// loop (QEventDispatcherGlib, which Debian's Qt is built with), so the library's asynchronous
// answers arrive on Dolphin's main thread as they do in a GTK file manager, and the menu
// request's deadline, the service's activation and the fd-passing of large selections are the
// library's, shared with every other file manager, rather than written again in QtDBus.
//
// Dolphin's process must not suffer for Trovik: a menu waits for the service at most the client's
// deadline, no C++ exception leaves a function that Dolphin or Qt calls, and a menu's actions are
// deleted when the next menu is built.
#include <KAbstractFileItemActionPlugin>
#include <KFileItem>
#include <KFileItemListProperties>
#include <KIO/UDSEntry>
#include <KPluginFactory>
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

#include "host/plugins/common/Client.h"
#include "host/plugins/common/DeferredSelection.h"
#include "host/plugins/common/Modifiers.h"
#include "host/plugins/common/PluginProcess.h"
#include "host/plugins/dolphin/FileSystemPath.h"
#include "host/plugins/dolphin/KeptItems.h"
#include "host/plugins/dolphin/ResultsQt.h"

namespace {

using trovik_dolphin::FileSystemPaths;
using trovik_dolphin::KeptItems;
using trovik_dolphin::Resolution;
using trovik_dolphin::ResolvedPath;
using trovik_plugin::Client;
using trovik_plugin::Context;
using trovik_plugin::MenuItem;

// The process's client (made on Dolphin's main thread with the first plugin), once GLib's default
// context is served: where Qt runs no GLib loop (QT_NO_GLIB), from Qt's.
Client& client() {
  static const bool served = [] {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && !dispatcher->inherits("QEventDispatcherGlib")) {
      auto* timer = new QTimer(dispatcher);
      QObject::connect(timer, &QTimer::timeout, [] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
      });
      timer->start(50);
    }
    return true;
  }();
  (void)served;
  return trovik_plugin::processClient();
}

// --- The context of the moment, from Qt ---

trovik_plugin::Rect rect(const QRect& r) {
  return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

// Qt's modifiers as the interface's flags: Alt is Option, Meta (the Super key) is Command.
guint32 modifierFlags(Qt::KeyboardModifiers modifiers) {
  return trovik_plugin::modifierFlags(
      {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
       modifiers.testFlag(Qt::AltModifier), modifiers.testFlag(Qt::MetaModifier)});
}

// What Qt knows now: the display's kind, the pointer (global on X11, within the window on
// Wayland), the modifier keys, the pointer's monitor with its work area and scale, and the window.
Context contextNow(QWidget* widget) {
  Context context;
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) {
    context.display = "x11";
  } else if (platform.startsWith(QLatin1String("wayland"))) {
    context.display = "wayland";
  }
  QWidget* window = widget ? widget->window() : nullptr;
  const QPoint pointer = QCursor::pos();
  if (context.display == std::string("x11")) {
    context.pointer = {double(pointer.x()), double(pointer.y())};
  } else if (window) {
    const QPoint inWindow = window->mapFromGlobal(pointer);
    context.pointer = {double(inWindow.x()), double(inWindow.y())};
  }
  context.modifiers = modifierFlags(QGuiApplication::queryKeyboardModifiers());
  QScreen* screen = QGuiApplication::screenAt(pointer);
  if (!screen && window) screen = window->screen();
  if (screen) {
    context.monitor = rect(screen->geometry());
    context.workarea = rect(screen->availableGeometry());
    context.scale = screen->devicePixelRatio();
  }
  if (window) context.window = rect(window->frameGeometry());
  return context;
}

// --- Items ---

// Dolphin asks for the view's background menu with one item, the folder itself: its root item
// as listed (named "."), or an item made from the folder's URL alone (no name at all). An item
// of the view or of the folders panel always carries its own name.
bool isTheFolderItself(const KFileItemList& items) {
  if (items.size() != 1 || !items.first().isDir()) return false;
  const KIO::UDSEntry& entry = items.first().entry();
  return !entry.contains(KIO::UDSEntry::UDS_NAME) ||
         entry.stringValue(KIO::UDSEntry::UDS_NAME) == QLatin1String(".");
}

std::string parentOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A title as Qt shows it: the service's titles are plain text, and "&" marks a mnemonic.
QString menuText(const std::string& title) {
  return QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The same symbol gives the same QIcon from one menu to the next: Qt keeps what it draws of an
// icon in its pixmap cache under the icon's key, and a new QIcon per menu would fill that cache
// with copies. The service has a handful of symbols; past that many the cache starts again.
QIcon iconOf(const MenuItem& item, double scale) {
  if (item.icon.empty()) return {};
  // Never destroyed: QIcons must not outlive Qt's own globals at exit.
  static auto& made = *new QHash<QByteArray, QIcon>;
  const double ratio = scale > 0 ? scale : 1;
  QByteArray key = QByteArray::number(ratio) + ' ' +
                   QByteArray(item.icon.data(), static_cast<int>(item.icon.size()));
  auto found = made.constFind(key);
  if (found != made.constEnd()) return *found;
  QPixmap pixmap;
  if (!pixmap.loadFromData(reinterpret_cast<const uchar*>(item.icon.data()),
                           static_cast<uint>(item.icon.size()), "PNG")) {
    return {};
  }
  pixmap.setDevicePixelRatio(ratio);
  if (made.size() >= 64) made.clear();
  return *made.insert(key, QIcon(pixmap));
}

// What one menu's actions hold: the actions are its children, the submenus are Dolphin's
// window's (so that they show as its popups) and go with it.
class MenuActions : public QObject {
 public:
  using QObject::QObject;
  ~MenuActions() override {
    for (const QPointer<QMenu>& submenu : submenus_) delete submenu.data();
  }
  QMenu* newSubmenu(QWidget* parent) {
    auto* submenu = new QMenu(parent);
    submenus_.push_back(submenu);
    return submenu;
  }

 private:
  std::vector<QPointer<QMenu>> submenus_;
};

}  // namespace

class TrovikDolphin : public KAbstractFileItemActionPlugin {
  Q_OBJECT

 public:
  TrovikDolphin(QObject* parent, const QVariantList&) : KAbstractFileItemActionPlugin(parent) {
    try {
      client().warmUp();  // so that the first menu rarely waits for the service to start
    } catch (...) {
      qWarning("Trovik: the plugin could not start");
    }
  }

  QList<QAction*> actions(const KFileItemListProperties& properties, QWidget* widget) override {
    try {
      return menuActions(properties, widget);
    } catch (...) {
      qWarning("Trovik: no menu");
      return {};
    }
  }

 private:
  QList<QAction*> menuActions(const KFileItemListProperties& properties, QWidget* widget) {
    delete last_.data();  // the previous menu is closed: its actions go
    const KFileItemList items = properties.items();
    if (items.isEmpty()) return {};

    const Context context = contextNow(widget);
    std::optional<trovik_plugin::Menu> menu;
    // A selection with an item that stands for no local file (KIO says so of the whole list,
    // which it has gone through already) gets no copy: Trovik's items show, disabled, saying why.
    // Their titles are asked for with the home folder as the target: nothing of it is copied.
    const bool folderItself = isTheFolderItself(items);
    if (!folderItself && !properties.isLocal()) {
      menu = client().deferredMenu(trovik_plugin::kItemsMenu, std::make_shared<KeptItems>(items),
                                   QDir::homePath().toStdString(), context);
      if (!menu || menu->id == 0) return {};
      auto* holder = new MenuActions(this);
      last_ = holder;
      return toActions(menu->items, menu->id, holder, widget, context.scale.value_or(1),
                       QString::fromUtf8(trovik_plugin::notLocalMessage()));
    }

    // The first item's path, as the file system's bytes, gives the targeted folder (its own, for
    // the view's background): one item's lookups. The others' paths wait for an action.
    const KFileItem& item = items.first();
    // Not a local file, nor one behind it: Trovik copies local paths.
    if (trovik_dolphin::localPathOf(item.url(), item.entry()).isEmpty()) return {};
    FileSystemPaths fileSystem;
    const ResolvedPath first = trovik_dolphin::resolve(fileSystem, item.url(), item.entry());
    if (first.resolution == Resolution::kAmbiguous) {
      Q_EMIT error(QString::fromStdString(
          trovik_dolphin::problemOf(first.resolution, item.url(), item.entry()).what()));
      return {};
    }
    if (first.resolution == Resolution::kMissing) return {};  // gone since Dolphin listed it
    const std::string path = first.bytes.toStdString();
    if (folderItself) {
      menu = client().menu(trovik_plugin::kFolderMenu, {}, path, context);
    } else {
      menu = client().deferredMenu(trovik_plugin::kItemsMenu, std::make_shared<KeptItems>(items),
                                   parentOf(path), context);
    }
    if (!menu || menu->id == 0) return {};

    auto* holder = new MenuActions(this);
    last_ = holder;
    return toActions(menu->items, menu->id, holder, widget, context.scale.value_or(1));
  }

  // With `disabledWhy` no action acts: each is disabled, with that as its tooltip.
  QList<QAction*> toActions(const std::vector<MenuItem>& items, guint64 menuId, MenuActions* holder,
                            QWidget* widget, double scale, const QString& disabledWhy = {}) {
    QList<QAction*> actions;
    for (const MenuItem& item : items) {
      auto* action = new QAction(iconOf(item, scale), menuText(item.title), holder);
      action->setEnabled(item.enabled && disabledWhy.isEmpty());
      if (!disabledWhy.isEmpty()) action->setToolTip(disabledWhy);
      if (!item.children.empty()) {
        QMenu* submenu = holder->newSubmenu(widget);
        submenu->addActions(toActions(item.children, menuId, holder, widget, scale, disabledWhy));
        action->setMenu(submenu);
      } else if (item.enabled && disabledWhy.isEmpty()) {
        const guint32 itemId = item.id;
        QPointer<QWidget> window = widget;
        QPointer<TrovikDolphin> self = this;
        connect(action, &QAction::triggered, this, [menuId, itemId, window, self] {
          try {
            Context context = contextNow(window.data());
            // Wayland: the results come back to this window, which applies them.
            trovik_dolphin::prepareAction(context, window.data());
            // A selection whose paths cannot be told (found out off Dolphin's thread) is shown
            // as the plugin's error, as Dolphin shows any plugin's.
            client().activate(menuId, itemId, context, [self](const std::string& message) {
              if (self) Q_EMIT self->error(QString::fromStdString(message));
            });
          } catch (...) {
            qWarning("Trovik: the action could not be sent");
          }
        });
      }
      actions.push_back(action);
    }
    return actions;
  }

  QPointer<MenuActions> last_;
};

K_PLUGIN_CLASS_WITH_JSON(TrovikDolphin, "trovik-dolphin.json")

#include "TrovikDolphin.moc"
