/*
 * Holds the version numbers of one program file at a time; each Read discards the previous result,
 * even when it fails.
 */
#pragma once
#include "framework/VersionResource.h"

#include <QByteArray>
#include <QString>
#include <memory>

// Reads the version block of a program file.
class CVersionInfo
{
public:
    explicit CVersionInfo(const QString &path = QString());
    ~CVersionInfo();

    bool Read(const QString &path);
    void Reset();

    QString GetProductVersionHigh() const; // "major.minor"
    QString GetProductVersionLow() const;  // "build.revision"
    QString GetFileVersion() const;        // "a.b.c.d"

    QString Path() const { return m_strPath; }
    const FixedFileInfo &Fixed() const { return m_fixedInfo; }

private:
    QString m_strPath;
    // Null until a Read succeeds; the version getters test this pointer, not m_fixedInfo, to tell
    // whether there is data.
    std::unique_ptr<QByteArray> m_pVersionData;
    FixedFileInfo m_fixedInfo{};
};
