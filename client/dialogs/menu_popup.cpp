/*
 * Shows a menu model as a popup and hands the chosen entry to a callback. RegisterMenuWindows
 * installs Present, which copies the model, has Fill build the QMenu tree and returns without
 * waiting. A triggered action writes its command into a slot shared by the whole tree, and the
 * code run after the menu hides empties that slot and calls the callback. The function Present
 * returns closes the menu with nothing chosen.
 */
#include "client/dialogs/menu_popup.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "client/core/actions.h"
#include "client/core/conn_menu.h"
#include "client/dialogs/about_dlg.h"
#include "client/dialogs/browse_directory_dlg.h"
#include "client/dialogs/icon_images.h"
#include "client/dialogs/menu_painting.h"

namespace sorvane::client {

namespace {

using TChosenSlot = std::shared_ptr<std::optional<TMenuEntry>>;

// One style serves all the menus and is never deleted: setStyle does not take ownership, so the
// style must outlive every menu using it.
TOwnerDrawMenuStyle& MenuStyle() {
  static auto* style = new TOwnerDrawMenuStyle;
  return *style;
}

QIcon IconOf(TIconImages* images, int32_t index) {
  if (!images || index < 0) return {};
  const QPixmap picture = images->Icon(index);
  return picture.isNull() ? QIcon() : QIcon(picture);
}

// Calls itself for sub-menus, passing the same slot, so a choice at any depth ends in one place.
void Fill(QMenu& menu, const std::vector<TMenuEntry>& entries, const TChosenSlot& chosen,
          TIconImages* images) {
  for (const TMenuEntry& entry : entries) {
    if (entry.separator) {
      menu.addSeparator();
      continue;
    }
    const QString caption = QString::fromStdU16String(entry.caption);
    if (entry.IsSubMenu()) {
      QMenu* sub = menu.addMenu(IconOf(images, entry.image), caption);
      // A widget's style is not passed on to its children, so each sub-menu needs it set again.
      sub->setStyle(&MenuStyle());
      sub->menuAction()->setEnabled(entry.enabled);
      Fill(*sub, entry.sub, chosen, images);
      continue;
    }
    QAction* action = menu.addAction(IconOf(images, entry.image), caption);
    action->setEnabled(entry.enabled);
    if (entry.checked) {
      // Qt ignores setChecked on an action that is not checkable.
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (entry.isDefault) menu.setDefaultAction(action);
    if (!entry.shortcut.empty() && entry.shortcut.front() == u'<') {
      // A key to hold while dropping ("<Ctrl>") is no key sequence: it is
      // shown in the shortcut column as it is.
      action->setText(caption + QLatin1Char('\t') + QString::fromStdU16String(entry.shortcut));
    } else if (!entry.shortcut.empty()) {
      action->setShortcut(QKeySequence(QString::fromStdU16String(entry.shortcut)));
    }
    action->setData(
        QVariantMap{{QStringLiteral("tag"), static_cast<qlonglong>(entry.arg.tag)},
                    {QStringLiteral("text"), QString::fromStdU16String(entry.arg.text)}});
    action->setProperty(kMenuGreyedProperty, entry.greyed);
    if (!entry.missing_dialog.empty())
      action->setProperty("missingDialog", QString::fromStdString(entry.missing_dialog));
    // The handler keeps its own copy of the action and the enabled flag, so it does not depend on
    // the entries, which are gone when Present returns.
    TMenuEntry command;
    command.action = entry.action;
    command.enabled = entry.enabled;
    QObject::connect(action, &QAction::triggered, action, [chosen, command, action]() mutable {
      // The argument comes back from the action's data, never its caption.
      const QVariantMap data = action->data().toMap();
      command.arg.tag = data.value(QStringLiteral("tag")).toLongLong();
      command.arg.text = data.value(QStringLiteral("text")).toString().toStdU16String();
      *chosen = command;
    });
  }
}

std::function<void()> Present(const TMenu& model, int32_t x, int32_t y, TMenuChosen chosen) {
  // Reducing the separators changes the entries, so it works on a copy.
  TMenu menu = model;
  ReduceSeparators(menu.entries);
  QPointer<QMenu> popup = new QMenu;
  popup->setObjectName(QStringLiteral("ConnMenu"));
  popup->setStyle(&MenuStyle());
  auto slot = std::make_shared<std::optional<TMenuEntry>>();
  // Needed only while filling: the icons hold their own shared pixmaps, so the pictures may go
  // when Present returns.
  std::unique_ptr<TIconImages> images =
      menu.icons ? std::make_unique<TIconImages>(*menu.icons) : nullptr;
  Fill(*popup, menu.entries, slot, images.get());
  QObject::connect(popup, &QMenu::aboutToHide, popup, [popup, slot, chosen] {
    // The entry's trigger comes after the menu hides: both are over on the
    // next turn of the event loop, and the menu goes before the command.
    QTimer::singleShot(0, [popup, slot, chosen] {
      if (popup) popup->deleteLater();
      if (slot->has_value()) {
        // The entry is moved out and the slot emptied before the callback runs, so one choice is
        // delivered once.
        const TMenuEntry entry = std::move(**slot);
        slot->reset();
        chosen(entry);
      }
    });
  });
  popup->popup(QPoint(x, y));
  return [popup, slot] {
    // Emptied before closing, because closing also starts the hide handler, which would otherwise
    // deliver a choice already made.
    slot->reset();
    if (popup) popup->close();
  };
}

// Cancelling leaves the folder as it was. An empty selection also counts as no choice, though the
// folder is then overwritten with it.
bool PickFolder(std::u16string_view start, std::u16string& folder) {
  TBrowseDirectoryDlg dialog;
  if (!start.empty()) dialog.SetSelection(start);
  if (!dialog.Execute()) return false;
  folder = dialog.Selection();
  return !folder.empty();
}

}  // namespace

// Must run before a menu, the folder choice or the About box is asked for through these hooks.
void RegisterMenuWindows() {
  SetMenuPresenter(&Present);
  ActionWindows().PickFolder = &PickFolder;
  ActionWindows().About = [](TConn* conn) { ExecAboutDlg(conn, 0); };
}

}  // namespace sorvane::client
