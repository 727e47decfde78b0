/*
 * Builds an opaque password prompt that starts hidden and gets its texts from the catalogue passed
 * to Show. Enter in the field and a click on OK both emit PasswordEntered, which carries no text:
 * the receiver fetches it with TakePassword and can call ShowWrongPassword to have the user try
 * again. The widgets are made once in the constructor, and Show resets them for each new lock.
 */
#include "lock/LockPanel.h"

#include "framework/controls/CButtonST.h"
#include "framework/CapsLockWarning.h"
#include "framework/IconResources.h"
#include "resources/CLanguage.h"
#include "resources/ResourceIds.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

LockPanel::LockPanel(QWidget *parent)
    : QFrame(parent)
    , m_prompt(new QLabel(this))
    , m_password(new QLineEdit(this))
    , m_capsLock(new QLabel(this))
    , m_notice(new QLabel(this))
    , m_ok(new CButtonST(this))
{
    // Opaque: nothing of what lies under it shows through.
    setAutoFillBackground(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setObjectName(QStringLiteral("lockPanel"));
    auto *padlock = new QLabel(this);
    padlock->setPixmap(IconResources::Icon(Ico::Close).pixmap(QSize(48, 48)));
    padlock->setAlignment(Qt::AlignCenter);

    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    m_prompt->setAlignment(Qt::AlignCenter);
    QFont bold = m_prompt->font();
    bold.setBold(true);
    m_prompt->setFont(bold);
    m_prompt->setBuddy(m_password);

    m_password->setEchoMode(QLineEdit::Password);
    m_password->setObjectName(QStringLiteral("lockPassword"));
    m_password->setMinimumWidth(fontMetrics().averageCharWidth() * 32);
    // The lines under the field keep their room while hidden, so nothing moves when they show.
    for (QLabel *line : {m_capsLock, m_notice}) {
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignCenter);
        QSizePolicy policy = line->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        line->setSizePolicy(policy);
        line->hide();
    }
    m_ok->SetIcons(Ico::Ok);
    m_ok->setObjectName(QStringLiteral("lockOk"));
    // As an auto-default button in a dialog, OK could be pressed by the same Enter that already
    // emits returnPressed, and PasswordEntered would come twice.
    m_ok->setAutoDefault(false);
    connect(m_password, &QLineEdit::returnPressed, this, &LockPanel::PasswordEntered);
    connect(m_ok, &QPushButton::clicked, this, &LockPanel::PasswordEntered);
    new CapsLockWarning(m_capsLock, {m_password});

    auto *field = new QHBoxLayout;
    // Equal stretches on both sides keep the field and OK centred as a pair; the column does the
    // same from top to bottom.
    field->addStretch(1);
    field->addWidget(m_password, 0);
    field->addWidget(m_ok, 0);
    field->addStretch(1);
    // Passing the panel installs the column as its layout, which Show reads through layout() for
    // the margins.
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(padlock);
    column->addSpacing(fontMetrics().height());
    column->addWidget(m_prompt);
    column->addLayout(field);
    column->addWidget(m_capsLock);
    column->addWidget(m_notice);
    column->addStretch(1);
    // An explicit hide keeps the panel from appearing together with its parent; it waits for Show.
    hide();
}

void LockPanel::Show(const CLanguage &language, const QString &archiveName)
{
    // A name too long for a line is shortened in the middle; the tooltip and a screen
    // reader give it whole.
    const QString prompt = language.FormatMessageText(Str::LockedPrompt, {archiveName});
    // The width inside the frame less the layout's margins: 400 pixels with margins of 9 on each
    // side leave 382. A panel narrower than its margins gives a negative value, which is raised to
    // 0 below.
    const int room = contentsRect().width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    // Only the name is fitted to the width; the words the prompt puts around it can wrap.
    const QString name = m_prompt->fontMetrics().elidedText(archiveName, Qt::ElideMiddle, qMax(room, 0));
    m_prompt->setText(language.FormatMessageText(Str::LockedPrompt, {name}));
    // The empty text also removes a tooltip left from an earlier, longer name.
    m_prompt->setToolTip(name != archiveName ? prompt : QString());
    m_prompt->setAccessibleName(prompt);
    setAccessibleName(prompt);
    m_password->setAccessibleName(language.LoadText(Str::NameLockPassword));
    m_capsLock->setText(language.LoadText(Str::CapsLockOn));
    m_ok->setText(language.LoadText(Str::LockOk));
    m_ok->SetTipText(language.LoadText(Str::Accept));
    // The panel is used again for later locks, so typed text and the wrong-password line from the
    // last one must go.
    m_password->clear();
    m_notice->hide();
    show();
    raise();
    m_password->setFocus(Qt::OtherFocusReason);
}

void LockPanel::ShowWrongPassword(const CLanguage &language)
{
    m_notice->setText(language.LoadText(Str::LockWrongPassword));
    // Nothing in the panel hides this line again before the next Show.
    m_notice->show();
    m_password->setFocus(Qt::OtherFocusReason);
}

QString LockPanel::TakePassword()
{
    // Read before the field is emptied; a second call without new typing returns an empty string.
    const QString typed = m_password->text();
    m_password->clear();
    return typed;
}

void LockPanel::keyPressEvent(QKeyEvent *event)
{
    // Enter in the field was OK already; neither it nor Esc goes on to the window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}
