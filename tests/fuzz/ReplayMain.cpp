// Runs one fuzz target once over every file of its corpus folder, without fuzzing: the
// plain test that keeps every past finding fixed. Usage: <replay> CORPUS_DIR...

#include "FuzzTarget.h"

#include <QDirIterator>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        QDirIterator it(QString::fromLocal8Bit(argv[i]), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
                return 1;
            }
            const QByteArray input = file.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
            ++files;
        }
    }
    if (files == 0) {
        std::fprintf(stderr, "no corpus file found\n");
        return 1;
    }
    std::printf("replayed %d corpus files\n", files);
    return 0;
}
