#include "framework/CDialog.h"

#include "framework/controls/CButtonST.h"
#include "framework/controls/CColorStaticST.h"
#include "framework/CAppBase.h"
#include "framework/CapsLockWarning.h"
#include "framework/FocusReturn.h"
#include "framework/IconResources.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QStyle>
#include <QtMath>

namespace {

// The toolkit's own accessible combo box gives its current item as its name on Linux, so a
// screen reader would call the language list "Deutsch". A combo box that was given a name
// is called by it; the item it shows is its value.
class NamedComboBoxAccessible : public QAccessibleWidget
{
public:
    explicit NamedComboBoxAccessible(QComboBox *combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        // Only the value is answered here. The name comes from the base class, which returns the
        // accessible name that was set on the widget.
        if (kind == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = combo()->view()->isVisible();
        return state;
    }

    // The list that drops down, as its one child.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    // The inverse of child(): index 0 for the drop-down list, -1 for anything else, null included.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << showMenuAction() << pressAction();
    }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor takes nothing but a QComboBox.
    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }
};

// Serves every QComboBox of the process, not just those in dialogs. For other classes and unnamed
// combo boxes it returns null, and Qt goes on to its other factories. Qt keeps the interface it
// gets for an object, so the name has to be set before the first query.
QAccessibleInterface *namedComboBoxFactory(const QString &className, QObject *object)
{
    auto *combo = className == QLatin1String("QComboBox") ? qobject_cast<QComboBox *>(object) : nullptr;
    if (combo && !combo->accessibleName().isEmpty())
        return new NamedComboBoxAccessible(combo);
    return nullptr;
}

} // namespace

CDialog::CDialog(const DialogTemplate &dialogTemplate, QWidget *parent)
    : QDialog(parent)
    , m_template(dialogTemplate)
{
    // The template number doubles as the help topic until SetHelpId replaces it.
    CAppBase::SetHelpContext(this, m_template.id);
    // The factory is process-wide, so the static lets the first dialog install it and later ones
    // skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(namedComboBoxFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // CustomizeWindowHint switches off Qt's default title bar buttons, so a dialog without the
    // SystemMenu style gets no close box.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_template.style & DlgStyle::SystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // Assigns instead of adding: the window becomes a plain Qt::Window, and it has a close box
    // even if SystemMenu is not set.
    if (m_template.style & DlgStyle::MinMaxBoxes)
        flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
            | Qt::WindowMinMaxButtonsHint;
    setWindowFlags(flags);
    setWindowTitle(m_template.caption);
    setObjectName(QStringLiteral("dialog%1").arg(m_template.id));
    // Set before any control exists: the controls take it, and the dialog units follow it.
    setFont(DialogFont(m_template.fontFace, m_template.fontPoints));
}

CDialog::~CDialog() = default;

QFont CDialog::DialogFont(const QString &face, int points)
{
    // "MS Shell Dlg" is the Windows name of the dialog font. Where no font has that name,
    // Liberation Sans (fonts-liberation) stands for it: its letters are as wide as Arial's,
    // close to the Windows dialog fonts, so every text takes the share of its control that
    // the template gave it. Arial stands in where Liberation Sans is not installed.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        return true;
    }();
    Q_UNUSED(substituted);
    return QFont(face, points);
}

// The width is the average of the 52 letters, rounded to the nearest pixel: a total of 370 gives
// (370 + 26) / 52 = 7, and 390 gives 8. Each dialog coordinate is scaled by this result, so a
// change here resizes all dialogs.
QSize CDialog::BaseUnits(const QFont &font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The height of the cell that holds every glyph, ascent and descent each rounded up.
    // (QFontMetrics::height() rounds both to the nearest pixel and can come out a pixel
    // short, which would cut the descenders of a one-line static text of 8 units.)
    const QFontMetricsF exact(font);
    const int height = qCeil(exact.ascent()) + qCeil(exact.descent());
    return QSize((width + 26) / 52, height);
}

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height, rounded to the nearest pixel. With base units of 7 by 13, a width of 50 becomes (350 +
// 2) / 4 = 88 and a height of 14 becomes (182 + 4) / 8 = 23. Negative values are rounded as their
// mirror image, so -50 becomes -88. The result depends on the dialog's current font, which must
// therefore be set first.
QRect CDialog::MapDialogRect(int x, int y, int cx, int cy) const
{
    const QSize base = BaseUnits(font());
    auto mulDiv = [](int value, int mul, int div) {
        const long long product = (long long)value * mul;
        return int(product >= 0 ? (product + div / 2) / div : -((-product + div / 2) / div));
    };
    return QRect(mulDiv(x, base.width(), 4), mulDiv(y, base.height(), 8), mulDiv(cx, base.width(), 4),
                 mulDiv(cy, base.height(), 8));
}

QWidget *CDialog::createDefaultControl(const ControlTemplate &control)
{
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto *button = new CButtonST(this);
        button->setText(control.text);
        return button;
    }
    case ControlKind::PlainButton: {
        auto *button = new QPushButton(control.text, this);
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::CheckBox: {
        auto *button = new CButtonST(this);
        button->SetCheckBoxMode(true);
        button->setText(control.text);
        return button;
    }
    case ControlKind::Label:
    case ControlKind::LabelCentered: {
        auto *label = new QLabel(control.text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(control.cy > 12);
        label->setAlignment((control.kind == ControlKind::LabelCentered ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        return label;
    }
    case ControlKind::ColorLabel: {
        auto *label = new CColorStaticST(this);
        label->setText(control.text);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    case ControlKind::GroupBox: {
        auto *group = new QGroupBox(control.text, this);
        // A frame only: the controls inside it are siblings and must get the mouse.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        group->setFocusPolicy(Qt::NoFocus);
        return group;
    }
    case ControlKind::Edit: {
        auto *edit = new QLineEdit(control.text, this);
        if (control.style & CtlStyle::Password)
            edit->setEchoMode(QLineEdit::Password);
        if (control.style & CtlStyle::ReadOnly) {
            // A read-only field shows the window's background, so it does not invite typing.
            edit->setReadOnly(true);
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            edit->setPalette(palette);
        }
        return edit;
    }
    case ControlKind::MultiEdit: {
        auto *edit = new QPlainTextEdit(this);
        SetUpMultiEdit(edit, control);
        return edit;
    }
    case ControlKind::ListBox: {
        auto *list = new QListWidget(this);
        list->setSortingEnabled(control.style & CtlStyle::Sorted);
        return list;
    }
    case ControlKind::ComboBox: {
        auto *combo = new QComboBox(this);
        combo->setEditable(false);
        // The item shown is also the selected one of the list that drops down, even while
        // it is closed: a screen reader finds the choice there, as the combo box itself is
        // called by its label.
        connect(combo, &QComboBox::currentIndexChanged, combo, [combo](int index) {
            QItemSelectionModel *selection = combo->view()->selectionModel();
            if (!selection)
                return;
            const QModelIndex item = combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
            if (item.isValid())
                selection->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
            else
                selection->clear();
        });
        return combo;
    }
    case ControlKind::Icon: {
        auto *label = new QLabel(this);
        const QRect rect = MapDialogRect(0, 0, control.cx, control.cy);
        const int side = qMin(32, qMin(rect.width(), rect.height()));
        const CAppBase *app = AfxGetApp();
        const bool question = app && app->QuestionIconId() != 0 && control.icon == app->QuestionIconId();
        const QIcon icon = question ? style()->standardIcon(QStyle::SP_MessageBoxQuestion) : IconResources::Icon(control.icon);
        label->setPixmap(icon.pixmap(QSize(side, side)));
        return label;
    }
    }
    return nullptr;
}

void CDialog::SetUpMultiEdit(QPlainTextEdit *edit, const ControlTemplate &control)
{
    edit->setPlainText(control.text);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    edit->setTabChangesFocus(true);
    edit->setReadOnly(control.style & CtlStyle::ReadOnly);
}

void CDialog::nameControl(QWidget *widget, const ControlTemplate &control, QLabel *precedingLabel)
{
    // What a screen reader calls a control. A field takes the text of the static label
    // just before it in the template, as it stands beside the field; a control with no
    // label of its own has a name in the string table. Buttons are called by their captions.
    switch (control.kind) {
    case ControlKind::Edit:
    case ControlKind::MultiEdit:
    case ControlKind::ListBox:
    case ControlKind::ComboBox:
        // The buddy link also lets an & shortcut in the label's text move the focus to the field.
        if (precedingLabel)
            precedingLabel->setBuddy(widget);
        break;
    default:
        break;
    }
    // For a combo box a name that is not empty also makes namedComboBoxFactory supply its
    // interface; a label alone does not.
    if (control.name) {
        if (const CAppBase *app = AfxGetApp())
            widget->setAccessibleName(app->LoadText(control.name));
    }
}

// Makes any button, check boxes included, send its id to OnCommand; other controls are left alone.
void CDialog::connectCommand(QWidget *control, int id)
{
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        if (auto *push = qobject_cast<QPushButton *>(button)) {
            // Qt's own default button handling is switched off because keyPressEvent decides what
            // Enter does, from the focus and m_nDefaultId.
            push->setAutoDefault(false);
            push->setDefault(false);
        }
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }
}

void CDialog::EnsureCreated()
{
    if (m_bCreated)
        return;
    m_bCreated = true;

    const QRect client = MapDialogRect(0, 0, m_template.cx, m_template.cy);
    QList<QWidget *> frames;
    QLabel *precedingLabel = nullptr;
    for (const ControlTemplate &control : m_template.controls) {
        QWidget *widget = CreateControl(control);
        if (!widget)
            widget = createDefaultControl(control);
        if (!widget)
            continue;
        if (widget->parentWidget() != this)
            widget->setParent(this);
        widget->setGeometry(MapDialogRect(control.x, control.y, control.cx, control.cy));
        widget->setProperty("ctrlId", control.id);
        if (control.id != -1) {
            widget->setObjectName(QStringLiteral("ctrl%1").arg(control.id));
            m_controls.insert(control.id, widget);
        }
        if (control.style & CtlStyle::Disabled)
            widget->setEnabled(false);
        if (control.style & CtlStyle::Hidden)
            widget->hide();
        if (control.kind == ControlKind::DefPushButton)
            m_nDefaultId = control.id;
        if (control.kind == ControlKind::GroupBox)
            frames.append(widget);
        nameControl(widget, control, precedingLabel);
        precedingLabel = control.kind == ControlKind::Label ? qobject_cast<QLabel *>(widget) : nullptr;
        connectCommand(widget, control.id);
        m_controlOrder.append(widget);
    }
    for (QWidget *frame : frames)
        frame->lower();
    setFixedSize(client.size());

    // The Caps Lock warning of a dialog with password fields watches them all.
    if (auto *warning = qobject_cast<QLabel *>(GetDlgItem(kCapsLockWarningId))) {
        QList<QLineEdit *> fields;
        for (QWidget *control : std::as_const(m_controlOrder)) {
            auto *field = qobject_cast<QLineEdit *>(control);
            if (field && field->echoMode() == QLineEdit::Password)
                fields.append(field);
        }
        new CapsLockWarning(warning, fields);
    }

    markDefaultButton();
    m_bFocusDefault = OnInitDialog();
    matchButtonCaptions();
}

void CDialog::matchButtonCaptions()
{
    // Push buttons in one row draw their captions in one cut of the font: the narrowest
    // that any of them needs to show its caption whole, so that no caption looks smaller
    // than its neighbours'.
    QMap<int, QList<CButtonST *>> rows;
    for (QWidget *control : std::as_const(m_controlOrder)) {
        auto *button = qobject_cast<CButtonST *>(control);
        if (button && !button->IsCheckBox() && !button->text().isEmpty())
            rows[button->geometry().top()].append(button);
    }
    for (const QList<CButtonST *> &row : std::as_const(rows)) {
        for (CButtonST *button : row)
            button->SetSharedCaptionStretch(100);
        int stretch = 100;
        for (CButtonST *button : row) {
            if (button->isVisibleTo(this))
                stretch = qMin(stretch, button->NeededCaptionStretch());
        }
        for (CButtonST *button : row)
            button->SetSharedCaptionStretch(stretch);
    }
}

void CDialog::SetDefaultId(int id)
{
    m_nDefaultId = id;
    if (m_bCreated)
        markDefaultButton();
}

void CDialog::markDefaultButton()
{
    // Enter is ours (keyPressEvent); the flag only tells which button it presses.
    if (auto *button = qobject_cast<QPushButton *>(GetDlgItem(m_nDefaultId)))
        button->setDefault(true);
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button != GetDlgItem(m_nDefaultId))
            button->setDefault(false);
    }
}

void CDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    matchButtonCaptions(); // the captions and the font are final now
    if (m_bFocusDefault) {
        m_bFocusDefault = false;
        // The first control in tab order that takes the focus gets it.
        for (QWidget *control : std::as_const(m_controlOrder)) {
            if (control->isEnabled() && control->isVisibleTo(this) && control->focusPolicy() & Qt::TabFocus) {
                control->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

// Returns the number given to EndDialog. Controls are created even when modal runs are refused, so
// OnInitDialog has run before EndAsCancelled is called. The main window is exempt from the
// refusal.
int CDialog::DoModal()
{
    EnsureCreated();
    if (const CAppBase *app = AfxGetApp(); app && app->RefusesModalRuns() && app->GetMainWnd() != this)
        EndAsCancelled();
    if (m_bEnding) // ended inside its own initialisation, or refused
        return result();
    const FocusReturn focusReturn(parentWidget());
    return exec();
}

bool CDialog::Create(QWidget *parent)
{
    // The flags are passed along because setParent without them would turn the dialog into a child
    // widget inside the parent.
    if (parent)
        setParent(parent, windowFlags());
    EnsureCreated();
    show();
    return true;
}

// Ends the dialog with any result number. It calls QDialog::done directly, because accept() and
// reject() are overridden to run a command or OnClose and would not simply close it.
void CDialog::EndDialog(int result)
{
    m_bEnding = true;
    setResult(result);
    QDialog::done(result);
}

QWidget *CDialog::GetDlgItem(int id) const
{
    return m_controls.value(id, nullptr);
}

// Gives the caption, title or content, whichever the control has; for a combo box that is the
// current item. A null pointer or another kind, such as a list box, gives an empty string, so
// GetDlgItemText can pass on an id that was not found.
QString CDialog::ControlText(const QWidget *control)
{
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto *group = qobject_cast<const QGroupBox *>(control))
        return group->title();
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(control))
        return edit->toPlainText();
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentText();
    return QString();
}

// Leaves combo boxes, list boxes and null pointers unchanged.
void CDialog::SetControlText(QWidget *control, const QString &text)
{
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
    else if (auto *group = qobject_cast<QGroupBox *>(control))
        group->setTitle(text);
    else if (auto *line = qobject_cast<QLineEdit *>(control))
        line->setText(text);
    else if (auto *editor = qobject_cast<QPlainTextEdit *>(control)) {
        // setPlainText resets the cursor and the undo history, so equal text is not set again.
        if (editor->toPlainText() != text)
            editor->setPlainText(text);
    }
}

QString CDialog::GetDlgItemText(int id) const
{
    return ControlText(GetDlgItem(id));
}

void CDialog::SetDlgItemText(int id, const QString &text)
{
    if (QWidget *control = GetDlgItem(id))
        SetControlText(control, text);
}

void CDialog::EnableDlgItem(int id, bool enable)
{
    if (QWidget *control = GetDlgItem(id))
        control->setEnabled(enable);
}

bool CDialog::IsDlgItemEnabled(int id) const
{
    const QWidget *control = GetDlgItem(id);
    return control && control->isEnabled();
}

// A registered handler replaces the built-in action, even for IDOK and IDCANCEL, and must then
// close the dialog itself if it should close. Ids with neither a handler nor a built-in action are
// ignored.
void CDialog::OnCommand(int id)
{
    const auto handler = m_commands.constFind(id);
    if (handler != m_commands.constEnd()) {
        (*handler)();
        return;
    }
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

void CDialog::SetHelpId(int id)
{
    CAppBase::SetHelpContext(this, id);
}

void CDialog::OnHelp()
{
    if (CAppBase *app = AfxGetApp())
        app->HtmlHelp(CAppBase::HelpContextOf(this));
}

// Runs the command from the event loop, after the current handler has returned. If the dialog is
// destroyed first, Qt drops the call.
void CDialog::PostCommand(int id)
{
    QMetaObject::invokeMethod(this, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

// Calls OnMessage directly, so the answer is ready on return, unlike with PostCommand. The base
// OnMessage answers 0 to everything.
qintptr CDialog::SendMessage(unsigned message, qintptr wParam, qintptr lParam)
{
    return OnMessage(message, wParam, lParam);
}

qintptr CDialog::OnMessage(unsigned message, qintptr wParam, qintptr lParam)
{
    Q_UNUSED(message);
    Q_UNUSED(wParam);
    Q_UNUSED(lParam);
    return 0;
}

void CDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        OnHelp();
        return;
    case Qt::Key_Escape:
        // Sent as a command, because QDialog's own handling would call reject() and so end up in
        // OnClose.
        OnCommand(IDCANCEL);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A focused push button is pressed; otherwise the default command runs.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()); button && button->isEnabled()) {
            button->click();
            return;
        }
        const QWidget *defaultButton = GetDlgItem(m_nDefaultId);
        // A disabled default button swallows Enter, so its command cannot be run from the keyboard
        // while it is greyed out.
        if (defaultButton && !defaultButton->isEnabled())
            return;
        OnCommand(m_nDefaultId);
        return;
    }
    default:
        QDialog::keyPressEvent(event);
    }
}

void CDialog::reject()
{
    // Reached by the close box: the dialog decides what closing means.
    OnClose();
}

// Runs the IDOK command instead of closing, so a handler can keep the dialog open, for instance
// when an entry is not valid.
void CDialog::accept()
{
    OnCommand(IDOK);
}
