#include "archive/CSalva.h"

#include "app/CArchiveApp.h"
#include "framework/controls/CButtonST.h"
#include "core/archive/PathRules.h"
#include "core/store/PasswordStrength.h"
#include "framework/Paths.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <iterator>

CSalva::CSalva(QWidget *parent)
    : CDialog(DialogTemplates::SaveChanges(), parent)
{
    MapCommand(Ctl::SaveChanges::Abort, &CSalva::OnAbort);
}

namespace {
// The bar runs from 0 to this many bits: a password this strong fills it.
constexpr int kFullBarBits = 128;
} // namespace

QWidget *CSalva::CreateControl(const ControlTemplate &control)
{
    if (control.id != Ctl::SaveChanges::Strength)
        return nullptr;
    auto *bar = new QProgressBar(this);
    bar->setRange(0, kFullBarBits);
    bar->setValue(0);
    bar->setTextVisible(false);
    // The value a screen reader gives: bits of entropy.
    bar->setFormat(QStringLiteral("%v"));
    return bar;
}

bool CSalva::OnInitDialog()
{
    m_pApp = theApp();
    CLanguage &language = m_pApp->Language();
    // Translated before the fields are filled: a password or a name is never a text to
    // translate.
    language.TranslateWindow(this);

    auto *save = Item<CButtonST>(Ctl::SaveChanges::Save);
    save->SetIcons(Ico::SaveChanges);
    save->SetTipText(language.LoadText(Str::TipSave));
    auto *dontSave = Item<CButtonST>(Ctl::SaveChanges::DontSave);
    dontSave->SetIcons(Ico::DontSave);
    dontSave->SetTipText(language.LoadText(Str::TipDontSave));
    auto *abort = Item<CButtonST>(Ctl::SaveChanges::Abort);
    abort->SetIcons(Ico::AbortSave);
    abort->SetTipText(language.LoadText(Str::Abort));

    auto *modern = Item<CButtonST>(Ctl::SaveChanges::Modern);
    modern->SetIcons(Ico::Abort, Ico::Unticked);
    modern->SetCheckState(m_bModern ? 1 : 0);
    modern->SetUntickConfirmation([this] { return ConfirmOlderProtection(); });
    connect(modern, &QAbstractButton::toggled, this, &CSalva::OnModernChanged);

    SetDlgItemText(Ctl::SaveChanges::Password, m_strPassword);
    SetDlgItemText(Ctl::SaveChanges::Repeat, m_strPassword);

    m_bNewFile = m_strFileName.isEmpty();
    if (m_bNewFile) {
        SetWindowText(language.LoadText(Str::NewArchiveTitle));
        save->setText(language.LoadText(Str::Create));
        save->SetTipText(language.LoadText(Str::TipNew));
        dontSave->hide();
        SetHelpId(Help::NewArchive);
    } else {
        SetDlgItemText(Ctl::SaveChanges::FileName, m_strFileName);
        EnableDlgItem(Ctl::SaveChanges::FileName, false);
        if (m_bDontSaveByDefault)
            SetDefaultId(Ctl::SaveChanges::DontSave);
    }

    // The check box is a lamp with its sentence beside it, wrapped onto two lines.
    auto *alsoOthers = Item<CButtonST>(Ctl::SaveChanges::AlsoOthers);
    alsoOthers->SetIcons(Ico::Abort, Ico::Unticked);
    alsoOthers->SetCaptionWraps(true);
    auto *password = Item<QLineEdit>(Ctl::SaveChanges::Password);
    if (m_bOfferAlsoOthers && !m_bNewFile) {
        connect(password, &QLineEdit::textChanged, this,
                [this](const QString &typed) { ShowAlsoOthers(typed != m_strPassword); });
    }
    connect(password, &QLineEdit::textChanged, this, &CSalva::UpdateStrength);
    OnModernChanged();
    return true;
}

void CSalva::ShowAlsoOthers(bool show)
{
    if (show == m_bAlsoOthersShown)
        return;
    m_bAlsoOthersShown = show;
    auto *alsoOthers = Item<CButtonST>(Ctl::SaveChanges::AlsoOthers);
    if (!show)
        alsoOthers->SetCheckState(false, true); // unticked whenever it appears
    alsoOthers->setVisible(show);
    // The buttons move below the box, and the dialog grows by as much.
    const int room = MapDialogRect(0, 0, 0, 20).height() * (show ? 1 : -1);
    for (const int id : {Ctl::SaveChanges::Save, Ctl::SaveChanges::DontSave, Ctl::SaveChanges::Abort})
        GetDlgItem(id)->move(GetDlgItem(id)->pos() + QPoint(0, room));
    setFixedHeight(height() + room);
}

bool CSalva::IsTakenName(const QString &name) const
{
    const QString folder = m_strFolder.isEmpty() ? QStringLiteral(".") : m_strFolder;
    // Whatever exists under that path counts as taken, a folder too. With no working folder set,
    // the current directory is searched.
    return QFileInfo::exists(PathRules::ArchiveFilePath(WithTrailingSeparator(folder), name));
}

void CSalva::OnOK()
{
    const QString fileName = GetDlgItemText(Ctl::SaveChanges::FileName);
    const QString password = GetDlgItemText(Ctl::SaveChanges::Password);
    const QString repeat = GetDlgItemText(Ctl::SaveChanges::Repeat);
    CLanguage &language = m_pApp->Language();

    // The name of an archive being saved is not typed here: it is the file's own, and
    // refusing it would leave its changes no way to be saved.
    if (m_bNewFile) {
        if (!PathRules::IsValidNewArchiveName(fileName)) {
            language.ShowMessage(Str::FileNameNotValid, Box::Ok | Box::IconError, 0);
            GetDlgItem(Ctl::SaveChanges::FileName)->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (IsTakenName(fileName)) {
            language.ShowMessage(Str::NameExists, Box::Ok | Box::IconError, 0);
            GetDlgItem(Ctl::SaveChanges::FileName)->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (password != repeat) {
        language.ShowMessage(Str::PasswordsDiffer, Box::Ok | Box::IconError, 0);
        GetDlgItem(Ctl::SaveChanges::Repeat)->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_strFileName = fileName;
    m_bModern = Item<CButtonST>(Ctl::SaveChanges::Modern)->GetCheck() != 0;
    // Stored only after the checks: after a refusal the dialog stays open, and the text handler
    // still needs the old password to compare with.
    m_strPassword = password;
    m_strRepeat = repeat;
    m_bAlsoOthers = m_bAlsoOthersShown && Item<CButtonST>(Ctl::SaveChanges::AlsoOthers)->GetCheck();
    m_bAbort = false;
    EndDialog(IDOK);
}

void CSalva::OnCancel()
{
    // No is the default button, so a hasty Enter keeps the dialog open and the changes with it.
    if (m_pApp->Language().ShowMessage(Str::LoseChanges, Box::YesNo | Box::IconQuestion | Box::DefButton2, 0) != Box::IdYes)
        return;
    m_bAbort = false;
    EndDialog(IDCANCEL);
}

bool CSalva::ConfirmOlderProtection()
{
    // A version-3 archive goes back to version 2 only when the user says so, once.
    if (!m_bWasModern || m_bOlderConfirmed)
        return true;
    m_bOlderConfirmed = m_pApp->Language().ShowMessage(
                            Str::OlderProtection, Box::YesNo | Box::IconQuestion | Box::DefButton2, 0) == Box::IdYes;
    return m_bOlderConfirmed;
}

void CSalva::OnModernChanged()
{
    const bool modern = Item<CButtonST>(Ctl::SaveChanges::Modern)->GetCheck() != 0;
    GetDlgItem(Ctl::SaveChanges::OlderNote)->setVisible(!modern);
    UpdateStrength();
}

void CSalva::UpdateStrength()
{
    const QString password = GetDlgItemText(Ctl::SaveChanges::Password);
    const double bits = PasswordStrength::EntropyBits(password);
    auto *bar = Item<QProgressBar>(Ctl::SaveChanges::Strength);
    bar->setValue(qMin(int(bits), kFullBarBits));
    // Red, orange, yellow, green: the colour repeats what the time beside it says.
    static const QColor kColours[] = {QColor(0xd0, 0x30, 0x30), QColor(0xe0, 0x80, 0x20), QColor(0xd0, 0xb0, 0x20),
                                      QColor(0x30, 0xa0, 0x40)};
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, kColours[int(PasswordStrength::QualityOf(bits))]);
    bar->setPalette(palette);

    // Version 2's rate is measured once per process; version 3's is asked for once per
    // dialog, not at every key.
    double rate = PasswordStrength::Version2GuessesPerSecond();
    if (Item<CButtonST>(Ctl::SaveChanges::Modern)->GetCheck()) {
        if (m_dVersion3Rate <= 0)
            m_dVersion3Rate = PasswordStrength::Version3GuessesPerSecond();
        rate = m_dVersion3Rate;
    }
    SetDlgItemText(Ctl::SaveChanges::GuessTime, GuessTimeText(PasswordStrength::SecondsToGuess(bits, rate)));
}

QString CSalva::GuessTimeText(double seconds) const
{
    // The text of each span, in the order of PasswordStrength::Span.
    static constexpr int kTexts[] = {Str::GuessUnderASecond, Str::GuessASecond,   Str::GuessSeconds,
                                     Str::GuessMinutes,      Str::GuessHours,     Str::GuessDays,
                                     Str::GuessYears,        Str::GuessCenturies, Str::GuessBeyondMillionCenturies};
    const PasswordStrength::TimeToGuess time = PasswordStrength::Describe(seconds);
    static_assert(std::size(kTexts) == PasswordStrength::kSpans, "a text for each span");
    const int id = kTexts[int(time.span)];
    return m_pApp->Language().FormatMessageText(id, {QString::number(time.count)});
}

void CSalva::OnAbort()
{
    m_bAbort = true;
    EndDialog(IDCANCEL);
}
