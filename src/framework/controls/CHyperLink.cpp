/*
 * Turns a label into a clickable link whose look follows two flags, visited and hovered. A left
 * click or a key press ends in FollowLink, which opens the address and sets the visited flag only
 * when that succeeded. Painting works out colour and font afresh from the flags, and the colour
 * passes through a contrast check against the window's background. Hovering begins with a mouse
 * move and ends when a timer finds the pointer gone. Set text and alignment before SetUrl, since
 * SetUrl reads both to name and size the control.
 */
#include "framework/controls/CHyperLink.h"

#include "framework/CAppBase.h"
#include "framework/OpenUrl.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <cmath>

const QColor CHyperLink::kHoverColour(255, 0, 0);

namespace {
// The hover state can outlast the pointer's leaving by about this long, as only the timer ends it.
constexpr int kHoverCheckMs = 100;

// The relative luminance of a colour (sRGB, as WCAG defines it).
double luminance(const QColor &colour)
{
    // Undoes the sRGB gamma for a channel in 0..1, so that the weights below add up light and not
    // encoded values. Black gives 0 and white 1.
    auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}
} // namespace

// The order of the two colours does not matter, as the lighter always goes on top. The 0.05 keeps
// the divisor above 0: black and white give 1.05 / 0.05 = 21, two equal colours 1.
double CHyperLink::ContrastRatio(const QColor &first, const QColor &second)
{
    const double a = luminance(first);
    const double b = luminance(second);
    return (qMax(a, b) + 0.05) / (qMin(a, b) + 0.05);
}

// Pure red on white has a ratio of about 4.0, so it is darkened: step 2 (red 240) reaches about
// 4.46, step 3 (red 232) about 4.74 and is returned.
QColor CHyperLink::ReadableOn(const QColor &colour, const QColor &background)
{
    if (ContrastRatio(colour, background) >= kMinimumContrast)
        return colour;
    // Toward white on a dark background, toward black on a light one, in small steps, so
    // that the colour keeps as much of its hue as it can.
    const QColor target = ContrastRatio(Qt::white, background) > ContrastRatio(Qt::black, background) ? QColor(Qt::white)
                                                                                                  : QColor(Qt::black);
    const QColor from = colour.toRgb();
    constexpr int kSteps = 32;
    for (int step = 1; step <= kSteps; ++step) {
        // Multiplies before dividing, so the integer division loses less than one level and the
        // last step lands exactly on the target. From 255 toward 0, step 3 gives 255 - 765 / 32 =
        // 232.
        auto mix = [step](int start, int end) { return start + (end - start) * step / kSteps; };
        const QColor mixed(mix(from.red(), target.red()), mix(from.green(), target.green()),
                           mix(from.blue(), target.blue()));
        if (ContrastRatio(mixed, background) >= kMinimumContrast)
            return mixed;
    }
    return target;
}

CHyperLink::CHyperLink(QWidget *parent)
    : QLabel(parent)
{
    // Markup in the caption is shown as typed, which also suits the painting below, as it draws
    // text() directly.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAutoFillBackground(false);
    setCursor(Qt::PointingHandCursor);
    // Without tracking, move events come only while a button is held, and hovering would not
    // start.
    setMouseTracking(true);
    // The link can be reached with Tab, while a click on it leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    m_hoverTimer.setInterval(kHoverCheckMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, &CHyperLink::CheckHover);
}

// The accessible name is a copy of the text at this moment, and the size is fitted to it, so a
// later change of text needs another call.
void CHyperLink::SetUrl(const QString &url)
{
    m_strUrl = url;
    setToolTip(url);
    setAccessibleName(text());
    setAccessibleDescription(url);
    FitToText();
}

void CHyperLink::SetUnderline(UnderlineMode mode)
{
    m_underline = mode;
    FitToText();
    update();
}

void CHyperLink::SetVisited(bool visited)
{
    m_bVisited = visited;
    update();
}

// Hovering takes precedence over visited. The contrast check runs on each call, so a changed
// palette takes effect at the next paint.
QColor CHyperLink::CurrentColour() const
{
    // The link has no background of its own: the window's shows through.
    const QPalette &colours = palette();
    const QColor wanted = m_bOverControl ? kHoverColour
                                         : colours.color(m_bVisited ? QPalette::LinkVisited : QPalette::Link);
    return ReadableOn(wanted, colours.color(backgroundRole()));
}

bool CHyperLink::IsUnderlined() const
{
    return m_underline == UnderlineAlways || (m_underline == UnderlineHover && m_bOverControl);
}

// Both sizeHint and paintEvent use this font, so the text is measured in the font it is drawn in.
QFont CHyperLink::LinkFont() const
{
    QFont linkFont = font();
    linkFont.setUnderline(IsUnderlined());
    return linkFont;
}

QSize CHyperLink::sizeHint() const
{
    const QFontMetrics metrics(LinkFont());
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(text()) + margins.left() + margins.right() + 2,
                 metrics.height() + margins.top() + margins.bottom());
}

// With an area at x 100, 50 wide, and a text needing 30, a left-aligned link stays at 100, a
// centred one moves to 124 - 15 = 109 and a right-aligned one to 120.
void CHyperLink::FitToText()
{
    // The control takes its text's size; a left-aligned text keeps its left edge, a
    // centred one its centre, a right-aligned one its right edge. It stays inside its window.
    QRect area = geometry();
    QSize wanted = sizeHint();
    if (parentWidget())
        wanted.setWidth(
            qMin(wanted.width(), parentWidget()->width() - (alignment() & Qt::AlignLeft ? area.left() : 0)));
    // Centre and right edge must be read before setSize, which keeps the left edge and moves the
    // others.
    const QPoint centre = area.center();
    const int right = area.right();
    area.setSize(wanted);
    if (alignment() & Qt::AlignHCenter)
        area.moveLeft(centre.x() - wanted.width() / 2);
    else if (alignment() & Qt::AlignRight)
        area.moveRight(right);
    setGeometry(area);
}

void CHyperLink::paintEvent(QPaintEvent *)
{
    // No background of its own: the window's shows through.
    QPainter painter(this);
    const QFont linkFont = LinkFont();
    painter.setFont(linkFont);
    painter.setPen(CurrentColour());
    const QRect area = contentsRect();
    // Shortens the text where FitToText had to cap the width at what the parent has room for.
    const QString shown = QFontMetrics(linkFont).elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CHyperLink::mouseMoveEvent(QMouseEvent *event)
{
    // Only the change to hovered repaints and starts the timer; restarting it on every move would
    // keep putting off the check.
    if (!m_bOverControl) {
        m_bOverControl = true;
        update();
        m_hoverTimer.start();
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::CheckHover()
{
    // Asks for the pointer's real position, so leaving is noticed even when no further mouse event
    // reaches the control.
    if (rect().contains(mapFromGlobal(QCursor::pos())))
        return;
    m_bOverControl = false;
    m_hoverTimer.stop();
    update();
}

void CHyperLink::mousePressEvent(QMouseEvent *event)
{
    // Taken, so that the release comes here too.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the control does nothing, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        FollowLink();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CHyperLink::keyPressEvent(QKeyEvent *event)
{
    // The key is consumed here, so Return does not go on to the parent and set off a dialog's
    // default button.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        FollowLink();
        return;
    }
    QLabel::keyPressEvent(event);
}

// On failure the visited flag keeps its value, and the user hears a beep even when there is no
// application object to report the error.
void CHyperLink::FollowLink()
{
    const int result = OpenUrl(m_strUrl, ShowMode::Show);
    if (IsStarted(result)) {
        SetVisited(true);
        return;
    }
    QApplication::beep();
    if (CAppBase *app = AfxGetApp())
        app->ReportUrlNotOpened(m_strUrl, result);
}

// A code without a case of its own is shown as a number: 99 gives "Unknown Error (99) occurred."
QString CHyperLink::FailureReason(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("The operating system is out\nof memory or resources.");
    case 2:
        return QStringLiteral("The specified file was not found.");
    case 3:
        return QStringLiteral("The specified path was not found.");
    case 5:
        return QStringLiteral("The operating system denied\naccess to the specified file.");
    case 8:
        return QStringLiteral("There was not enough memory to complete the operation.");
    case 11:
        return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case 26:
        return QStringLiteral("A sharing violation occurred. ");
    case 27:
        return QStringLiteral("The filename association is\nincomplete or invalid.");
    case 28:
        return QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
    case 29:
        return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral(
            "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.");
    case 31:
        return QStringLiteral("There is no application associated\nwith the given filename extension.");
    case 32:
        return QStringLiteral("The specified dynamic-link library was not found.");
    default:
        return QStringLiteral("Unknown Error (%1) occurred.").arg(code);
    }
}
