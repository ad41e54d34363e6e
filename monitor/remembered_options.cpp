/*
 * Stores options in QSettings and writes each one at once; when a write fails, one "Error" box
 * appears per run. rememberedOptionAction builds checkable actions whose starting state comes from
 * the settings, and each toggle is stored before the caller's handler runs.
 */
#include "remembered_options.h"

#include "message_box.h"

#include <QAction>
#include <QDir>
#include <QSettings>
#include <QWidget>

namespace
{
bool s_warned = false; // GUI thread only
} // namespace

void rememberOption(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue(key, value);
    // sync() writes now, so the status says whether it went to the file.
    settings.sync();
    // A failed write after the first warning stays silent until resetRememberedOptionsWarning()
    // clears the flag, so a read-only folder does not bring up a box on every toggle.
    if (settings.status() == QSettings::NoError || s_warned)
        return;
    s_warned = true;
    tk::errorBox(QStringLiteral("Options cannot be remembered: \"%1\" cannot be written. The "
                                "options chosen apply until Vestrel is closed.")
                     .arg(QDir::toNativeSeparators(settings.fileName())),
                 QStringLiteral("Error"));
}

void resetRememberedOptionsWarning()
{
    s_warned = false;
}

QAction *rememberedOptionAction(QWidget *window, const QString &text, const QString &key,
                                std::function<void(bool)> toggled)
{
    auto *action = new QAction(text, window);
    action->setCheckable(true);
    action->setChecked(QSettings().value(key, false).toBool());
    QObject::connect(action, &QAction::toggled, window, [key, toggled](bool on) {
        rememberOption(key, on);
        toggled(on);
    });
    window->addAction(action);
    return action;
}
