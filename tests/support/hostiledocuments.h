// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hand-made documents that make a reader run for ever or take all memory.

#include <QByteArray>
#include <QList>

namespace tolvex::test {

// A PDF of the given objects (object n is objects[n - 1], the first the
// catalogue), with a correct cross-reference table.
inline QByteArray pdfOf(const QList<QByteArray>& objects)
{
    QByteArray out("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A page tree whose node lists itself among its kids, twice: walking it
// never ends.
inline QByteArray selfContainingPageTree()
{
    return pdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [2 0 R 2 0 R 3 0 R] /Count 3 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
}

// One page whose content stream unpacks to 64 MiB of drawing.
inline QByteArray hugeContentStream()
{
    const QByteArray drawing = QByteArray("0 0 1 1 re f\n").repeated(64 * 1024 * 1024 / 13);
    const QByteArray packed = qCompress(drawing, 9).mid(4); // a zlib stream without Qt's size
    return pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                  "<< /Length " + QByteArray::number(packed.size()) +
                      " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream"});
}

// Three lines of PostScript that take memory as fast as Ghostscript can.
inline const QByteArray memoryHungryPostScript("%!PS\n/d 10 dict def\n"
                                               "0 { 1 add dup d exch 65535 string put } loop\n");

} // namespace tolvex::test
