#pragma once
#include "lock/ClipboardGuard.h"
#include "lock/LockController.h"
#include "framework/controls/CResizeCtrl.h"
#include "core/archive/ConflictCopies.h"
#include "core/search/SearchState.h"
#include "core/session/ArchiveSession.h"
#include "core/search/SearchResults.h"
#include "core/store/CRandomRange.h"
#include "core/store/FileStamp.h"
#include "framework/CDialog.h"
#include "resources/ResourceIds.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QStringList>
#include <memory>
#include <optional>

class CArchiveApp;
class CButtonST;
class CColorStaticST;
class CFindEdit;
class CFindResults;
class CMyListBox;
class CProsegui;
class LockPanel;
class FolderWatch;
class QAction;
class QActionGroup;
class QGroupBox;
class QMenu;
class QPlainTextEdit;
class QTimer;

// The main window: the archive list with its buttons, the status line, the editor with
// the open archive's text, and every command of the program. It holds the widgets and the
// handlers; the state is kept by plain objects it owns: the open archive by an
// ArchiveSession, the searches by a SearchState, the lock by a LockController; the window
// itself keeps the working folder and the random source.
//
// The handlers gather input, ask the user, call those objects and show the result. Their
// bodies live in the folder of the part of the program they belong to (src/archive,
// src/search, ...). Every command passes through OnCommand.
namespace FolderJournal {
class FolderLock;
}
namespace PathRules {
struct FolderListing;
}

class CArchiveDlg : public CDialog
{
    Q_OBJECT
public:
    explicit CArchiveDlg(QWidget *parent = nullptr);
    ~CArchiveDlg() override;

    // Opens the archive selected in the list, after the save question for the one open
    // now. readPassword, when given, is the password the selected archive is read with
    // (find in all archives); otherwise the remembered one, then the prompts.
    enum OpenResult {
        NotOpened = 0,   // the file did not open (nothing is open now)
        OpenAborted = 1, // the save question of the archive open before was answered Abort
        Opened = 2,
    };
    OpenResult OpenSelectedArchive(bool interactive, const std::optional<QString> &readPassword = std::nullopt);
    void RefreshArchiveList();
    // Opens an archive named from outside (absolute path): the save question for the one
    // open now, then its folder becomes the working folder and it opens as if chosen in the
    // list. Runs once no dialog of the program is open and no command runs.
    void OpenArchiveFile(const QString &path);
    void SaveWindowRect();
    bool IsArchiveModified() const;

    // The editor's text as the archive holds it.
    QString EditorText() const;

    // What the window holds, for reading. The password it holds is never handed out.
    bool IsArchiveOpen() const { return m_session.IsOpen(); }
    // The archive as on disk checks its password (version 2 or 3).
    bool ChecksPassword() const { return m_session.ChecksPassword(); }
    ArchiveFile::FormatVersion ArchiveFormat() const { return m_session.Format(); }
    QString ArchiveName() const { return m_session.Name(); }
    QString ArchivePath() const { return m_session.Path(); }
    QByteArray LoadedText() const { return m_session.Base(); }
    QString WorkingFolder() const { return m_strWorkingFolder; }

    // The window's action for a command of its table (a control's number or a Cmd number):
    // the one its button, its keys and the menus share. Null for a number without a row.
    QAction *CommandAction(int id) const { return m_actions.value(id); }

protected:
    bool OnInitDialog() override;
    QWidget *CreateControl(const ControlTemplate &control) override;
    void OnCommand(int id) override;
    void OnOK() override {}     // Enter does not end the main window
    void OnCancel() override {} // nor does Esc
    void OnClose() override { OnCommand(Ctl::Exit); }
    qintptr OnMessage(unsigned message, qintptr wParam, qintptr lParam) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The session's read and save with their messages.
    ArchiveFile::Code ReadArchive();
    // What a write of the open archive came to: saved; declined, when the file on disk
    // changed and the user chose not to replace it, or the folder stayed busy with another
    // writer and the user cancelled; or failed, with the archive code why.
    struct WriteOutcome
    {
        enum class Kind { Saved, Declined, Failed };
        Kind kind = Kind::Saved;
        ArchiveFile::Code code = ArchiveFile::Code::Ok;
        static WriteOutcome Saved() { return {}; }
        static WriteOutcome Declined() { return {Kind::Declined, ArchiveFile::Code::Ok}; }
        static WriteOutcome Failed(ArchiveFile::Code why) { return {Kind::Failed, why}; }
    };
    // Without tell nothing is asked or shown: a file changed on disk is not replaced.
    WriteOutcome WriteArchive(bool tell = true);
    // The save over a file changed elsewhere: Merge (the default), Replace or Cancel.
    enum class ChangedFileChoice { Merge, Replace, Cancel };
    ChangedFileChoice AskMergeOrReplace();
    // Merges the file on disk, changed elsewhere, with the editor's text over the text as
    // read: the merged text goes into the editor (the merge window decides the conflicts),
    // and the file read becomes the text as read, so that the save that follows replaces
    // exactly that file. False when nothing is to be saved (cancelled, unreadable, failed).
    bool MergeWithChangedFile();
    // Merges the archive file at otherPath into the editor's text, over base (null: a merge
    // without a common version); the merge window decides the conflicts. *theirs gets the
    // other file's text. False when nothing was merged (cancelled, unreadable, failed).
    bool MergeWithFile(const QString &otherPath, const QByteArray *base, QByteArray *theirs);
    // After an archive opened: offers to merge each of its conflict copies ("Merge the
    // conflicting copy from DATE"), saves the merge and keeps the copy in the history.
    void OfferConflictCopies();
    // The common version of the open archive and its conflict copy at copyPath: null
    // where there is none (the merge then has none).
    QByteArray ConflictCopyBase(const QString &copyPath) const;
    // A conflict copy merged into its archive leaves the folder for the archive's history.
    void KeepConflictCopy(const QString &copyPath);
    // A lock that meets the archive's file changed elsewhere cannot ask: the edit goes into
    // the archive's history as a pending version, under the archive's key and format, and
    // the lock closes the archive. False when it could not (the lock panel then holds it).
    bool StorePendingEdit();
    // After an archive opened: offers to merge each edit a lock kept pending ("An edit of
    // yours made at TIME is waiting"); once merged and saved it is a version of the history.
    void OfferPendingEdits();
    // Holds `folder` for a write: one writer of a folder at a time, this window, another
    // copy of the program or kvn. While another holds it the wait cursor shows; past a few
    // seconds a message offers to wait again or to cancel (with tell; without, the write
    // gives up). Null when the write is not to go ahead; a folder that cannot be locked at
    // all (it is gone) gives an unheld lock, and the write tells its own error.
    std::unique_ptr<FolderJournal::FolderLock> HoldFolder(const QString &folder, bool tell = true);

    // The life of the open archive.
    bool ConfirmCloseArchive();
    bool AskPassword(const QString &archiveName, const QString &notice = QString()); // the prompt for that archive
    void UpdateControls();
    int ListFiles(const QString &pattern); // fills m_astrBackupFiles with the bare names matching pattern
    // Whether the user changed the text since it was read or last saved.
    bool IsTextEdited() const;

    // One search step over the editor from the search start: selects the next occurrence
    // of text; false when there is none (with showNotFound the user is told).
    bool SearchEditor(bool showNotFound, const QString &text);

    // The editor's text as bytes in the archive's encoding, and back.
    QByteArray EditorBytes() const;
    void SetEditorBytes(const QByteArray &bytes);

    // Command handlers, bound to control numbers in the constructor.
    void OnExit();
    void OnOpen();
    void OnArchiveSelChange();
    void OnCloseArchive();
    void OnSaveArchive();
    void OnNew();
    void OnDelete();
    void OnRename();
    void OnChangeFolder();
    void OnOpenFile(); // the archive OpenArchiveFile was given
    void RunHandedFile(); // OnOpenFile as a command, once nothing else runs
    // A drop of one local file, which then opens as OpenArchiveFile opens it.
    bool TakeDrop(QEvent *event);
    void OnRememberFolder();
    void OnLanguage();
    void OnBackup();
    void OnRestore();
    void OnCheckUpdate();
    void OnFind();
    void OnFindAll();
    void OnFindAllListed();  // Shift+Enter in the find-in-all field: every hit in one window
    void OnOpenFoundHit();   // a hit the window of every hit asks to see
    void OnPrint();
    void OnDonate();
    void OnAbout();
    void OnLockNow();
    // Every archive of the working folder that opens with the password asked gets version 3.
    void OnConvertFolder();
    void OnNewArchivesModern();    // the menu's tick for the version new archives get
    void OnHistory();         // src/archive/HistoryCommands.cpp
    void OnDeletedArchives();
    void OnLockChoice(int choice); // an entry of the Lock menu (LockPolicy::Choices)
    void OnUnlock();               // the lock panel's password typed
    qintptr OnControlEnter(qintptr id);

    // Locking: the open archive closed as Close does, without a question, after its
    // edits were saved. The lock that time or the screen asks for first ends the questions
    // open now as their Cancel or No, and comes once no command is running any more.
    // An edit that cannot be saved without a question stays in memory behind the lock
    // panel: the list, the editor and the status line are hidden, every command but Exit
    // is off, and the archive's password brings them back before the question comes.
    void ApplyLockSettings();
    void RequestLock();
    void RunPendingLock();
    void EndOpenQuestions();
    bool LockArchive(); // false: the archive stays open, behind the lock panel
    void AddLockMenu(QMenu *menu);
    void ShowLockPanel();
    void PlaceLockPanel();             // over the list's and the editor's groups
    bool UnlockWith(const QString &password); // false: wrong, the panel says so and stays
    void LiftLockPanel();
    void AskWhatStoppedTheLock();      // the question or error a save gives for the kept edit
    void EmptyFindFields();
    // Don't save: the editor's text stops counting as changed (without the memory for
    // that copy it stays changed; nothing is dropped).
    void TakeShownTextAsLoaded();
    // When copied text leaves the clipboard by time, and its menu.
    void ApplyClipboardSettings();
    void AddClipboardMenu(QMenu *menu);
    void OnClipboardChoice(int choice); // an entry of that menu (ClipboardGuard::Choices)

    // The two changes of the open archive's view; both end with UpdateControls.
    void ClearOpenArchive();                     // nothing shown as open
    void ForgetOpenArchive(); // after Close or a lock: nothing open, password and search forgotten
    // The secrets of the open archive, zeroed before they are let go.
    void ForgetLoadedText();
    void ForgetPassword();
    void UsePassword(const QString &password); // the old one forgotten first
    void ShowOpenedArchive(const QString &name); // the loaded text shown under its name
    void ShowArchiveStatus(); // the open archive's name in the status line, with its notes
    QString m_strMergeNote;   // the status line's note of the last merge, until the archive is left

    // The list follows the working folder: a change on disk refreshes it once its burst is
    // over, keeping the selection, and not while find in all, a re-key or a dialog runs.
    void SetUpFolderWatch();
    void WatchFolder();           // the working folder and the open archive's file watched
    void OnFolderChanged();       // something changed on disk: a refresh is due
    void RefreshFromDisk();       // the due refresh, unless it must wait
    // The note when another program changed the open archive; a quick look reads no content.
    void CheckOpenArchiveOnDisk(FileStamp::Look look = FileStamp::Look::Full);
    // After a save under a new password: the folder's other archives of the old one too.
    void ChangePasswordOfFolder(const ArchiveKey &oldKey);

    void InitWorkingFolder(); // start-up choice of the working folder and last archive
    // RefreshArchiveList from the working folder just read (taken from `read`), when given.
    void RefreshArchiveList(PathRules::FolderListing *read);
    void ShowFolderCaption(); // the working folder in the list's caption, shortened to fit
    // One action per row of the command table, and the choices of the Lock and the
    // clipboard menus as groups of actions; their texts come from the catalogue.
    void SetUpCommands();
    void TranslateCommands();
    void AddShortcuts();
    // The context menus: the window's own (the About entry) over every control, and in the
    // editor the editor's own with the window's entries below it.
    void ShowContextMenu(QWidget *control, const QPoint &globalPos);
    void AddWindowMenuEntries(QMenu &menu);
    QPoint KeyboardMenuPosition(QWidget *control) const;
    void RestoreWindowRect();
    void PlaceWindow(); // the stored rectangle, or centred on the screen; on the screen's free area
    static QList<QRect> AvailableAreas(); // each screen's free area
    QMargins FrameMargins() const;        // what the window manager adds around the window

    // When a command's control is enabled (UpdateControls).
    enum class Enable {
        Always,                    // always (behind the lock panel only Exit of the controls)
        ArchiveOpen,               // while an archive is open
        NoArchiveOpen,             // while none is
        NoArchiveOpenWithArchives, // while none is and the list has archives
        Archives,                  // while the list has archives
        OtherEntrySelected,        // while an entry other than the open archive is selected
        NoUpdateCheckRunning,      // while the update check is not running
    };
    // The menu a command's action is an entry of.
    enum class Menu {
        None,
        Window, // the window's context menu, in the table's order
        Lock,   // the Lock submenu, below its choices
    };
    // How a command's action runs it.
    enum class Run {
        Command,   // through OnCommand, at once (buttons, keys)
        AfterMenu, // its menu closes first, then the command runs (no modal run inside the menu's)
        Setting,   // a setting's tick: the handler runs at once, it is no command of the window
    };
    struct Command
    {
        int id;
        void (CArchiveDlg::*handler)(); // null for a field: its key gives it the focus
        int icon = 0;
        int iconOff = 0; // a check box's icon when it is off
        int tooltip = 0;
        Enable rule = Enable::Always;
        QKeySequence::StandardKey standardKey = QKeySequence::UnknownKey; // the platform's keys
        QKeyCombination key = {}; // and this one beside them; none is Qt::Key_unknown
        int text = 0;             // a menu entry's text; 0: the button's caption
        Menu menu = Menu::None;
        Run run = Run::Command;
        bool checkable = false;
        int enterIn = 0; // the control in which Enter runs this command
    };
    static const QList<Command> &Commands();
    bool IsEnabledBy(Enable rule) const;
    void RunCommand(const Command &command); // what a command's action does when triggered

    enum class SaveAnswer { Aborted, Saved, SaveFailed, NotSaved };
    // The save question in its save form, and the save it asks for. When leaving an
    // archive whose text does not look like text, Don't save is its default.
    SaveAnswer AskAndSave(bool leaving);
    // The password prompt, for one archive or (no name) for every archive of the list,
    // with a notice under the field; nothing when cancelled.
    std::optional<QString> PromptPassword(const QString &archiveName = QString(), const QString &notice = QString());
    bool SaveArchive(); // WriteArchive, its failure told; true when saved

    // The "Find Next ?" question: CProsegui::kYes, kNo, or kListAll for List all (offered
    // with listAll).
    int AskFindNext(bool listAll = false);
    // The window of every hit, searching `text` with the search's password.
    void ShowFindResults(const QString &text, const QString &password);
    void CloseFindResults(); // wiped
    ArchiveFile::FormatVersion NewArchiveFormat() const; // the version a new archive gets (the setting)

    QIcon m_hIcon;
    ArchiveSession m_session; // the open archive: where, its key and version, its text as read
    SearchState m_search; // the last search word, find in all, the Find Next question
    CFindResults *m_pResults = nullptr; // the window of every hit, once asked for
    SearchResults::HitPlace m_pendingHit; // what OnOpenFoundHit opens
    CResizeCtrl m_resize;
    CRandomRange m_random;
    CArchiveApp *m_pApp = nullptr;
    QStringList m_astrBackupFiles;
    QString m_strWorkingFolder;
    QString m_strGroupLabel; // the "Archive" group's label after translation
    QString m_strHandedFile; // the archive OpenArchiveFile waits to open
    QTimer *m_handedTimer = nullptr;

    // Controls.
    QPlainTextEdit *m_edit = nullptr;
    CFindEdit *m_editFind = nullptr;
    CFindEdit *m_editFindAll = nullptr;
    CMyListBox *m_list = nullptr;
    CColorStaticST *m_status = nullptr;
    QGroupBox *m_groupArchive = nullptr;
    CButtonST *m_btnRemember = nullptr;
    QFont m_statusFont;

    FileStamp m_selectedStamp; // which file the selected entry of the list was when selected
    // The sync programs' conflict copies of the working folder's archives, by archive: shown
    // as a note on the archive, not as archives of their own.
    std::map<QString, std::vector<ConflictCopies::Copy>> m_conflictCopies;
    FolderWatch *m_folderWatch = nullptr; // the folder and the open archive's file, for the list
    bool m_bFolderAvailable = true; // as the caption shows it
    bool m_bRekeyRunning = false;
    LockController m_lock; // when a lock is due, one that waits, the lock panel
    ClipboardGuard m_clipboard;
    int m_nCommandDepth = 0;     // commands running now, one inside another
    bool m_bUpdateCheckRunning = false;
    QHash<int, QAction *> m_actions;            // by command number, one per row of Commands()
    QActionGroup *m_lockChoices = nullptr;      // LockPolicy::Choices, in order
    QActionGroup *m_clipboardChoices = nullptr; // ClipboardGuard::Choices, in order
    QRect m_storedRect;
    bool m_bPlaced = false;
};
