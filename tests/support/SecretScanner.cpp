/*
 * Turns the given secrets into search patterns once, in the constructor, then looks for those
 * patterns in byte strings. A folder scan hands each path it does not skip to the file scan, which
 * reads the whole file into memory and passes it to scanText, where the matching is done. Scans
 * change no state, so one scanner serves many texts. Findings come out pattern by pattern, not
 * sorted by position.
 */
#include "SecretScanner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>

namespace {

// Lower-cases before looking for the prefix, so that 0X is dropped too: " 0X4C08 " gives "4c08".
QString bareHex(QString hex)
{
    hex = hex.trimmed().toLower();
    if (hex.startsWith(QLatin1String("0x")))
        hex.remove(0, 2);
    return hex;
}

int lineAt(const QByteArray& text, qsizetype offset)
{
    return int(text.left(offset).count('\n')) + 1;
}

} // namespace

QString SecretScanner::Finding::toString() const
{
    return QStringLiteral("%1 in %2, line %3 (byte %4)").arg(what, where).arg(line).arg(offset);
}

SecretScanner::SecretScanner(Secrets secrets)
{
    const auto addHexSecret = [this](const QString& name, const QString& hex) {
        const QString digits = bareHex(hex);
        // An empty needle would match at every offset, so a secret that was not given adds none.
        if (digits.isEmpty())
            return;
        // Lower-case digits, matched against lower-cased text: any case, and the 0x form
        // contains the bare one.
        m_needles << Needle{name, digits.toLatin1(), true};
        const QByteArray raw = QByteArray::fromHex(digits.toLatin1());
        m_needles << Needle{name + QStringLiteral(" (raw bytes)"), raw, false};
        m_needles << Needle{name + QStringLiteral(" (base64)"), raw.toBase64(), false};
    };
    addHexSecret(QStringLiteral("private key"), secrets.privateKey);
    addHexSecret(QStringLiteral("seed"), secrets.seed);

    QStringList escaped;
    for (const QString& word : std::as_const(secrets.words)) {
        escaped << QRegularExpression::escape(word.trimmed().toLower());
        m_joinedPhrase += word.trimmed().toLower().toLatin1();
    }
    // Without words the pattern stays empty, which scanText takes as nothing to look for. The
    // separator needs at least one character, so words run together are left to m_joinedPhrase.
    if (!escaped.isEmpty()) {
        // Anything but letters between the words: blanks, new lines, "1." numbering, the
        // quotes and commas of a list. No letter right before the first or after the last.
        m_phrase = QRegularExpression(QStringLiteral("(?<![a-z])") + escaped.join(QStringLiteral("[^a-z]{1,16}"))
                                      + QStringLiteral("(?![a-z])"));
    }
}

QList<SecretScanner::Finding> SecretScanner::scanText(const QString& label, const QByteArray& text) const
{
    QList<Finding> findings;
    const QByteArray lower = text.toLower();
    for (const Needle& needle : m_needles) {
        const QByteArray& haystack = needle.caseless ? lower : text;
        // Lower-casing keeps the length, so an offset in either haystack holds for the text. Going
        // on from at + 1 finds repeats, overlapping ones too.
        for (qsizetype at = haystack.indexOf(needle.bytes); at >= 0; at = haystack.indexOf(needle.bytes, at + 1))
            findings << Finding{label, needle.what, at, lineAt(text, at)};
    }
    // An empty pattern is valid as well and would match everywhere, hence the second check.
    if (m_phrase.isValid() && !m_phrase.pattern().isEmpty()) {
        // Latin-1 keeps one character per byte, so offsets are byte offsets.
        const QString latin = QString::fromLatin1(lower);
        auto matches = m_phrase.globalMatch(latin);
        while (matches.hasNext()) {
            const qsizetype at = matches.next().capturedStart();
            findings << Finding{label, QStringLiteral("recovery phrase"), at, lineAt(text, at)};
        }
    }
    if (!m_joinedPhrase.isEmpty()) {
        for (qsizetype at = lower.indexOf(m_joinedPhrase); at >= 0; at = lower.indexOf(m_joinedPhrase, at + 1))
            findings << Finding{label, QStringLiteral("recovery phrase (joined)"), at, lineAt(text, at)};
    }
    return findings;
}

QList<SecretScanner::Finding> SecretScanner::scanFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {Finding{path, QStringLiteral("unreadable file (%1)").arg(file.errorString()), 0, 0}};
    return scanText(path, file.readAll());
}

QList<SecretScanner::Finding> SecretScanner::scanFolder(const QString& folder, const QStringList& excluded) const
{
    QStringList skipped;
    // The slash ends the folder's name: excluding /x/key skips /x/key/a but not /x/keys/a. Both
    // sides are absolute, so prefixes can be compared.
    for (const QString& path : excluded)
        skipped << QDir(path).absolutePath() + QLatin1Char('/');
    QList<Finding> findings;
    // Regular files only: reading a FIFO would block, a socket cannot be read.
    QDirIterator files(QDir(folder).absolutePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (std::any_of(skipped.cbegin(), skipped.cend(), [&](const QString& s) { return path.startsWith(s); }))
            continue;
        findings += scanFile(path);
    }
    return findings;
}

QString SecretScanner::describe(const QList<Finding>& findings)
{
    QStringList lines;
    for (const Finding& finding : findings)
        lines << finding.toString();
    return lines.join(QLatin1Char('\n'));
}
