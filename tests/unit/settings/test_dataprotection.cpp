// SPDX-License-Identifier: GPL-3.0-or-later
// The protected form of the password: round trips, foreign and damaged
// blobs, and the key file.

#include "settings/dataprotection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tolvex;

// Checks SodiumDataProtection, which turns a password into an encrypted blob with a key kept in a
// file, against real files in a temporary folder. Before each test function and data row, init
// points m_keyPath into a fresh folder, so no key carries over. The tests that need a key call
// protect first, since that makes the key file, and then unprotect from the same instance or from
// another one. Refusals show as an empty blob from protect and an empty optional from unprotect.
class TestDataProtection : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_keyPath;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_keyPath = m_dir->filePath(QStringLiteral("data/tolvex/user.key"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("secret");
        // Twelve code units that take 18 bytes in UTF-8, so the blob must have 5 + 24 + 16 + 18 =
        // 63 bytes; counting characters would give 57.
        QTest::newRow("non-ASCII") << QStringLiteral("pässwörd € \u4e2d");
        QTest::newRow("long") << QString(5000, QLatin1Char('x'));
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        SodiumDataProtection protection(m_keyPath);
        const QByteArray blob = protection.protect(text);
        QVERIFY(blob.startsWith(QByteArray("TVXP\x01", 5)));
        // Magic and version take 5 bytes, the nonce 24 and the MAC 16; the ciphertext is as long
        // as the UTF-8 text. For "secret" that makes 51 bytes.
        QCOMPARE(blob.size(), 5 + 24 + 16 + text.toUtf8().size());
        // A byte array always contains the empty one, so the empty text is exempt from the check
        // that no plain text shows.
        QVERIFY(!blob.contains(text.toUtf8()) || text.isEmpty());
        // A later instance with the same key opens it.
        QCOMPARE(SodiumDataProtection(m_keyPath).unprotect(blob), std::optional<QString>(text));
        // A fresh nonce every time.
        QVERIFY(protection.protect(text) != blob);
    }

    void keyFile()
    {
        const QString folder = QFileInfo(m_keyPath).path();
        QVERIFY(!QFileInfo::exists(m_keyPath));
        SodiumDataProtection protection(m_keyPath);
        QVERIFY(!protection.protect(QStringLiteral("a")).isEmpty());
        // Qt reports the rights of the current user in the bits 0x0700, beside those of the owner;
        // the mask drops them, so that only owner, group and other bits are compared.
        const auto mask = QFileDevice::Permissions::fromInt(0x7077);
        QCOMPARE(QFile::permissions(m_keyPath) & mask,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(QFile::permissions(folder) & mask,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(QFileInfo(m_keyPath).size(), 32);
        // Only the key is left in the folder, no half-made files.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("user.key")});

        // The key is made once and then kept.
        QFile f(m_keyPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray key = f.readAll();
        f.close();
        // A second instance on the same path has to load the file; were it to make a key of its
        // own, the bytes read below would differ.
        SodiumDataProtection second(m_keyPath);
        QVERIFY(!second.protect(QStringLiteral("b")).isEmpty());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), key);
    }

    void otherKeyGivesNothing()
    {
        // The other instance protects something first so that its key file exists; its refusal
        // then comes from the wrong key and not from a missing one.
        SodiumDataProtection mine(m_keyPath);
        SodiumDataProtection theirs(m_dir->filePath(QStringLiteral("other/user.key")));
        const QByteArray blob = mine.protect(QStringLiteral("secret"));
        QVERIFY(!theirs.protect(QStringLiteral("x")).isEmpty()); // has a key of its own
        QVERIFY(!theirs.unprotect(blob));
        // No key at all: nothing, and no key is made just for reading.
        SodiumDataProtection none(m_dir->filePath(QStringLiteral("none/user.key")));
        QVERIFY(!none.unprotect(blob));
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("none/user.key"))));
    }

    void damagedBlob_data()
    {
        // The offsets follow the layout of the blob: magic 0 to 3, version 4, nonce 5 to 28, MAC
        // 29 to 44, ciphertext from 45 on.
        QTest::addColumn<int>("position"); // byte to flip; -1 truncates; -2 empties
        QTest::newRow("magic") << 0;
        QTest::newRow("version") << 4;
        QTest::newRow("nonce") << 10;
        QTest::newRow("mac") << 30;
        QTest::newRow("ciphertext") << 48;
        QTest::newRow("truncated") << -1;
        QTest::newRow("empty") << -2;
    }

    void damagedBlob()
    {
        QFETCH(int, position);
        SodiumDataProtection protection(m_keyPath);
        QByteArray blob = protection.protect(QStringLiteral("secret pass"));
        // The 11 bytes of text make a blob of 45 + 11 = 56 bytes, so offset 48, the highest in the
        // table, exists.
        QVERIFY(blob.size() > 48);
        if (position >= 0)
            blob[position] = char(blob[position] ^ 0x01);
        else if (position == -1)
            blob.chop(1);
        else
            blob.clear();
        QVERIFY(!protection.unprotect(blob));
    }

    void unusableKeyFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("short") << QByteArray(16, 'k');
        QTest::newRow("long") << QByteArray(33, 'k');
        QTest::newRow("empty") << QByteArray();
    }

    // A key file of the wrong size is nobody's key: nothing opens with it,
    // and it is never replaced (that would lose whatever it once protected).
    void unusableKeyFileIsKept()
    {
        QFETCH(QByteArray, content);
        // A proper key is made first, so only the swapped file can cause the refusals below. The
        // same instance stays in use: it must go by the file as it is now and not by a key it has
        // loaded before.
        SodiumDataProtection protection(m_keyPath);
        const QByteArray blob = protection.protect(QStringLiteral("secret"));
        QFile f(m_keyPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();

        QVERIFY(!protection.unprotect(blob));
        QVERIFY(protection.protect(QStringLiteral("new")).isEmpty());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    // A key file others can read is made private before use, and the user
    // is told once; the password it protects still opens.
    void keyReadableByOthersMadePrivate()
    {
        SodiumDataProtection protection(m_keyPath);
        const QByteArray blob = protection.protect(QStringLiteral("secret"));
        QVERIFY(!blob.isEmpty());
        QVERIFY(protection.takeNotice().isEmpty());
        QVERIFY(QFile::setPermissions(m_keyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup |
                                                     QFileDevice::ReadOther));

        QCOMPARE(protection.unprotect(blob), std::optional<QString>(QStringLiteral("secret")));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther;
        QCOMPARE(QFile::permissions(m_keyPath) & others, QFileDevice::Permissions());
        const QString notice = protection.takeNotice();
        QVERIFY2(notice.contains(m_keyPath) && notice.contains(QStringLiteral("now private")),
                 qPrintable(notice));
        // takeNotice hands the text out and forgets it; the file is private by now, so further use
        // brings no new notice.
        QVERIFY(protection.takeNotice().isEmpty());
        QVERIFY(!protection.protect(QStringLiteral("again")).isEmpty());
        QVERIFY(protection.takeNotice().isEmpty());
    }

    void defaultKeyPath()
    {
        qputenv("XDG_DATA_HOME", "/xdg/data");
        QCOMPARE(SodiumDataProtection::defaultKeyFilePath(),
                 QStringLiteral("/xdg/data/tolvex/user.key"));
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(SodiumDataProtection::defaultKeyFilePath(),
                 QDir::homePath() + QStringLiteral("/.local/share/tolvex/user.key"));
    }
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "test_dataprotection.moc"
