#pragma once

// Shared by every fuzz target: the libFuzzer entry point, a reader that splits one input
// into the pieces a target needs, and a check that stops the run when a decoder breaks a
// promise it makes (the fuzzer reports an abort as a finding, as it does a crash).

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// Aborts with the broken promise; the fuzzer keeps the input that led here.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(reinterpret_cast<const char*>(data)), m_left(qsizetype(size)) {}

    bool atEnd() const { return m_left == 0; }
    qsizetype left() const { return m_left; }

    // One byte, 0 once the input is used up.
    quint8 byte()
    {
        if (m_left == 0)
            return 0;
        --m_left;
        return static_cast<quint8>(*m_data++);
    }

    // Up to count bytes.
    QByteArray bytes(qsizetype count)
    {
        const qsizetype n = std::min(count, m_left);
        QByteArray out(m_data, n);
        m_data += n;
        m_left -= n;
        return out;
    }

    QByteArray rest() { return bytes(m_left); }
    QString restAsText() { return QString::fromUtf8(rest()); }

private:
    const char* m_data;
    qsizetype m_left;
};

// The whole input as UTF-8 text.
inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz
