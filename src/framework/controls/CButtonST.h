#pragma once
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <functional>

class QAction;

// The program's flat icon button: the icon stands left of the caption, the frame shows
// while the mouse is over the button or it is pressed, a disabled button greys its icon,
// and the tooltip shows while the mouse rests on it. In check-box mode a click toggles
// the ticked state before the command reaches the window; the first icon shows while
// ticked and the second while not. A check box may ask before it is unticked.
class CButtonST : public QPushButton
{
    Q_OBJECT
public:
    explicit CButtonST(QWidget *parent = nullptr);

    void SetCheckBoxMode(bool checkBox);
    bool IsCheckBox() const;
    // A long caption wraps onto the lines the button has room for, beside its icon at
    // the left, instead of being drawn narrower (a check box with a sentence for a text).
    void SetCaptionWraps(bool wraps);

    // Icon resource numbers; 0 = none. A push button shows the first icon while pressed
    // or hovered and the second otherwise (the first always when there is no second).
    void SetIcons(int firstIcon, int secondIcon = 0);
    void SetTipText(const QString &text);
    void SetCheckState(int state, bool repaint = true);
    int GetCheck() const;
    // In check-box mode: asked whenever the box goes from ticked to unticked other than by
    // SetCheckState, however that comes about (a click, Space, its mnemonic, a screen
    // reader's press or toggle action); false ticks it again at once, before the command
    // reaches the window. Whoever follows the state reads GetCheck() once it has settled.
    void SetUntickConfirmation(std::function<bool()> confirm);

    // The command the button stands for: a click (or Space, its mnemonic, a screen
    // reader's press) triggers the action, and the action's enabled and checked state is
    // the button's. A check box's tick and the action's follow each other both ways.
    // The caption, icons and tooltip stay the button's own.
    void SetAction(QAction *action);
    QAction *Action() const { return m_action; }

    int FirstIcon() const { return m_nFirstIcon; }
    int SecondIcon() const { return m_nSecondIcon; }
    int ShownIcon() const; // the icon the button shows at this moment

    QSize sizeHint() const override;

    // Pixels by which the caption, drawn as narrow as the button draws a long caption,
    // is wider than the room beside the icon; 0 or less when it fits.
    int CaptionOverflow() const;

    // The font the caption is drawn in at this moment, and the stretch of the narrowest
    // cut the caption needs on its own (100 when it fits in the button's font).
    QFont CaptionFont() const;
    int NeededCaptionStretch() const;
    // Buttons side by side draw their captions alike: each starts from the stretch that
    // the narrowest of them needs (100: none is narrowed).
    void SetSharedCaptionStretch(int stretch);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Where the icon and the caption go: the caption's font (the button's own, or a
    // narrower cut of it for a caption a little too long) and the widths involved.
    struct CaptionLayout
    {
        QFont font;
        int iconExtent = 0;
        int gap = 0;       // between the icon and the caption
        int textWidth = 0; // the caption in that font
        int room = 0;      // beside the icon
    };
    CaptionLayout captionLayout(int startStretch) const;
    CaptionLayout captionLayout() const { return captionLayout(m_nSharedStretch); }
    bool isHovered() const;
    int iconExtent() const;

    int m_nSharedStretch = 100;
    bool m_bCaptionWraps = false;
    int m_nFirstIcon = 0;
    int m_nSecondIcon = 0;
    QIcon m_firstIcon;
    QIcon m_secondIcon;
    bool m_bHover = false;
    void onToggled(bool checked);
    void onClicked();
    void followAction();
    QPointer<QAction> m_action;
    bool m_bFollowing = false; // the button and its action are being brought in line
    std::function<bool()> m_confirmUntick;
    bool m_bSettingState = false; // SetCheckState is changing the state: nothing is asked
    bool m_bAsking = false;       // the confirmation is running
};
