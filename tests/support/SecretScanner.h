#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Looks for a wallet's secrets where they must never be: captured standard output and
// error, logs, preferences, every file a run wrote. It knows the secrets in the forms a
// leak takes: the recovery phrase as words (any separators between them: spaces, new
// lines, quotes and commas of a list, numbering) or joined into one word; the private key
// and the seed as hexadecimal (any case, with or without 0x), as raw bytes and as base64.
// A finding tells where and which secret, never the secret itself, so a failing test's
// message leaks nothing either.
class SecretScanner
{
public:
    struct Secrets
    {
        QStringList words;  // the recovery phrase, in order
        QString privateKey; // hexadecimal, with or without 0x
        QString seed;       // the BIP-39 seed in hexadecimal, with or without 0x
    };

    struct Finding
    {
        QString where;    // a file's path or a text's label
        QString what;     // "recovery phrase", "private key (base64)", …
        qsizetype offset; // byte offset
        int line;         // counted from 1

        // "private key in /tmp/x/prefs.ini, line 3 (byte 40)"
        QString toString() const;
    };

    explicit SecretScanner(Secrets secrets);

    QList<Finding> scanText(const QString& label, const QByteArray& text) const;
    // An unreadable file is a finding of its own: what was not read was not cleared.
    QList<Finding> scanFile(const QString& path) const;
    // Every regular file under the folder, hidden ones included, but those under the
    // excluded folders (the key chain's own files, say).
    QList<Finding> scanFolder(const QString& folder, const QStringList& excluded = {}) const;

    // One finding per line, or empty.
    static QString describe(const QList<Finding>& findings);

private:
    struct Needle
    {
        QString what;
        QByteArray bytes; // matched exactly
        bool caseless;    // bytes in lower case, matched against the text in lower case
    };

    QList<Needle> m_needles;
    QRegularExpression m_phrase;       // the words in order, apart
    QByteArray m_joinedPhrase;         // lower case
};
