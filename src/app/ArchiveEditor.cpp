#include "app/ArchiveEditor.h"

#include "core/store/SecureWipe.h"

#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace ArchiveEditor {

namespace {

// Pieces of this many bytes keep the decoded piece in the processor's cache while the
// document copies it.
constexpr qsizetype kPieceBytes = 64 * 1024;

// One edit of the document with the undo history off, closed again however it ends.
class BulkInsert
{
public:
    explicit BulkInsert(QTextDocument *document)
        : m_document(document)
        , m_undo(document->isUndoRedoEnabled())
        , m_cursor(document)
    {
        m_document->setUndoRedoEnabled(false);
        m_cursor.beginEditBlock();
    }
    ~BulkInsert()
    {
        m_cursor.endEditBlock();
        m_document->setUndoRedoEnabled(m_undo); // with an empty history
    }
    BulkInsert(const BulkInsert &) = delete;
    BulkInsert &operator=(const BulkInsert &) = delete;

    void Append(const QString &piece) { m_cursor.insertText(piece); }

private:
    QTextDocument *m_document;
    bool m_undo;
    QTextCursor m_cursor;
};

} // namespace

void SetText(QPlainTextEdit *editor, const QByteArray &bytes, ArchiveText::Format *format)
{
    ArchiveText::Decoder decoder(bytes);
    QString piece;
    piece.reserve(kPieceBytes); // before the editor changes: without memory it keeps its text
    // The whole buffer is wiped: a short last piece leaves the one before it behind its end.
    const auto wipe = qScopeGuard([&piece] {
        piece.resize(piece.capacity());
        SecureWipe(piece);
    });
    editor->clear();
    {
        BulkInsert insert(editor->document());
        while (!decoder.AtEnd()) {
            decoder.Next(piece, kPieceBytes);
            insert.Append(piece);
        }
    }
    // The editor's cursor moved along with the text; it starts at the top, as after setPlainText.
    editor->setTextCursor(QTextCursor(editor->document()));
    editor->document()->setModified(false);
    *format = decoder.format();
}

QString Text(const QPlainTextEdit *editor)
{
    // The document's characters in one copy, its blocks parted by paragraph separators. A
    // paragraph separator cannot stand inside a block (typed or pasted, it ends one), so
    // each of them is a line end.
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

bool Holds(const QPlainTextEdit *editor, const QByteArray &bytes, const ArchiveText::Format &format)
{
    const QTextDocument *document = editor->document();
    const QByteArray lineEnd = format.crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    const QByteArrayView loaded(bytes);
    qsizetype offset = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) {
            if (!loaded.sliced(offset).startsWith(lineEnd))
                return false;
            offset += lineEnd.size();
        }
        const QByteArray line = ArchiveText::EncodeExactly(block.text(), format);
        if (line.isNull() || !loaded.sliced(offset).startsWith(line))
            return false;
        offset += line.size();
    }
    return offset == loaded.size();
}

} // namespace ArchiveEditor
