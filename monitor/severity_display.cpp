/*
 * Builds the two remembered display actions on the window and passes their states to the list's
 * delegate, model and view. The constructor and every toggle run the same apply(), so the drawing
 * always follows both checkboxes together.
 */
#include "severity_display.h"

#include "line_delegate.h"
#include "line_list_view.h"
#include "line_model.h"
#include "remembered_options.h"

#include <QAction>
#include <QMenu>

namespace
{
const QString kColourKey = QStringLiteral("lines/colourBySeverity");
const QString kTidyKey = QStringLiteral("lines/tidySyslogHeaders");
} // namespace

SeverityDisplay::SeverityDisplay(LineDelegate *delegate, LineModel *model, LineListView *view,
                                 QWidget *window)
    : QObject(window), m_delegate(delegate), m_model(model), m_view(view)
{
    m_colour = rememberedOptionAction(window, QStringLiteral("Colour by Severity"), kColourKey,
                                      [this](bool) { apply(); });
    m_colour->setObjectName(QStringLiteral("colourBySeverityAction"));
    m_tidy = rememberedOptionAction(window, QStringLiteral("Tidy Syslog Headers"), kTidyKey,
                                    [this](bool) { apply(); });
    m_tidy->setObjectName(QStringLiteral("tidySyslogHeadersAction"));
    // The actions got their remembered state before their toggled connections existed, so this
    // call is what first brings the delegate and model in line with them.
    apply();
}

void SeverityDisplay::addMenuEntries(QMenu *menu) const
{
    menu->addAction(m_colour);
    menu->addAction(m_tidy);
}

void SeverityDisplay::apply()
{
    m_delegate->setColourBySeverity(m_colour->isChecked());
    m_delegate->setTidyHeaders(m_tidy->isChecked());
    // The decoded header is what a tidy row folds away, so hovering shows it; the tag of a
    // coloured row is explained there too.
    m_model->setDescribeHeaders(m_colour->isChecked() || m_tidy->isChecked());
    // The existing rows are redrawn because the delegate's new settings change how they look.
    m_view->refreshRows();
}
