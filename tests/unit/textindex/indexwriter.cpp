// SPDX-License-Identifier: GPL-3.0-or-later
// Stores faxes into an index without end, printing each one's number once
// its transaction is committed, so that a test can kill it at any moment.

#include "textindex/textindex.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    tolvex::TextIndex index;
    if (!index.open(QString::fromLocal8Bit(argv[1])))
        return 3;
    for (int n = 0;; ++n) {
        tolvex::RecognisedPage page;
        // Long enough that a commit takes a while to write.
        page.text =
            QStringLiteral("marker%1 ").arg(n) + QStringLiteral("filler text ").repeated(400);
        page.words.append({QRectF(0.1, 0.1, 0.2, 0.02), QStringLiteral("marker%1").arg(n)});
        if (!index.store({QStringLiteral("fax%1.tif").arg(n, 5, 10, QLatin1Char('0')), n, n},
                         {page, page}))
            return 4;
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}
