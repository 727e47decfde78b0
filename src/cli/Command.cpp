/*
 * Reads kvn's command line, checks it against the registered commands, builds the --help text and
 * runs the chosen command. Parsing and help share one table, kOptions: Registry::Parse looks each
 * option up there and stores its effect in Options, and Registry::Help prints the rows that have a
 * text. What a command accepts comes from the Command object itself. Parse has to succeed before
 * Command::Run, which relies on the operands it stored; Run first finishes work left in the
 * command's folders and only then calls Execute.
 */
#include "cli/Command.h"

#include "core/store/CRandomRange.h"
#include "core/store/FolderJournal.h"

#include <QFileInfo>

#include <new>

namespace Kvn {

namespace {

const char kHelpStart[] = "Usage: kvn [OPTIONS] COMMAND ARGUMENTS\n"
                          "\n"
                          "Reads and writes Tessaveldrimoor archives (*.kvn).\n"
                          "\n";

// The exit codes listed here are plain text, not derived from the Exit constants, so a new or
// changed code has to be entered here as well.
const char kHelpEnd[] = "\n"
                        "Without a password option the password is asked on the terminal, without echo (a new\n"
                        "password twice). An empty password means no password. Passwords are never taken from\n"
                        "the command line or the environment.\n"
                        "\n"
                        "Exit codes:\n"
                        "   0  success (grep: at least one line found; passwd --all: at least one archive changed,\n"
                        "      or with --format 3 and the same password, every archive that opens is version 3)\n"
                        "   1  grep: no line found\n"
                        "   2  wrong use: unknown command or option, missing argument\n"
                        "   3  no password could be read, or the new passwords differ\n"
                        "   4  a file or folder cannot be opened or read\n"
                        "   5  not an archive\n"
                        "   6  wrong password (info: the password does not fit; passwd --all: no archive of the\n"
                        "      folder opens with it); in version 3 a damaged header check ends here too\n"
                        "   7  damaged archive: the file ends inside the text or the check marker, or (version 3)\n"
                        "      the header is one no archive has or the text was changed or damaged\n"
                        "   8  not enough memory for the text\n"
                        "   9  the archive or standard output cannot be written (the archive is unchanged)\n"
                        "  10  the settings file cannot be used\n"
                        "  11  grep: some archives could not be searched (lines found in the others are printed)\n"
                        "  12  passwd, write: a version-1 archive, whose password cannot be checked\n"
                        "  13  another program kept writing into the folder for 30 s (nothing was changed)\n"
                        "  14  write, passwd: the archive was changed by another program after kvn read it\n"
                        "      (it was not replaced)\n"
                        "  20  backup: no archive in the working folder\n"
                        "  21  backup: the backup file could not be written (a previous one is unchanged)\n"
                        "  22  restore: no backup file in the folder\n"
                        "  23  restore: the backup file is not valid or damaged (nothing was changed)\n"
                        "  24  restore: the working folder could not take the archives\n"
                        "  25  backup: written, but files that are no archives or are damaged were left out\n"
                        "  30  merge: both texts changed the same lines; nothing was written (with --markers:\n"
                        "      written with the conflicts marked)\n"
                        "\n"
                        "Nothing is written when kvn fails.\n"
                        "\n"
                        "Before it reads or writes, kvn finishes in the folders it works in a password change or\n"
                        "restore that was stopped midway, and removes the hidden .NAME.kvn.tmp-XXXXXX files that\n"
                        "killed saves left (only its own regular files, and only while no writer holds the\n"
                        "folder).\n";

// What an option does with its value.
enum class Kind {
    // Each kind needs its case in the switch of Registry::Parse; a kind without one would be
    // accepted there and change nothing. Help is the one kind with two rows, --help and -h.
    Help,
    Version,
    PasswordFd,
    NewPasswordFd,
    OtherPasswordFd,
    PasswordStdin,
    Settings,
    Crlf,
    Format,
    ReplaceUnchecked,
    All,
    Word,
    Regex,
    Markers,
    Deleted,
    WithHistory
};

// One row of kOptions, which steers both parsing and help: a non-null value makes Parse demand a
// value, and a null text keeps the row out of --help while Parse still accepts the option.
struct OptionSpec
{
    // Spelled with its dashes, because findOption compares it with the argument as typed.
    const char *name;
    const char *value; // its value as --help names it; null: the option takes none
    const char *text;  // for --help, lines separated by '\n'; null: told by the commands' usages
    Kind kind;
    Option bound; // Option::None: every command takes it
};

// The options, in the order --help lists them.
const OptionSpec kOptions[] = {
    {"--password-fd", "N", "read the password from file descriptor N (one line)", Kind::PasswordFd, Option::None},
    {"--new-password-fd", "N", "read the new password (passwd) from file descriptor N (one line)", Kind::NewPasswordFd,
     Option::NewPasswordFd},
    {"--other-password-fd", "N",
     "merge: where OTHER does not open with ARCHIVE's password, read\n"
     "OTHER's from file descriptor N (one line); ARCHIVE keeps its own",
     Kind::OtherPasswordFd, Option::OtherPasswordFd},
    {"--password-stdin", nullptr,
     "read the password, then for passwd the new password, as lines\n"
     "of standard input (not with write)",
     Kind::PasswordStdin, Option::None},
    {"--settings", "FILE",
     "settings file with Setup/DefaultKeyHex, Setup/NewArchiveFormat,\n"
     "Setup/NewArchiveKdf and the [History] limits (default, when\n"
     "present: the program's Tessaveldrimoor.ini: beside kvn in a\n"
     "portable copy, in ~/.config/ZEMRIT in an installed one)",
     Kind::Settings, Option::None},
    {"--crlf", nullptr,
     "write: turn each LF not preceded by CR into CR LF, as the program\n"
     "stores line ends",
     Kind::Crlf, Option::Crlf},
    {"--format", "2|3",
     "write, passwd: save in this archive version. 3, the default for\n"
     "new archives, is the modern protection (Argon2id and\n"
     "XChaCha20-Poly1305: a guess costs a slow key derivation, and a\n"
     "changed file is told from a wrong password), which older copies of\n"
     "the program cannot open. 2 is what every copy opens, but anyone\n"
     "holding the file reads its first characters without the password,\n"
     "one archive whose text is known gives away the others under the\n"
     "same password, and a guess costs microseconds. passwd --all takes\n"
     "only --format 3",
     Kind::Format, Option::Format},
    {"--replace-unchecked", nullptr,
     "write: replace a version-1 archive although the password cannot be\n"
     "checked (a mistyped password would then protect the new text)",
     Kind::ReplaceUnchecked, Option::ReplaceUnchecked},
    {"--all", nullptr, nullptr, Kind::All, Option::All},
    {"--word", nullptr,
     "grep: only whole words count: no letter, digit or underscore just\n"
     "before or after the text",
     Kind::Word, Option::Word},
    {"--regex", nullptr,
     "grep: TEXT is a regular expression (Perl's syntax), without regard\n"
     "to case, ^ and $ at the start and end of each line; one that cannot\n"
     "be read is refused before any archive is read",
     Kind::Regex, Option::Regex},
    {"--markers", nullptr,
     "merge: where both texts changed the same lines, write both with\n"
     "git's conflict markers (<<<<<<< ======= >>>>>>>) instead of nothing",
     Kind::Markers, Option::Markers},
    {"--deleted", nullptr, nullptr, Kind::Deleted, Option::Deleted},
    {"--with-history", nullptr, nullptr, Kind::WithHistory, Option::WithHistory},
    {"--help", nullptr, "show this help", Kind::Help, Option::None},
    {"-h", nullptr, nullptr, Kind::Help, Option::None},
    {"--version", nullptr, "show the version of kvn", Kind::Version, Option::None},
};

// Compares the whole name, case included, so a shortened --pass is an unknown option. Parse cuts
// off a "=value" part before it asks. The result points into the static table and stays valid;
// null means there is no such row.
const OptionSpec *findOption(const QString &name)
{
    for (const OptionSpec &spec : kOptions) {
        if (name == QLatin1String(spec.name))
            return &spec;
    }
    return nullptr;
}

// Ask only with a single command-bound bit. Option::None would match the first row that every
// command takes, --password-fd, and a bit without a row gives null.
const OptionSpec *boundOption(Option option)
{
    for (const OptionSpec &spec : kOptions) {
        if (spec.bound == option)
            return &spec;
    }
    return nullptr;
}

// One item of a help section: "  TERM  TEXT", the text starting in the column after the
// widest term that fits; a longer term stands on a line of its own.
constexpr int kTextColumn = 23;

void appendItem(QByteArray *help, const QByteArray &term, const char *text)
{
    const QByteArray indent(kTextColumn, ' ');
    QByteArray line = "  " + term;
    const QList<QByteArray> lines = QByteArray(text).split('\n');
    // The 2 keeps at least two spaces between term and text. "--new-password-fd N" has 19
    // characters, 21 with the indent, and 21 + 2 = 23 still fits; "--other-password-fd N" comes to
    // 23 + 2 = 25 and gets a line of its own.
    if (line.size() + 2 > kTextColumn) {
        *help += line + '\n';
        line = indent;
    } else {
        line += QByteArray(kTextColumn - line.size(), ' ');
    }
    // Only the first part can share its line with the term. From then on the prefix is the bare
    // indent, so every further line starts in the same column.
    for (const QByteArray &part : lines) {
        *help += line + part + '\n';
        line = indent;
    }
}

} // namespace

bool Options::Given(Option option) const
{
    // An option counts as given when its field differs from its default. This works because Parse
    // refuses negative descriptors, so -1 means not given, and accepts only 2 or 3 as format, so 0
    // means the same there. A new bit of Option needs a case here; without one it falls through to
    // false and Parse would never refuse it to a command.
    switch (option) {
    case Option::Crlf:
        return crlf;
    case Option::ReplaceUnchecked:
        return replaceUnchecked;
    case Option::NewPasswordFd:
        return newPasswordFd >= 0;
    case Option::OtherPasswordFd:
        return otherPasswordFd >= 0;
    case Option::All:
        return all;
    case Option::Format:
        return format != 0;
    case Option::Word:
        return word;
    case Option::Regex:
        return regex;
    case Option::Markers:
        return markers;
    case Option::Deleted:
        return deleted;
    case Option::WithHistory:
        return withHistory;
    case Option::None:
        break;
    }
    return false;
}

Context::Context() = default;
// Defined here and not in the header, where CRandomRange is only declared: destroying the
// unique_ptr needs the complete class.
Context::~Context() = default;

CRandomRange &Context::Random()
{
    // Created, given its range and seeded once; later calls return the same generator, which goes
    // on from where it stood. The context owns it, so the reference must not outlive the context.
    if (!m_random) {
        m_random = std::make_unique<CRandomRange>();
        m_random->SetRange(127, 255);
        m_random->Seed();
    }
    return *m_random;
}

// The name is kept as a pointer and not copied, so it has to outlive the command, as a string
// literal does.
Command::Command(const char *name, std::vector<Usage> usages, int minimumArguments, int maximumArguments,
                 Option options)
    : m_name(name)
    , m_usages(std::move(usages))
    , m_minimum(minimumArguments)
    , m_maximum(maximumArguments)
    , m_options(options)
{
}

Command::~Command() = default;

Failure Command::CheckUsage(const Options &) const
{
    return Failure();
}

// Takes the parent folder of each operand: /a/x.kvn and /a/y.kvn give /a once, so Run handles that
// folder a single time. A command whose operand is itself a folder has to override this, because
// /a/b would give /a.
QStringList Command::Folders(const Options &options) const
{
    QStringList folders;
    for (const QString &path : options.operands)
        folders << QFileInfo(path).absolutePath();
    folders.removeDuplicates();
    return folders;
}

Failure Command::Run(Context &context) const
{
    // The try covers the folder work as well as Execute, so running out of memory in either ends
    // with the same exit code.
    try {
        for (const QString &folder : Folders(context.options)) {
            // A path that is no existing folder is passed over without a message, and Execute
            // still runs. The journal work comes before Execute so that the command does not start
            // on a folder where an earlier change stopped halfway.
            if (QFileInfo(folder).isDir())
                FolderJournal::FinishIfFree(folder);
        }
        return Execute(context);
    } catch (const std::bad_alloc &) {
        return Fail(ExitNoMemory, QStringLiteral("not enough memory"));
    }
}

// The name must match exactly, case included; null means there is no such command. The registry
// keeps ownership, and adding further commands does not move the one returned.
const Command *Registry::Find(const QString &name) const
{
    for (const auto &command : m_commands) {
        if (command->Name() == name)
            return command.get();
    }
    return nullptr;
}

QString Registry::TakenBy(Option option) const
{
    QStringList names;
    for (const auto &command : m_commands) {
        if (Takes(command->BoundOptions(), option))
            names << command->Name();
    }
    // No name gives an empty text and one name stands alone. With more, the last is taken off
    // first, so that "a", "b" and "c" become "a, b and c".
    if (names.size() <= 1)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// Works in two passes: the loop applies the options and collects the other arguments, then the
// checks that need the whole line follow, since options may stand before or after the command. The
// first error ends it, and `options` may then be partly filled, so use it only when the returned
// Failure is empty.
Failure Registry::Parse(const QStringList &arguments, Options *options) const
{
    bool optionsEnded = false;
    QStringList positional;
    for (int n = 1; n < arguments.size(); ++n) {
        QString argument = arguments.at(n);
        // A lone "-" is an operand, and so is everything after "--": with `-- -x.kvn` a file name
        // may begin with a dash.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            positional << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString value;
        bool hasValue = false;
        const int equals = argument.indexOf(QLatin1Char('='));
        // Only long options are split, at their first '=', so a value may hold further ones:
        // --settings=a=b gives the value "a=b". The short -h=x stays whole and is refused as
        // unknown.
        if (argument.startsWith(QLatin1String("--")) && equals > 0) {
            value = argument.mid(equals + 1);
            argument.truncate(equals);
            hasValue = true;
        }
        const OptionSpec *spec = findOption(argument);
        if (!spec)
            return Fail(ExitUsage, QStringLiteral("unknown option %1 (see kvn --help)").arg(argument));
        // Without "=value" the next argument is the value, whatever it looks like: in
        // `--password-fd --crlf`, "--crlf" is taken as the number and refused. The ++n below keeps
        // the loop from reading the value again as an argument of its own.
        if (spec->value && !hasValue) {
            if (n + 1 >= arguments.size())
                return Fail(ExitUsage, argument + QStringLiteral(" needs a value"));
            value = arguments.at(++n);
        }
        // Reads `value` and names `argument` in its message, both of this turn of the loop. `out`
        // is written only when the number is good, so a refused value leaves the field at -1.
        auto takeFd = [&](int *out) -> Failure {
            bool ok = false;
            const int fd = value.toInt(&ok);
            if (!ok || fd < 0)
                return Fail(ExitUsage, argument + QStringLiteral(" needs a file descriptor number"));
            *out = fd;
            return Failure();
        };
        Failure failure;
        // An option given twice simply sets its field again, so the last one counts: --format 2
        // --format 3 gives 3.
        switch (spec->kind) {
        case Kind::Help:
            options->help = true;
            break;
        case Kind::Version:
            options->version = true;
            break;
        case Kind::PasswordFd:
            failure = takeFd(&options->passwordFd);
            break;
        case Kind::NewPasswordFd:
            failure = takeFd(&options->newPasswordFd);
            break;
        case Kind::OtherPasswordFd:
            failure = takeFd(&options->otherPasswordFd);
            break;
        case Kind::PasswordStdin:
            options->passwordStdin = true;
            break;
        case Kind::Settings:
            options->settingsFile = value;
            break;
        case Kind::Crlf:
            options->crlf = true;
            break;
        case Kind::ReplaceUnchecked:
            options->replaceUnchecked = true;
            break;
        case Kind::All:
            options->all = true;
            break;
        case Kind::Word:
            options->word = true;
            break;
        case Kind::Regex:
            options->regex = true;
            break;
        case Kind::Markers:
            options->markers = true;
            break;
        case Kind::Deleted:
            options->deleted = true;
            break;
        case Kind::WithHistory:
            options->withHistory = true;
            break;
        case Kind::Format:
            // Compared as text and not as a number, so "03" is refused although toInt would read
            // it as 3.
            if (value != QLatin1String("2") && value != QLatin1String("3"))
                failure = Fail(ExitUsage, QStringLiteral("--format takes 2 or 3"));
            else
                options->format = value.toInt();
            break;
        }
        if (failure)
            return failure;
        // Reached only after the option was applied: --crlf=1 has already set crlf, but the
        // failure ends the whole command line.
        if (hasValue && !spec->value)
            return Fail(ExitUsage, argument + QStringLiteral(" takes no value"));
    }
    // Help and version need no command, so the checks below are skipped and `command` and
    // `operands` stay empty even if some were typed. The caller has to look at these two flags
    // before it looks for a command. A bad option is still refused first, as the loop above has
    // run to its end.
    if (options->help || options->version)
        return Failure();
    // Standard input supplies both the password and the new password as lines, so a descriptor for
    // either of them would name a second source.
    if (options->passwordStdin && (options->passwordFd >= 0 || options->newPasswordFd >= 0))
        return Fail(ExitUsage,
                    QStringLiteral("--password-stdin cannot be combined with --password-fd or --new-password-fd"));
    if (positional.isEmpty())
        return Fail(ExitUsage, QStringLiteral("no command given (see kvn --help)"));
    // The first argument that is no option is the command and the rest are its operands, which
    // makes `kvn --crlf write F` and `kvn write --crlf F` the same.
    options->command = positional.takeFirst();
    options->operands = positional;

    const Command *command = Find(options->command);
    if (!command)
        return Fail(ExitUsage, QStringLiteral("unknown command %1 (see kvn --help)").arg(options->command));
    const int count = int(options->operands.size());
    // kAnyNumber is -1 and must be tested before the comparison: any count is greater than -1, so
    // every call of such a command would be refused.
    if (count < command->MinimumArguments() ||
        (command->MaximumArguments() != Command::kAnyNumber && count > command->MaximumArguments()))
        return Fail(ExitUsage,
                    QStringLiteral("wrong number of arguments for %1 (see kvn --help)").arg(options->command));
    // The command-bound options, in the order of Option.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        // The bit moves up from 1 until the shift pushes it out of the unsigned and leaves 0,
        // which ends the loop. Bits that stand for no option are harmless, as Given answers false
        // for them.
        const Option option = Option(bit);
        // boundOption cannot return null here, because each option that Given can report has a row
        // in kOptions; a new one needs its row too, since the result is used unchecked. Of several
        // misplaced options, the one with the lowest bit is reported.
        if (options->Given(option) && !Takes(command->BoundOptions(), option))
            return Fail(
                ExitUsage,
                QStringLiteral("%1 is for %2 only").arg(QLatin1String(boundOption(option)->name), TakenBy(option)));
    }
    // Comes last, so a command's own check can count on a valid number of operands and on options
    // it accepts.
    return command->CheckUsage(*options);
}

// Puts the fixed opening, the commands in the order they were added, the options in table order
// and the fixed ending together.
QByteArray Registry::Help() const
{
    QByteArray help = kHelpStart;
    help += "Commands:\n";
    for (const auto &command : m_commands) {
        // A command with several usages gets one item for each, its name repeated in front of the
        // arguments.
        for (const Command::Usage &usage : command->Usages())
            appendItem(&help, command->Name().toLatin1() + ' ' + usage.arguments, usage.text);
    }
    help += "\nOptions:\n";
    for (const OptionSpec &spec : kOptions) {
        // Leaves out --all, --deleted, --with-history and the short -h, whose rows have no text.
        if (!spec.text)
            continue;
        QByteArray term = spec.name;
        if (spec.value)
            term += QByteArray(" ") + spec.value;
        appendItem(&help, term, spec.text);
    }
    help += kHelpEnd;
    return help;
}

} // namespace Kvn
