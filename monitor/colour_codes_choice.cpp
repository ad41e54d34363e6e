/*
 * Builds the "Colour Codes" submenu as three checkable actions in one action group, restores the
 * last choice from settings and, on each new choice, writes it back and emits changed. The checked
 * action is the only state: choice() reads it, and applyTo turns it into the line format's two
 * colour flags. The toggled connections are made only after the restored action is checked, so
 * restoring writes nothing back.
 */
#include "colour_codes_choice.h"

#include "line_format.h"
#include "remembered_options.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSettings>
#include <QWidget>

namespace
{

const QString kChoiceKey = QStringLiteral("lines/colourCodes");
const QString kRemoveKey = QStringLiteral("lines/removeColourCodes");
const QString kCutName = QStringLiteral("cut");
const QString kRemoveName = QStringLiteral("remove");
const QString kColoursName = QStringLiteral("colours");

// A stored name that matches none of the three, or none at all, falls back to the older yes/no
// key. For example, "remove" gives Remove, while a missing name with the old key false or absent
// gives Cut.
ColourCodesChoice::Choice rememberedChoice()
{
    const QSettings settings;
    const QString name = settings.value(kChoiceKey).toString();
    if (name == kColoursName)
        return ColourCodesChoice::Choice::Colours;
    if (name == kRemoveName)
        return ColourCodesChoice::Choice::Remove;
    if (name == kCutName)
        return ColourCodesChoice::Choice::Cut;
    // Written before there was a choice: the option was Remove or nothing.
    return settings.value(kRemoveKey, false).toBool() ? ColourCodesChoice::Choice::Remove
                                                      : ColourCodesChoice::Choice::Cut;
}

} // namespace

ColourCodesChoice::ColourCodesChoice(QWidget *window) : QObject(window)
{
    m_menu = new QMenu(QStringLiteral("Colour Codes"), window);
    m_menu->setObjectName(QStringLiteral("colourCodesMenu"));
    auto *group = new QActionGroup(this);
    // Optional, so that unchecking one (as a yes/no option was) falls back to Cut the Line.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    const auto add = [&](const QString &text) {
        auto *action = new QAction(text, window);
        action->setCheckable(true);
        group->addAction(action);
        m_menu->addAction(action);
        window->addAction(action);
        return action;
    };
    m_cut = add(QStringLiteral("Cut the Line"));
    m_remove = add(QStringLiteral("Remove"));
    m_colours = add(QStringLiteral("Show as Colours"));
    switch (rememberedChoice()) {
    case Choice::Cut:
        m_cut->setChecked(true);
        break;
    case Choice::Remove:
        m_remove->setChecked(true);
        break;
    case Choice::Colours:
        m_colours->setChecked(true);
        break;
    }
    // Connected after the remembered choice is set: nothing to write back yet.
    for (QAction *action : {m_cut, m_remove, m_colours})
        connect(action, &QAction::toggled, this, [this](bool on) {
            // Checking one action in the group also unchecks the one before, firing toggled twice.
            // Only the check, or an uncheck that leaves nothing checked, reaches chosen, so each
            // change is written once.
            if (on || !(m_cut->isChecked() || m_remove->isChecked() || m_colours->isChecked()))
                chosen();
        });
}

ColourCodesChoice::Choice ColourCodesChoice::choice() const
{
    // Colours is tested before Remove, and nothing checked reads as Cut.
    return m_colours->isChecked()  ? Choice::Colours
           : m_remove->isChecked() ? Choice::Remove
                                   : Choice::Cut;
}

void ColourCodesChoice::applyTo(LineFormat &format) const
{
    // Both flags come from one choice, so they are never both set.
    format.removeColourCodes = choice() == Choice::Remove;
    format.keepColourCodes = choice() == Choice::Colours;
}

void ColourCodesChoice::chosen()
{
    if (!m_remove->isChecked() && !m_colours->isChecked() && !m_cut->isChecked()) {
        m_cut->setChecked(true); // toggles again and comes back here
        return;
    }
    const Choice now = choice();
    rememberOption(kChoiceKey, now == Choice::Colours  ? kColoursName
                               : now == Choice::Remove ? kRemoveName
                                                       : kCutName);
    rememberOption(kRemoveKey, now == Choice::Remove);
    Q_EMIT changed();
}
