#include "framework/controls/CColorStaticST.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace {

// A screen reader hears the coloured text under its name, as one sighted reads it under a
// caption: "Current archive: Bank", or the name alone while the text is empty.
class CColorStaticAccessible : public QAccessibleWidget
{
public:
    explicit CColorStaticAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        const QString name = widget()->accessibleName();
        const QString shown = static_cast<const QLabel *>(widget())->text();
        if (name.isEmpty() || shown.isEmpty())
            return name.isEmpty() ? shown : name;
        return name + QStringLiteral(": ") + shown;
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("CColorStaticST") && object && object->isWidgetType())
        return new CColorStaticAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

CColorStaticST::CColorStaticST(QWidget *parent)
    : QLabel(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
}

void CColorStaticST::SetTextColour(const QColor &colour)
{
    m_textColour = colour;
    update();
}

void CColorStaticST::SetBackColour(const QColor &colour)
{
    m_backColour = colour;
    update();
}

void CColorStaticST::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    if (m_backColour.isValid())
        painter.fillRect(rect(), m_backColour);

    // The text as it stands (an archive name may hold "&"), centred, cut short with an
    // ellipsis when it is wider than the control.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(m_textColour.isValid() ? m_textColour : palette().color(foregroundRole()));
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, shown);
}
