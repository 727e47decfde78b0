#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "archive/CMyListBox.h"
#include "archive/MergeDialog.h"
#include "core/history/TextMerge.h"
#include "resources/ResourceIds.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

// The merge window on its own: each choice it offers, what Save and Cancel leave, and the
// window in every shipped language (mnemonics, names for screen readers, room for texts).
class TestMergeWindow : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachChoiceGivesItsText_data();
    void eachChoiceGivesItsText();
    void saveWaitsForEveryConflict();
    void cancelLeavesTheMergeUnchosen();
    void keyboardAlone();
    void everyLanguage_data();
    void everyLanguage();

    void conflictCopiesAreNotesOnTheirArchive_data();
    void conflictCopiesAreNotesOnTheirArchive();
};

namespace {

const QByteArray kBase = "Bank\r\nPIN 1234\r\nIBAN DE00\r\nnote\r\nAccount 17\r\nend\r\n";
const QByteArray kOurs = "Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 18\r\nend\r\n";
const QByteArray kTheirs = "Bank\r\nPIN 9999\r\nIBAN DE00\r\nnote\r\nAccount 19\r\nend\r\n";
const ArchiveText::Format kCrlf{ArchiveText::Codec::System, true};

template <typename T>
T *child(QWidget *dialog, const char *name)
{
    T *found = dialog->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no %s in the merge window", name);
    return found;
}

void click(QWidget *dialog, const char *name)
{
    if (auto *button = child<QAbstractButton>(dialog, name))
        button->click();
}

} // namespace

void TestMergeWindow::init()
{
    QVERIFY(startProgram());
}

void TestMergeWindow::cleanup()
{
    stopProgram();
}

void TestMergeWindow::eachChoiceGivesItsText_data()
{
    QTest::addColumn<QStringList>("clicks"); // buttons pressed, in order; "edit" types into the result
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("this computer's, twice") << QStringList{"mergeUseOurs", "mergeUseOurs"} << kOurs;
    QTest::newRow("the other's, twice") << QStringList{"mergeUseTheirs", "mergeUseTheirs"} << kTheirs;
    QTest::newRow("one each")
        << QStringList{"mergeUseOurs", "mergeUseTheirs"}
        << QByteArray("Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 19\r\nend\r\n");
    QTest::newRow("both, then the other's")
        << QStringList{"mergeUseBoth", "mergeUseTheirs"}
        << QByteArray("Bank\r\nPIN 4321\r\nPIN 9999\r\nIBAN DE00\r\nnote\r\nAccount 19\r\nend\r\n");
    QTest::newRow("edited, then this computer's")
        << QStringList{"edit", "mergeNext", "mergeUseOurs"}
        << QByteArray("Bank\r\nPIN 0000\r\nIBAN DE00\r\nnote\r\nAccount 18\r\nend\r\n");
    QTest::newRow("a choice changed afterwards")
        << QStringList{"mergeUseOurs", "mergeUseOurs", "mergePrevious", "mergeUseTheirs"}
        << QByteArray("Bank\r\nPIN 9999\r\nIBAN DE00\r\nnote\r\nAccount 18\r\nend\r\n");
}

void TestMergeWindow::eachChoiceGivesItsText()
{
    QFETCH(QStringList, clicks);
    QFETCH(QByteArray, expected);
    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    QCOMPARE(merge.conflicts(), 2);
    MergeDialog dialog(m_app->Language(), merge, kCrlf, QDateTime::currentDateTime());
    queueModalSteps({[&clicks](QWidget *shown) {
        for (const QString &name : clicks) {
            if (name == QLatin1String("edit"))
                child<QPlainTextEdit>(shown, "mergeResult")->setPlainText(QStringLiteral("PIN 0000"));
            else
                click(shown, qPrintable(name));
        }
        click(shown, "mergeSave");
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(merge.openConflicts(), 0);
    QCOMPARE(TextMerge::Assemble(merge.regions), expected);
}

void TestMergeWindow::saveWaitsForEveryConflict()
{
    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    MergeDialog dialog(m_app->Language(), merge, kCrlf, QDateTime::currentDateTime());
    bool enabledBefore = true, enabledBetween = true, enabledAfter = false;
    QString leftBetween;
    queueModalSteps({[&](QWidget *shown) {
        auto *save = child<QPushButton>(shown, "mergeSave");
        enabledBefore = save->isEnabled();
        click(shown, "mergeUseOurs");
        enabledBetween = save->isEnabled();
        leftBetween = child<QLabel>(shown, "mergeLeft")->text();
        save->click(); // refused: a conflict is open
        click(shown, "mergeUseTheirs");
        enabledAfter = save->isEnabled();
        save->click();
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(!enabledBefore);
    QVERIFY(!enabledBetween);
    QCOMPARE(leftBetween, m_app->Language().LoadText(Str::MergeLeftOne));
    QVERIFY(enabledAfter);
}

void TestMergeWindow::cancelLeavesTheMergeUnchosen()
{
    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    MergeDialog dialog(m_app->Language(), merge, kCrlf, QDateTime::currentDateTime());
    QPlainTextEdit *ours = dialog.findChild<QPlainTextEdit *>(QStringLiteral("mergeOurs"));
    queueModalSteps({[](QWidget *shown) {
        click(shown, "mergeUseOurs");
        click(shown, "mergeCancel");
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    // The panes are emptied when the window ends.
    QVERIFY(ours->toPlainText().isEmpty());
}

// Every choice with the keyboard alone: the mnemonics of the buttons, Tab into the lines
// the archive keeps.
void TestMergeWindow::keyboardAlone()
{
    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    MergeDialog dialog(m_app->Language(), merge, kCrlf, QDateTime::currentDateTime());
    queueModalSteps({[](QWidget *shown) {
        QVERIFY(QTest::qWaitForWindowActive(shown));
        auto *position = child<QLabel>(shown, "mergePosition");
        // A button's mnemonic clicks it a moment later, as a click shows.
        QTest::keyClick(shown, Qt::Key_O, Qt::AltModifier); // the other's, on to the next conflict
        QTRY_COMPARE(position->text(), QStringLiteral("Conflict 2 of 2"));
        QTest::keyClick(shown, Qt::Key_K, Qt::AltModifier); // into the lines kept
        QCOMPARE(QApplication::focusWidget(), child<QPlainTextEdit>(shown, "mergeResult"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Account 20"));
        QTest::keyClick(shown, Qt::Key_P, Qt::AltModifier);
        QTRY_COMPARE(position->text(), QStringLiteral("Conflict 1 of 2"));
        QTest::keyClick(shown, Qt::Key_S, Qt::AltModifier);
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(TextMerge::Assemble(merge.regions),
             QByteArray("Bank\r\nPIN 9999\r\nIBAN DE00\r\nnote\r\nAccount 20\r\nend\r\n"));
}

void TestMergeWindow::everyLanguage_data()
{
    QTest::addColumn<QString>("file");
    for (const char *file : {"English.lng", "Italiano.lng", "Espanol.lng", "Deutsch.lng", "Francais.lng"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

void TestMergeWindow::everyLanguage()
{
    QFETCH(QString, file);
    QCOMPARE(m_app->Language().Load(ProgramFolder::shippedLanguageFolder() + file), 0);
    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    MergeDialog dialog(m_app->Language(), merge, kCrlf, QDateTime(QDate(2027, 1, 3), QTime(10, 10)));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QHash<QKeySequence, QString> owners;
    for (QWidget *control : dialog.findChildren<QWidget *>()) {
        if (!control->isVisible())
            continue;
        QString text;
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            text = button->text();
        else if (auto *label = qobject_cast<QLabel *>(control); label && label->buddy())
            text = label->text();
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty()) {
            QVERIFY2(!owners.contains(key), qPrintable(QStringLiteral("\"%1\" and \"%2\" both take %3")
                                                           .arg(owners.value(key), text, key.toString())));
            owners.insert(key, text);
        }
        if (control->focusPolicy() != Qt::NoFocus && !qobject_cast<QAbstractButton *>(control)
            && control->parentWidget() == &dialog)
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
        // Each text fits its control: buttons and one-line labels are at least as large as
        // they ask, wrapped labels as high as their lines need.
        if (auto *label = qobject_cast<QLabel *>(control); label && !label->text().isEmpty()) {
            if (label->wordWrap())
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
            else
                QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
        } else if (auto *button = qobject_cast<QPushButton *>(control)) {
            QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->text()));
        }
    }
    QVERIFY(owners.size() >= 7);
    // A picture of the window for a person to look at, where one is asked for.
    const QString pictures = qEnvironmentVariable("TESSA_SCREENSHOT_DIR");
    if (!pictures.isEmpty())
        dialog.grab().save(pictures + QStringLiteral("/merge-") + QFileInfo(file).baseName() + QStringLiteral(".png"));
}

void TestMergeWindow::conflictCopiesAreNotesOnTheirArchive_data()
{
    QTest::addColumn<QStringList>("files");   // besides Bank.kvn and Mail.kvn
    QTest::addColumn<QStringList>("entries"); // the list's entries, with their notes after " — "
    QTest::newRow("none") << QStringList{} << QStringList{"Bank", "Mail"};
    QTest::newRow("a Syncthing copy")
        << QStringList{"Bank.sync-conflict-20270103-101010-ABCDEFG.kvn"}
        << QStringList{"Bank — 1 conflicting copy", "Mail"};
    QTest::newRow("two Nextcloud copies")
        << QStringList{"Mail (conflicted copy 2027-01-02 090000).kvn", "Mail_conflict-20270101-080000.kvn"}
        << QStringList{"Bank", "Mail — 2 conflicting copies"};
    QTest::newRow("a copy without its archive stays an archive")
        << QStringList{"Gone.sync-conflict-20270103-101010-ABCDEFG.kvn"}
        << QStringList{"Bank", "Gone.sync-conflict-20270103-101010-ABCDEFG", "Mail"};
}

// What a screen reader reads for each entry: the name, and the note where there is one.
void TestMergeWindow::conflictCopiesAreNotesOnTheirArchive()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, entries);
    for (const QString &name : QStringList{"Bank.kvn", "Mail.kvn"} + files)
        QVERIFY(writeArchiveFile(workFile(name), "text", "pw"));
    const std::unique_ptr<CArchiveDlg> window = createMainWindow(m_app.get());
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list);
    QVERIFY(accessible);
    QStringList read;
    for (int row = 0; row < list->GetCount(); ++row) {
        const QString note = list->GetNote(row);
        read << (note.isEmpty() ? list->GetText(row) : list->GetText(row) + QStringLiteral(" — ") + note);
        // The entry's text stays the archive's name; its accessible text carries the note.
        const QString spoken = list->item(row)->data(Qt::AccessibleTextRole).toString();
        QCOMPARE(spoken.isEmpty() ? list->GetText(row) : spoken, read.last());
    }
    QCOMPARE(read, entries);
}

QTEST_MAIN(TestMergeWindow)
#include "tst_mergewindow.moc"
