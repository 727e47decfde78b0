#include "app/CArchiveDlg.h"

#include "app/CArchiveApp.h"
#include "archive/CMyListBox.h"
#include "controls/CButtonST.h"
#include "controls/CColorStaticST.h"
#include "resources/DialogTemplates.h"
#include "resources/IconResources.h"
#include "search/CFindEdit.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace {

// Controls and their shares of a size change (left, top, width, height), in the order
// the layout registers them.
struct LayoutShare
{
    int id, left, top, width, height;
};
constexpr LayoutShare kLayout[] = {
    {1000, 0, 0, 100, 100}, {1017, 0, 0, 100, 100}, {1004, 0, 100, 100, 0}, {1005, 0, 100, 0, 0},
    {1014, 0, 100, 100, 0}, {1012, 0, 100, 0, 0},   {1013, 0, 0, 100, 0},    {1018, 0, 0, 100, 0},
    {1019, 0, 100, 100, 0}, {1006, 100, 0, 0, 0},   {1007, 100, 0, 0, 0},    {1021, 100, 0, 0, 0},
    {1008, 100, 0, 0, 0},   {1009, 100, 0, 0, 0},   {1016, 100, 0, 0, 0},    {1022, 100, 0, 0, 0},
    {1010, 0, 100, 0, 0},   {1011, 0, 100, 0, 0},   {1020, 0, 100, 0, 0},    {1015, 0, 0, 100, 0},
    {1003, 0, 100, 0, 0},   {4, 0, 100, 0, 0},      {5, 0, 100, 0, 0},       {3, 0, 100, 0, 0},
    {7, 0, 100, 0, 0},
};

// Buttons with their icon and tooltip string, in the order they are set up.
struct ButtonLook
{
    int id, icon, tooltip;
};
constexpr ButtonLook kButtons[] = {
    {1003, 152, 131}, {1005, 163, 132}, {1012, 164, 154}, {1006, 153, 133}, {1007, 155, 143}, {1008, 154, 147},
    {1009, 156, 150}, {1010, 165, 151}, {1011, 162, 152}, {3, 160, 111},    {4, 159, 112},    {5, 158, 113},
    {7, 161, 114},    {1020, 175, 158}, {1021, 177, 140}, {1016, 179, 160},
};

constexpr int kAboutCommand = 16;

} // namespace

CArchiveDlg::CArchiveDlg(QWidget *parent)
    : CDialog(DialogTemplates::Main(), parent)
    , m_hIcon(IconResources::Icon(128))
{
    MapCommand(1003, &CArchiveDlg::OnExit);
    MapCommand(1005, &CArchiveDlg::OnFind);
    MapCommand(1006, &CArchiveDlg::OnOpen);
    MapCommand(1007, &CArchiveDlg::OnNew);
    MapCommand(1008, &CArchiveDlg::OnDelete);
    MapCommand(1009, &CArchiveDlg::OnRename);
    MapCommand(1010, &CArchiveDlg::OnCloseArchive);
    MapCommand(1011, &CArchiveDlg::OnSaveArchive);
    MapCommand(3, &CArchiveDlg::OnLanguage);
    MapCommand(4, &CArchiveDlg::OnBackup);
    MapCommand(5, &CArchiveDlg::OnRestore);
    MapCommand(7, &CArchiveDlg::OnCheckUpdate);
    MapCommand(1012, &CArchiveDlg::OnFindAll);
    MapCommand(1020, &CArchiveDlg::OnPrint);
    MapCommand(1021, &CArchiveDlg::OnDonate);
    MapCommand(1016, &CArchiveDlg::OnChangeFolder);
    MapCommand(1022, &CArchiveDlg::OnRememberFolder);
    MapCommand(kAboutCommand, &CArchiveDlg::OnAbout);
}

CArchiveDlg::~CArchiveDlg() = default;

QWidget *CArchiveDlg::CreateControl(const ControlTemplate &control)
{
    switch (control.id) {
    case 1013: {
        auto *list = new CMyListBox(this);
        connect(list, &QListWidget::itemSelectionChanged, this, &CArchiveDlg::OnArchiveSelChange);
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnOpen(); });
        return list;
    }
    case 1004:
    case 1014:
        return new CFindEdit(this);
    default:
        return nullptr;
    }
}

bool CArchiveDlg::OnInitDialog()
{
    m_edit = Item<QPlainTextEdit>(1000);
    m_editFind = Item<CFindEdit>(1004);
    m_editFindAll = Item<CFindEdit>(1014);
    m_list = Item<CMyListBox>(1013);
    m_status = Item<CColorStaticST>(1015);
    m_groupArchive = Item<QGroupBox>(1018);
    m_btnRemember = Item<CButtonST>(1022);
    m_pApp = theApp();

    // The editor keeps its selection visible while another control has the focus.
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Active, QPalette::HighlightedText));
    m_edit->setPalette(palette);
    m_edit->setCenterOnScroll(false);

    m_pApp->m_language.TranslateWindow(this);

    m_resize.Attach(this, true, 100);
    for (const LayoutShare &share : kLayout)
        m_resize.AddControl(share.id, share.left, share.top, share.width, share.height);
    m_resize.LockMinimumSize();
    m_resize.ShowGrip(true);

    for (const ButtonLook &look : kButtons) {
        auto *button = Item<CButtonST>(look.id);
        button->SetIcons(look.icon);
        button->SetTipText(m_pApp->m_language.LoadText(look.tooltip));
    }
    m_btnRemember->SetTipText(m_pApp->m_language.LoadText(162));
    m_btnRemember->SetIcons(168, 181);

    m_random.SetRange(127, 255);
    m_random.Seed();

    setWindowIcon(m_hIcon);
    SetWindowText(QStringLiteral("Tessaveldrimoor - ") + m_pApp->GetVersionText() + QStringLiteral(" - ")
                  + m_pApp->m_strTitleSuffix);
    RestoreWindowRect();

    InitWorkingFolder();

    m_statusFont = m_status->font();
    m_statusFont.setWeight(QFont::Black);
    m_status->setFont(m_statusFont);
    m_status->SetTextColour(QColor(255, 255, 0));
    m_status->SetBackColour(QColor(0, 0, 0));

    UpdateControls();
    return true;
}

void CArchiveDlg::RestoreWindowRect()
{
    const int bottom = m_pApp->GetProfileInt(SettingsKeys::CurrentSet, SettingsKeys::MainBottom, 0);
    const int top = m_pApp->GetProfileInt(SettingsKeys::CurrentSet, SettingsKeys::MainTop, 0);
    const int left = m_pApp->GetProfileInt(SettingsKeys::CurrentSet, SettingsKeys::MainLeft, 0);
    const int right = m_pApp->GetProfileInt(SettingsKeys::CurrentSet, SettingsKeys::MainRight, 0);
    if (top == bottom || left == right)
        return;
    const QRect stored(QPoint(left, top), QPoint(right - 1, bottom - 1));
    // A rectangle that lies on no screen (a monitor since removed) is not applied: the
    // window would open out of reach.
    bool onScreen = false;
    for (const QScreen *screen : QGuiApplication::screens())
        onScreen |= screen->availableGeometry().intersects(stored);
    if (!onScreen)
        return;
    m_storedRect = stored;
    // The frame's size is known once the window shows; the size is set now, exact below.
    resize(stored.size().expandedTo(minimumSize()));
    move(stored.topLeft());
}

void CArchiveDlg::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    if (m_bPlaced)
        return;
    m_bPlaced = true;
    PlaceWindow();
    // On X11 the window manager tells the frame's size only after the window is mapped,
    // and not always with a move; until then the frame looks empty. Place the window
    // again as soon as the frame is known (for two seconds at most).
    if (frameGeometry().size() == geometry().size()) {
        auto *watch = new QTimer(this);
        auto deadline = std::make_shared<QElapsedTimer>();
        deadline->start();
        connect(watch, &QTimer::timeout, this, [this, watch, deadline] {
            const bool frameKnown = frameGeometry().size() != geometry().size();
            if (frameKnown)
                PlaceWindow();
            if (frameKnown || deadline->elapsed() > 2000)
                watch->deleteLater();
            else
                watch->start();
        });
        watch->setSingleShot(true);
        watch->start(10);
    }
}

void CArchiveDlg::PlaceWindow()
{
    if (m_storedRect.isValid()) {
        // The stored rectangle is the outer one, frame included.
        const QSize frameExtra = frameGeometry().size() - geometry().size();
        resize((m_storedRect.size() - frameExtra).expandedTo(minimumSize()));
        move(m_storedRect.topLeft());
        return;
    }
    // No stored rectangle (the first start): the whole window, frame included, in the
    // middle of the screen's free area.
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shownOn)
        return;
    QRect outer(QPoint(0, 0), frameGeometry().size());
    outer.moveCenter(shownOn->availableGeometry().center());
    move(outer.topLeft()); // a window's position is its frame's
}

void CArchiveDlg::SaveWindowRect()
{
    if (isMinimized())
        return;
    const QRect outer = frameGeometry();
    m_pApp->WriteProfileInt(SettingsKeys::CurrentSet, SettingsKeys::MainTop, outer.top());
    m_pApp->WriteProfileInt(SettingsKeys::CurrentSet, SettingsKeys::MainBottom, outer.top() + outer.height());
    m_pApp->WriteProfileInt(SettingsKeys::CurrentSet, SettingsKeys::MainLeft, outer.left());
    m_pApp->WriteProfileInt(SettingsKeys::CurrentSet, SettingsKeys::MainRight, outer.left() + outer.width());
}

qintptr CArchiveDlg::OnMessage(unsigned message, qintptr wParam, qintptr lParam)
{
    if (message == WM_USER_CONTROL_ENTER)
        return OnControlEnter(wParam);
    return CDialog::OnMessage(message, wParam, lParam);
}

qintptr CArchiveDlg::OnControlEnter(qintptr id)
{
    if (id == 1013)
        OpenSelectedArchive(true);
    else if (id == 1004)
        OnFind();
    else if (id == 1014)
        OnFindAll();
    return 0;
}

void CArchiveDlg::contextMenuEvent(QContextMenuEvent *event)
{
    // The window managers of X11 and Wayland give programs no way into the window menu,
    // so the About entry is offered here as well.
    const QString about = m_pApp ? m_pApp->m_language.LoadText(101) : QString();
    if (about.isEmpty())
        return;
    QMenu menu(this);
    menu.addAction(m_hIcon, about, this, [this] { SendCommand(kAboutCommand); });
    menu.exec(event->globalPos());
}

QByteArray CArchiveDlg::EditorBytes() const
{
    return ArchiveText::Encode(m_edit->toPlainText(), m_textFormat);
}

void CArchiveDlg::SetEditorBytes(const QByteArray &bytes)
{
    m_edit->setPlainText(ArchiveText::Decode(bytes, &m_textFormat));
    m_edit->document()->setModified(false);
}

bool CArchiveDlg::IsArchiveModified() const
{
    if (!m_bVersion2)
        return true;
    // Text the user did not touch is the loaded text, byte for byte.
    if (!m_edit->document()->isModified())
        return false;
    return EditorBytes() != m_pszLoadedText;
}
