#pragma once
#include "archive/ArchiveText.h"
#include "controls/CResizeCtrl.h"
#include "framework/CDialog.h"
#include "store/CRandomRange.h"

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QStringList>

class CArchiveApp;
class CButtonST;
class CColorStaticST;
class CFindEdit;
class CMyListBox;
class QGroupBox;
class QPlainTextEdit;

// The main window: the archive list with its buttons, the status line, the editor with
// the open archive's text, and every command of the program. It owns the working state:
// the open archive, the search state, the working folder and the random source.
class CArchiveDlg : public CDialog
{
    Q_OBJECT
public:
    explicit CArchiveDlg(QWidget *parent = nullptr);
    ~CArchiveDlg() override;

    // Archive file access (the store's reader and writer with their messages).
    int ReadArchive();
    int WriteArchive();

    // The life of the open archive.
    bool ConfirmCloseArchive();
    bool AskPassword();
    int OpenSelectedArchive(bool interactive);
    void UpdateControls();
    void RefreshArchiveList();
    void SaveWindowRect();
    int ListFiles(const QString &pattern); // fills m_astrBackupFiles with the bare names matching pattern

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
    void OnRememberFolder();
    void OnLanguage();
    void OnBackup();
    void OnRestore();
    void OnCheckUpdate();
    void OnFind();
    void OnFindAll();
    void OnPrint();
    void OnDonate();
    void OnAbout();
    qintptr OnControlEnter(qintptr id);

    // The editor's text as the archive holds it, and back.
    QByteArray EditorBytes() const;
    void SetEditorBytes(const QByteArray &bytes);
    bool IsArchiveModified() const;

    // State, open to the handlers in every subsystem and to tests.
    QIcon m_hIcon;
    QString m_strPassword;        // empty: the default key
    QString m_strArchivePath;
    QByteArray m_pszLoadedText;   // null when nothing is loaded
    ArchiveText::Format m_textFormat; // how the loaded bytes became the editor's text
    bool m_bVersion2 = false;
    bool m_bArchiveOpen = false;
    QString m_strLastSearch;
    int m_nSearchStart = 0;
    CResizeCtrl m_resize;
    CRandomRange m_random;
    CArchiveApp *m_pApp = nullptr;
    QStringList m_astrBackupFiles;
    QString m_strWorkingFolder;
    QString m_strGroupLabel; // the "Archive" group's label after translation

    // Controls.
    QPlainTextEdit *m_edit = nullptr;     // 1000
    CFindEdit *m_editFind = nullptr;      // 1004
    CFindEdit *m_editFindAll = nullptr;   // 1014
    CMyListBox *m_list = nullptr;         // 1013
    CColorStaticST *m_status = nullptr;   // 1015
    QGroupBox *m_groupArchive = nullptr;  // 1018
    CButtonST *m_btnRemember = nullptr;   // 1022
    QFont m_statusFont;

protected:
    bool OnInitDialog() override;
    QWidget *CreateControl(const ControlTemplate &control) override;
    void OnOK() override {}     // Enter does not end the main window
    void OnCancel() override {} // nor does Esc
    void OnClose() override { OnExit(); }
    qintptr OnMessage(unsigned message, qintptr wParam, qintptr lParam) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void InitWorkingFolder(); // start-up choice of the working folder and last archive
    void RestoreWindowRect();
    void ApplyStoredRect();

    QRect m_storedRect;
    bool m_bRectApplied = false;
    bool m_bFramePending = false;

    // Archive handling
    enum class SaveAnswer { Aborted, Saved, SaveFailed, NotSaved };
    SaveAnswer AskAndSave(); // the save question in its save form, and the save it asks for
};
