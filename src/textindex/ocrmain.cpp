// SPDX-License-Identifier: GPL-3.0-or-later
// tolvex-ocr: reads the text of a fax TIFF with Tesseract and writes it, page
// by page with the word boxes, as JSON to standard output. It runs as a child
// of the program under memory, CPU and time limits, so that a hostile or
// huge file ends this process and nothing else.
//
// tolvex-ocr [--languages eng+deu] [--max-pages N] FILE

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>
#include <leptonica/allheaders.h>
#include <memory>
#include <string>
#include <tesseract/baseapi.h>
#include <vector>

namespace {

struct PixDeleter
{
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

int fail(const QString& text, int code)
{
    std::fprintf(stderr, "tolvex-ocr: %s\n", text.toLocal8Bit().constData());
    return code;
}

// The languages asked for that are installed, in the order asked.
std::string installedLanguages(tesseract::TessBaseAPI& probe, const QStringList& wanted)
{
    std::vector<std::string> available;
    probe.GetAvailableLanguagesAsVector(&available);
    QStringList use;
    for (const QString& lang : wanted)
        for (const std::string& have : available)
            if (lang.toStdString() == have && !use.contains(lang))
                use << lang;
    return use.join(QLatin1Char('+')).toStdString();
}

QJsonObject readPage(tesseract::TessBaseAPI& api, Pix* page)
{
    int xres = pixGetXRes(page);
    int yres = pixGetYRes(page);
    if (xres <= 0)
        xres = 204;
    if (yres <= 0)
        yres = xres;
    PixPtr square;
    Pix* image = page;
    // A normal-resolution fax has pixels twice as tall as wide; Tesseract
    // reads square pixels. Fine faxes (204 x 196) are near enough as they are.
    if (yres * 5 < xres * 4) {
        square.reset(pixScaleBinary(page, 1.0f, float(xres) / float(yres)));
        if (square)
            image = square.get();
    }
    const double width = pixGetWidth(image);
    const double height = pixGetHeight(image);
    api.SetImage(image);
    api.SetSourceResolution(xres);
    QJsonObject out;
    if (api.Recognize(nullptr) != 0)
        return out;
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    out.insert(QStringLiteral("text"), QString::fromUtf8(text ? text.get() : ""));
    QJsonArray words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && width > 0 && height > 0) {
        do {
            std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!word || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            words.append(QJsonArray{left / width, top / height, (right - left) / width,
                                    (bottom - top) / height, QString::fromUtf8(word.get())});
        } while (it->Next(tesseract::RIL_WORD));
    }
    out.insert(QStringLiteral("words"), words);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList languages{QStringLiteral("eng")};
    int maxPages = 500;
    QString file;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--languages") && !args.isEmpty())
            languages = args.takeFirst().split(QLatin1Char('+'), Qt::SkipEmptyParts);
        else if (arg == QLatin1String("--max-pages") && !args.isEmpty())
            maxPages = qMax(1, args.takeFirst().toInt());
        else if (file.isEmpty() && !arg.startsWith(QLatin1String("--")))
            file = arg;
        else
            return fail(QStringLiteral("unknown argument %1").arg(arg), 2);
    }
    if (file.isEmpty())
        return fail(QStringLiteral("no file given"), 2);

    tesseract::TessBaseAPI api;
    // Any installed language starts the engine far enough to list the rest.
    if (api.Init(nullptr, "osd", tesseract::OEM_DEFAULT) != 0 &&
        api.Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0)
        return fail(QStringLiteral("no Tesseract language data is installed"), 3);
    const std::string use = installedLanguages(api, languages);
    api.End();
    if (use.empty())
        return fail(QStringLiteral("none of the languages %1 is installed")
                        .arg(languages.join(QLatin1Char('+'))),
                    3);
    if (api.Init(nullptr, use.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return fail(
            QStringLiteral("Tesseract does not start with %1").arg(QString::fromStdString(use)), 3);
    api.SetPageSegMode(tesseract::PSM_AUTO);

    const QByteArray native = QFile::encodeName(file);
    QJsonArray pages;
    size_t offset = 0;
    do {
        PixPtr page(pixReadFromMultipageTiff(native.constData(), &offset));
        if (!page)
            break;
        pages.append(readPage(api, page.get()));
    } while (offset != 0 && pages.size() < maxPages);
    if (pages.isEmpty())
        return fail(QStringLiteral("%1 is not a TIFF file that can be read").arg(file), 4);

    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("pages"), pages}}).toJson(QJsonDocument::Compact);
    if (std::fwrite(json.constData(), 1, size_t(json.size()), stdout) != size_t(json.size()) ||
        std::fflush(stdout) != 0)
        return fail(QStringLiteral("the result cannot be written"), 5);
    return 0;
}
