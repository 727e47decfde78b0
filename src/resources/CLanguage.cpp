/*
 * Joins the catalogue's translations to the program's string table, message boxes and windows. A
 * text asked for by number goes through LoadText, which has the table's text translated before any
 * arguments are put in. Listing a folder fills two parallel lists, paths and headers, where one
 * position means the same file. The combo box items, PreferredLanguageFile and GetLanguageFile all
 * use these positions, so ListLanguageFiles has to run first, and a new listing makes older
 * positions stale.
 */
#include "resources/CLanguage.h"

#include "framework/CAppBase.h"
#include "framework/CDialog.h"
#include "framework/Paths.h"
#include "resources/StringTable.h"

#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

QString CLanguage::LoadText(int id) const
{
    // An unknown number gives an empty text, which the formatting methods then take as their
    // format.
    if (!StringTable::Contains(id))
        return QString();
    return Translate(StringTable::Text(id));
}

QString CLanguage::FormatText(int id, std::initializer_list<QVariant> args) const
{
    return FormatPrintf(LoadText(id), args);
}

QString CLanguage::FormatMessageText(int id, const QStringList &args) const
{
    return FormatMessage(LoadText(id), args);
}

void CLanguage::FormatMessageText(QString &out, int id, const QString &arg) const
{
    // The result is complete before out is assigned, so arg may be the same string as out.
    out = FormatMessage(LoadText(id), {arg});
}

int CLanguage::ShowMessage(int id, unsigned type, int helpContext) const
{
    CAppBase *app = AfxGetApp();
    // 0 means that there was no application object to show the box.
    return app ? app->MessageBox(LoadText(id), type, helpContext) : 0;
}

int CLanguage::ShowText(const QString &text, unsigned type, int helpContext) const
{
    CAppBase *app = AfxGetApp();
    return app ? app->MessageBox(Translate(text), type, helpContext) : 0;
}

void CLanguage::TranslateWindow(QWidget *window) const
{
    if (!IsLoaded() || !window)
        return;
    QList<QWidget *> controls;
    if (auto *dialog = qobject_cast<CDialog *>(window))
        controls = dialog->Controls();
    else
        controls = window->findChildren<QWidget *>();
    for (QWidget *control : std::as_const(controls)) {
        // A control without a parent ends the whole loop, not just its own turn; the window title
        // below is still translated.
        if (!control->parentWidget())
            break;
        if (qobject_cast<QComboBox *>(control))
            continue; // a list's window text is empty
        CDialog::SetControlText(control, Translate(CDialog::ControlText(control)));
    }
    window->setWindowTitle(Translate(window->windowTitle()));
}

bool CLanguage::ListLanguageFiles(const QString &folder)
{
    m_astrFiles.clear();
    m_headers.clear();
    const QString normalised = WithTrailingSeparator(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QDir dir(normalised);
    const QStringList names = dir.entryList({QStringLiteral("*.lng")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    if (names.isEmpty())
        return false;
    const QByteArray id = Unscramble();
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // The id has to stand in the first line. Without a line feed indexOf gives -1 and left(-1)
        // is empty, so such a file is searched as an empty line.
        if (file.error() != QFileDevice::NoError || !bytes.left(bytes.indexOf('\n')).contains(id))
            continue;
        m_astrFiles.append(normalised + name);
        m_headers.append(ReadHeader(name, bytes));
    }
    // True says that *.lng files exist, not that one was accepted: both lists may still be empty.
    return true;
}

bool CLanguage::FillLanguageCombo(const QString &folder, QComboBox *combo)
{
    combo->clear();
    if (!ListLanguageFiles(folder))
        return false;
    // The combo box keeps its entries sorted as the user's language sorts names, so that
    // "Íslenska" stands with the I names; without regard to case where the locale has no
    // rules of its own.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int i = 0; i < m_astrFiles.size(); ++i) {
        const QString display = m_headers.at(i).displayName;
        int row = 0;
        // Equal names compare as 0 and are passed over, so they keep the order of the listing.
        while (row < combo->count() && collator.compare(combo->itemText(row), display) <= 0)
            ++row;
        // The row is not the file's position, so the item carries i as its data. With Italiano at
        // 0 and English at 1, English is inserted at row 0 but carries 1.
        combo->insertItem(row, display, i);
    }
    return true;
}

int CLanguage::PreferredLanguageFile(const QString &systemLanguage) const
{
    // The language in use, else the one that speaks the desktop's language, else English.
    for (int i = 0; i < m_astrFiles.size(); ++i) {
        // QFileInfo compares the files meant, not the spelling of their paths, so a relative and
        // an absolute path to one file match.
        if (IsLoaded() && QFileInfo(m_astrFiles.at(i)) == QFileInfo(GetFileName()))
            return i;
    }
    for (const QString &wanted : {systemLanguage, QStringLiteral("en")}) {
        for (int i = 0; i < m_headers.size(); ++i) {
            // An empty system language is skipped, or it would match a header that names no
            // toolkit language. The codes must agree in full apart from case: "IT" finds "it", but
            // "pt_BR" does not find "pt".
            if (!wanted.isEmpty() && m_headers.at(i).toolkitLanguage.compare(wanted, Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    return -1;
}

QString CLanguage::GetLanguageFile(int position) const
{
    if (position < 0 || position >= m_astrFiles.size())
        return QString();
    return m_astrFiles.at(position);
}
