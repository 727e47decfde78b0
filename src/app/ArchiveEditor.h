#pragma once
#include "core/archive/ArchiveText.h"

#include <QByteArray>
#include <QString>

class QPlainTextEdit;

// The editor filled with an archive's text.
namespace ArchiveEditor {

// Shows the text of `bytes` in the editor, as setPlainText of ArchiveText::Decode would,
// but decoded and handed over piece by piece: the whole decoded text is never held beside
// the editor's own copy. The editor is left unmodified, with nothing to undo. *format
// tells how the bytes were read.
void SetText(QPlainTextEdit *editor, const QByteArray &bytes, ArchiveText::Format *format);

// The editor's text as it holds it, lines ended by "\n": no character is changed (the
// editor's plain-text export turns no-break spaces into spaces and line separators into
// line breaks, which would change the archive's bytes on the next save).
QString Text(const QPlainTextEdit *editor);

// Whether the editor's text, written in `format`, gives exactly `bytes`. Compared line by
// line, each line encoded as a save would write it, without a copy of the whole text.
bool Holds(const QPlainTextEdit *editor, const QByteArray &bytes, const ArchiveText::Format &format);

} // namespace ArchiveEditor
