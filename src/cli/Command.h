#pragma once
#include "cli/KvnCommon.h"
#include "core/store/ArchiveFile.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CRandomRange;

// kvn's commands. Each command is a class of its own, derived from Command, in
// src/cli/commands/; the registry in kvn.cpp lists each one once, and everything else that
// names a command (--help and with it the manual page, the argument count check, which
// options a command takes, which folders it works in) asks the command itself.
//
// To add a command:
//   1. write src/cli/commands/Name.h and Name.cpp: a class derived from Command whose
//      constructor gives its name, its usage lines for --help, how many arguments it takes
//      and which of the command-bound options (Option) it accepts, and whose Execute()
//      does the work and returns a Failure (none on success). It prints to standard error
//      only notes on the way (PrintError); the closing message goes into the Failure, and
//      main() prints it. Output goes through WriteOut, passwords through Passwords.h;
//   2. add one line to the registry in kvn.cpp, `registry->Add<Name>();` (and its include);
//   3. add its name to the commands the help test of tests/kvn/tst_kvn.cpp expects, and
//      test what it does there.
// CMake picks up the files of src/cli/commands/ by itself. A new option (grep --word) is a
// row of kOptions in Command.cpp (its Kind applied in Registry::Parse), a field of Options,
// and, when only some commands take it, a bit of Option that Options::Given reports and
// those commands list.
namespace Kvn {

// Options that only some commands take. A command lists those it accepts; any other
// command refuses them ("--crlf is for write only").
enum class Option : unsigned {
    None = 0,
    Crlf = 1u << 0,
    ReplaceUnchecked = 1u << 1,
    NewPasswordFd = 1u << 2,
    All = 1u << 3,
    Format = 1u << 4,
    Word = 1u << 5,
    Regex = 1u << 6,
    Markers = 1u << 7,
    Deleted = 1u << 8,     // history --deleted
    WithHistory = 1u << 9, // backup --with-history
    OtherPasswordFd = 1u << 10, // merge: OTHER's password
};

constexpr Option operator|(Option a, Option b)
{
    return Option(unsigned(a) | unsigned(b));
}

constexpr bool Takes(Option set, Option one)
{
    return (unsigned(set) & unsigned(one)) != 0;
}

// The command line, as read.
struct Options
{
    QString command;
    QStringList operands;
    int passwordFd = -1;
    int newPasswordFd = -1;
    int otherPasswordFd = -1; // merge: where OTHER's password comes from, when it has one of its own
    bool passwordStdin = false;
    bool crlf = false;
    bool replaceUnchecked = false;
    bool all = false;
    bool markers = false;
    bool deleted = false;
    bool withHistory = false;
    bool help = false;
    bool version = false;
    int format = 0; // --format: 2 or 3; 0 when not given
    bool word = false;  // grep: whole words only
    bool regex = false; // grep: the text is a regular expression
    QString settingsFile;

    // Which of the command-bound options are given.
    bool Given(Option option) const;
};

// Standard streams that were closed when kvn started (their descriptors then hold
// /dev/null, see ReserveStandardStreams).
struct ClosedStreams
{
    bool input = false;
    bool output = false;
};

// What a command runs with: the command line, the state of the standard streams, what the
// settings file says, and the random source of new archives.
class Context
{
public:
    Context();
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    Options options;
    ClosedStreams closed;
    // The version a new archive gets: Setup/NewArchiveFormat of the settings file (version 2
    // only when it says 2).
    ArchiveFile::FormatVersion newArchiveFormat = ArchiveFile::FormatVersion::V3;

    // Seeded on first use.
    CRandomRange &Random();

private:
    std::unique_ptr<CRandomRange> m_random;
};

class Command
{
public:
    // One usage line of --help: the arguments after the command's name (they may begin
    // with options, "--all FOLDER") and what the command then does, its lines (set from the
    // 24th column of --help) separated by '\n'.
    struct Usage
    {
        const char *arguments;
        const char *text;
    };
    static constexpr int kAnyNumber = -1;

    Command(const char *name, std::vector<Usage> usages, int minimumArguments, int maximumArguments,
            Option options = Option::None);
    virtual ~Command();
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    QString Name() const { return QString::fromLatin1(m_name); }
    const std::vector<Usage> &Usages() const { return m_usages; }
    int MinimumArguments() const { return m_minimum; }
    int MaximumArguments() const { return m_maximum; }
    Option BoundOptions() const { return m_options; }

    // Whether the command reads archives and so needs the default key and the settings
    // (backup and restore copy archives as they are and do not).
    virtual bool NeedsKey() const { return true; }
    // Refusals of combinations only this command knows, after the argument count and the
    // options were checked. None by default.
    virtual Failure CheckUsage(const Options &options) const;
    // The working folders the command works in, in which a stopped password change or
    // restore is finished first. By default the folders of the archives named.
    virtual QStringList Folders(const Options &options) const;

    // Runs the command: first finishes in its folders a password change or restore that
    // was stopped midway (and removes what killed saves left), then Execute(). Running out
    // of memory anywhere ends it with the memory code, never with an abort; whatever was
    // being saved stays as it was.
    Failure Run(Context &context) const;

protected:
    virtual Failure Execute(Context &context) const = 0;

private:
    const char *m_name;
    std::vector<Usage> m_usages;
    int m_minimum;
    int m_maximum;
    Option m_options;
};

// Every command, each once, in the order --help lists them.
class Registry
{
public:
    template <typename T> void Add() { m_commands.push_back(std::make_unique<T>()); }

    const Command *Find(const QString &name) const;
    const std::vector<std::unique_ptr<Command>> &Commands() const { return m_commands; }

    // Reads the command line (arguments.at(0) is the program) into `options` and checks it
    // against the commands and what they take.
    Failure Parse(const QStringList &arguments, Options *options) const;
    // The text of kvn --help (the manual page is made from it).
    QByteArray Help() const;

private:
    // "write and passwd": the commands that take `option`.
    QString TakenBy(Option option) const;

    std::vector<std::unique_ptr<Command>> m_commands;
};

} // namespace Kvn
