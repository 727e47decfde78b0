#include "framework/controls/CButtonST.h"

#include "framework/IconResources.h"

#include <QAction>
#include <QEnterEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
constexpr int kMargin = 3;  // between the frame and the content
constexpr int kSpacing = 4; // between the icon and the caption
// A caption a little too long for its button is drawn narrower, but no narrower than a
// semi-condensed cut of its font (87 % of its width); anything longer is cut off.
constexpr int kNarrowestStretch = QFont::SemiCondensed;

QRect contentRect(const QRect &buttonRect)
{
    return buttonRect.adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2);
}
} // namespace

CButtonST::CButtonST(QWidget *parent)
    : QPushButton(parent)
{
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Connected before anyone else can be: a refused untick is undone before other
    // receivers of toggled() run.
    connect(this, &QAbstractButton::toggled, this, &CButtonST::onToggled);
}

void CButtonST::SetCheckBoxMode(bool checkBox)
{
    setCheckable(checkBox);
    update();
}

bool CButtonST::IsCheckBox() const
{
    return isCheckable();
}

void CButtonST::SetCaptionWraps(bool wraps)
{
    m_bCaptionWraps = wraps;
    update();
}

void CButtonST::SetIcons(int firstIcon, int secondIcon)
{
    m_nFirstIcon = firstIcon;
    m_nSecondIcon = secondIcon;
    m_firstIcon = firstIcon ? IconResources::Icon(firstIcon) : QIcon();
    m_secondIcon = secondIcon ? IconResources::Icon(secondIcon) : QIcon();
    updateGeometry();
    update();
}

void CButtonST::SetTipText(const QString &text)
{
    setToolTip(text);
}

void CButtonST::SetCheckState(int state, bool repaint)
{
    if (!isCheckable())
        return;
    // setChecked() does not emit clicked(): setting the state is no command, and it asks
    // nothing.
    const bool wasSetting = m_bSettingState;
    m_bSettingState = true;
    setChecked(state != 0);
    m_bSettingState = wasSetting;
    if (repaint)
        update();
}

void CButtonST::SetUntickConfirmation(std::function<bool()> confirm)
{
    m_confirmUntick = std::move(confirm);
}

void CButtonST::onToggled(bool checked)
{
    // Every way of unticking ends in setChecked(false), so the question hangs on the change
    // of state and not on the event that caused it.
    if (checked || m_bSettingState || m_bAsking || !m_confirmUntick)
        return;
    m_bAsking = true;
    const bool confirmed = m_confirmUntick();
    m_bAsking = false;
    if (!confirmed)
        SetCheckState(1);
}

void CButtonST::SetAction(QAction *action)
{
    if (m_action)
        disconnect(m_action, nullptr, this, nullptr);
    m_action = action;
    if (!action)
        return;
    // A check box's action starts from the box's tick.
    if (isCheckable()) {
        action->setCheckable(true);
        action->setChecked(isChecked());
    }
    connect(this, &QAbstractButton::clicked, this, &CButtonST::onClicked, Qt::UniqueConnection);
    connect(action, &QAction::changed, this, &CButtonST::followAction);
    // Whoever sets the tick (the start's settings, SetCheckState) sets the action's too.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (!m_bFollowing && m_action && m_action->isCheckable() && m_action->isChecked() != checked) {
            m_bFollowing = true;
            m_action->setChecked(checked);
            m_bFollowing = false;
        }
    });
    followAction();
}

void CButtonST::followAction()
{
    if (!m_action || m_bFollowing)
        return;
    m_bFollowing = true;
    setEnabled(m_action->isEnabled());
    if (isCheckable() && m_action->isCheckable())
        SetCheckState(m_action->isChecked() ? 1 : 0);
    m_bFollowing = false;
}

void CButtonST::onClicked()
{
    if (!m_action)
        return;
    // A check box has set its new tick already (or kept the old one, when the untick was
    // refused); the action's trigger toggles it, so it starts from the other state and
    // ends on the button's.
    if (isCheckable() && m_action->isCheckable()) {
        m_bFollowing = true;
        m_action->setChecked(!isChecked());
        m_bFollowing = false;
    }
    m_action->trigger();
}

int CButtonST::GetCheck() const
{
    return isCheckable() && isChecked() ? 1 : 0;
}

int CButtonST::ShownIcon() const
{
    if (m_nSecondIcon == 0)
        return m_nFirstIcon;
    if (isCheckable())
        return isChecked() ? m_nFirstIcon : m_nSecondIcon;
    return isDown() || isHovered() ? m_nFirstIcon : m_nSecondIcon;
}

bool CButtonST::isHovered() const
{
    return m_bHover && isEnabled();
}

int CButtonST::iconExtent() const
{
    // The small icon size of the style (16 logical pixels, drawn from the SVG at the
    // screen's pixel ratio), made smaller only when the button is too low for it.
    const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const int room = height() - 2 * kMargin;
    return room > 0 ? qMin(extent, qMax(room, 8)) : extent;
}

CButtonST::CaptionLayout CButtonST::captionLayout(int startStretch) const
{
    CaptionLayout layout;
    layout.font = font();
    if (startStretch < 100)
        layout.font.setStretch(qMax(startStretch, int(kNarrowestStretch)));
    layout.iconExtent = ShownIcon() ? iconExtent() : 0;
    const QString caption = text();
    const int contentWidth = contentRect(rect()).width();
    if (caption.isEmpty()) {
        layout.room = contentWidth - layout.iconExtent;
        return layout;
    }
    const auto widthIn = [this, &caption](const QFont &font) {
        const QFontMetrics metrics(font, this);
        return metrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, caption).width();
    };
    layout.gap = layout.iconExtent ? kSpacing : 0;
    layout.room = contentWidth - layout.iconExtent - layout.gap;
    layout.textWidth = widthIn(layout.font);
    // A caption a little too long for its button (a wider font than the layout was made
    // for, or a longer translation) is drawn narrower rather than cut off. Glyphs snap
    // to whole pixels, so the first narrower cut may still be a pixel too wide.
    if (!m_bCaptionWraps && layout.textWidth > layout.room && layout.room > 0) {
        const int from = layout.font.stretch() == QFont::AnyStretch ? 100 : layout.font.stretch();
        for (int stretch = qMax(int(kNarrowestStretch), qMin(from - 1, from * layout.room / layout.textWidth));
             stretch >= kNarrowestStretch; --stretch) {
            layout.font.setStretch(stretch);
            layout.textWidth = widthIn(layout.font);
            if (layout.textWidth <= layout.room)
                break;
        }
    }
    return layout;
}

QFont CButtonST::CaptionFont() const
{
    return captionLayout().font;
}

int CButtonST::NeededCaptionStretch() const
{
    const int stretch = captionLayout(100).font.stretch();
    return stretch == QFont::AnyStretch ? 100 : stretch;
}

void CButtonST::SetSharedCaptionStretch(int stretch)
{
    if (stretch == m_nSharedStretch)
        return;
    m_nSharedStretch = stretch;
    update();
}

int CButtonST::CaptionOverflow() const
{
    const CaptionLayout layout = captionLayout();
    if (m_bCaptionWraps) {
        // Its longest word must fit a line, and its lines the button's height.
        const QRect needed = QFontMetrics(layout.font, this)
                                 .boundingRect(QRect(0, 0, qMax(layout.room, 1), 1 << 20),
                                               Qt::TextWordWrap | Qt::TextShowMnemonic, text());
        return qMax(needed.width() - layout.room, needed.height() - contentRect(rect()).height());
    }
    return layout.textWidth - layout.room;
}

QSize CButtonST::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    QString caption = text();
    caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    int width = 2 * kMargin + metrics.horizontalAdvance(caption);
    if (m_nFirstIcon)
        width += extent + (caption.isEmpty() ? 0 : kSpacing);
    const int height = 2 * kMargin + qMax(m_nFirstIcon ? extent : 0, metrics.height());
    return QSize(width + 2 * kMargin, height);
}

void CButtonST::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    // Flat: the bevel only while the mouse is over the button or it is pressed. A
    // check box shows its state through its icons, so its ticked state is not sunk.
    const bool pressed = isDown();
    if (pressed || isHovered()) {
        QStyleOptionButton bevel = option;
        bevel.features &= ~QStyleOptionButton::Flat;
        bevel.state &= ~QStyle::State_On;
        if (pressed)
            bevel.state |= QStyle::State_Sunken;
        else
            bevel.state |= QStyle::State_Raised | QStyle::State_MouseOver;
        painter.drawControl(QStyle::CE_PushButtonBevel, bevel);
    } else if (hasFocus()) {
        // A light frame so the keyboard focus is found even on a flat button.
        QColor frame = palette().color(QPalette::Highlight);
        frame.setAlpha(110);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }

    // The icon and the caption, centred together; a caption too long for the button
    // starts at the left margin and is cut off at the right.
    const QRect content = contentRect(rect());
    const int shown = ShownIcon();
    const QIcon &icon = shown == m_nFirstIcon ? m_firstIcon : m_secondIcon;
    const CaptionLayout layout = captionLayout();
    const int extent = layout.iconExtent;
    const int gap = layout.gap;
    const int textWidth = qMin(layout.textWidth, qMax(layout.room, 0));
    painter.setFont(layout.font);
    const QString caption = text();
    const bool underline = style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this);
    const int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine |
                          (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
    const int total = extent + gap + textWidth;
    // A wrapping caption fills the room beside the icon, from the left.
    int x = m_bCaptionWraps ? content.left() : content.left() + qMax(0, (content.width() - total) / 2);
    if (pressed) {
        x += style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this);
    }
    const int shiftY = pressed ? style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this) : 0;

    if (extent) {
        const QRect iconRect(x, content.top() + (content.height() - extent) / 2 + shiftY, extent, extent);
        icon.paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        x += extent + gap;
    }
    if (textWidth) {
        const QRect textRect(x, content.top() + shiftY, content.right() + 1 - x, content.height());
        const int flags = m_bCaptionWraps ? (textFlags & ~Qt::TextSingleLine) | Qt::TextWordWrap : textFlags;
        painter.drawItemText(textRect, flags, palette(), isEnabled(), caption, QPalette::ButtonText);
    }

    // The style's focus rectangle once the keyboard has moved the focus.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        focus.backgroundColor = palette().color(QPalette::Button);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void CButtonST::enterEvent(QEnterEvent *event)
{
    m_bHover = true;
    update();
    QPushButton::enterEvent(event);
}

void CButtonST::leaveEvent(QEvent *event)
{
    m_bHover = false;
    update();
    QPushButton::leaveEvent(event);
}
