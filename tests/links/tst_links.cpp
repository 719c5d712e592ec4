#include "links/DelimitedSplit.h"
#include "links/DisplayMessage.h"
#include "links/EntryPayload.h"
#include "links/Gbk.h"
#include "links/IniFile.h"
#include "links/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvor;

class TestLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data();
    void split();
    void entryPayload_data();
    void entryPayload();
    void displayMessages_data();
    void displayMessages();
    void entryPayloadRoundTrip();
    void gbkRoundTrip();
    void iniKeepsOtherKeysAndGbk();
    void securityDefaultsAndOverrides();
};

void TestLinks::split_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("display message") << QStringLiteral("综合岗:考生序号：5:面试得分：85.33:") << QStringLiteral(":")
                                     << QStringList{QStringLiteral("综合岗"), QStringLiteral("考生序号：5"),
                                                    QStringLiteral("面试得分：85.33"), QString()};
    QTest::newRow("space splits a field")
        << QStringLiteral("A B:x") << QStringLiteral(":")
        << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x")};
    QTest::newRow("empty fields") << QStringLiteral("a::b") << QStringLiteral(":")
                                  << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("quoted field") << QStringLiteral("\"a;\"\"b\";c") << QStringLiteral(";")
                                  << QStringList{QStringLiteral("a;\"b"), QStringLiteral("c")};
    QTest::newRow("leading blanks") << QStringLiteral("  x;y") << QStringLiteral(";")
                                    << QStringList{QStringLiteral("x"), QStringLiteral("y")};
    QTest::newRow("empty text") << QString() << QStringLiteral(";") << QStringList{};
}

void TestLinks::split() {
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, fields);
    QCOMPARE(splitDelimited(text, delimiter.at(0)), fields);
}

void TestLinks::entryPayload_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("groups");
    QTest::addColumn<QStringList>("lastGroup");
    QTest::newRow("structured") << QStringLiteral("20261212093000:202612120004:0:0:0;8:7:9;9:8:0") << true << 3
                                << QStringList{QStringLiteral("9"), QStringLiteral("8"), QStringLiteral("0")};
    QTest::newRow("totals only") << QStringLiteral("20261212093000:202612120004:85:86") << true << 1
                                 << QStringList{QStringLiteral("85"), QStringLiteral("86")};
    QTest::newRow("no record number") << QStringLiteral("20261212093000") << false << 0 << QStringList{};
}

void TestLinks::entryPayload() {
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(int, groups);
    QFETCH(QStringList, lastGroup);
    EntryMarks marks;
    QCOMPARE(parseEntryPayload(body, &marks), ok);
    if (!ok) return;
    QCOMPARE(marks.interviewCode, QStringLiteral("20261212093000"));
    QCOMPARE(marks.recordNumber, QStringLiteral("202612120004"));
    QCOMPARE(int(marks.groups.size()), groups);
    QCOMPARE(marks.groups.last(), lastGroup);
}

void TestLinks::displayMessages_data() {
    QTest::addColumn<QString>("received");
    QTest::addColumn<QStringList>("fields");  // empty list: ignored
    QTest::newRow("candidate 5") << displayMessage(QStringLiteral("综合岗"), QStringLiteral("5"), QStringLiteral("85.33"))
                                 << QStringList{QStringLiteral("综合岗"), QStringLiteral("考生序号：5"),
                                                QStringLiteral("面试得分：85.33"), QString()};
    QTest::newRow("item heading") << displayMessage(QStringLiteral("综合岗（言语表达）"), QStringLiteral("2"), QStringLiteral("0"))
                                  << QStringList{QStringLiteral("综合岗（言语表达）"), QStringLiteral("考生序号：2"),
                                                 QStringLiteral("面试得分：0"), QString()};
    QTest::newRow("space in the subject") << displayMessage(QStringLiteral("A B"), QStringLiteral("5"), QStringLiteral("80"))
                                          << QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                                         QStringLiteral("考生序号：5"), QStringLiteral("面试得分：80"),
                                                         QString()};
    QTest::newRow("empty heading") << displayMessage(QString(), QStringLiteral("5"), QStringLiteral("80"))
                                   << QStringList{QString(), QStringLiteral("考生序号：5"), QStringLiteral("面试得分：80"),
                                                  QString()};
    QTest::newRow("stop") << QStringLiteral("stop") << QStringList{};
    QTest::newRow("short") << QStringLiteral(" start ") << QStringList{};
    QTest::newRow("other tag") << QStringLiteral("hello:world") << QStringList{};
}

void TestLinks::displayMessages() {
    QFETCH(QString, received);
    QFETCH(QStringList, fields);
    const std::optional<QStringList> got = displayFields(received);
    QCOMPARE(got.has_value(), !fields.isEmpty());
    if (got) QCOMPARE(*got, fields);
}

void TestLinks::entryPayloadRoundTrip() {
    const QString structured = buildEntryPayload(
        QStringLiteral("20261212093000"), QStringLiteral("202612120004"),
        {{QStringLiteral("86"), QStringLiteral("76"), QStringLiteral("0")},
         {QStringLiteral(" 8 "), QStringLiteral("7"), QStringLiteral("9")},
         {QStringLiteral("9"), QStringLiteral("8"), QStringLiteral("0")}});
    QCOMPARE(structured, QStringLiteral("20261212093000:202612120004:86:76:0;8:7:9;9:8:0"));
    EntryMarks marks;
    QVERIFY(parseEntryPayload(structured, &marks));
    QCOMPARE(marks.groups.size(), 3);
    QCOMPARE(marks.groups[1], (QStringList{QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("9")}));
    // Without structure items: one group, no ";".
    QCOMPARE(buildEntryPayload(QStringLiteral("c"), QStringLiteral("r"), {{QStringLiteral("85"), QStringLiteral("86")}}),
             QStringLiteral("c:r:85:86"));
}

void TestLinks::gbkRoundTrip() {
    const QString text = QStringLiteral("成功保存考生分数到Kelvor中：85.33");
    const QByteArray bytes = toGbk(text);
    QCOMPARE(bytes.size(), 2 * 11 + 6 + 5);  // each Chinese character two bytes
    QCOMPARE(fromGbk(bytes), text);
}

void TestLinks::iniKeepsOtherKeysAndGbk() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Show.ini"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 面试 in GBK is C3 E6 CA D4; 碶 ends in 0x5C, the backslash byte.
        f.write(toGbk(QStringLiteral("[Client]\r\nServerAddress=10.0.0.1\r\n[其他]\r\n说明=面试碶\r\n")));
    }
    IniFile ini(path);
    QCOMPARE(ini.value(QStringLiteral("其他"), QStringLiteral("说明")), QStringLiteral("面试碶"));
    QVERIFY(ini.setValue(QStringLiteral("Client"), QStringLiteral("ServerAddress"), QStringLiteral("127.0.0.1")));
    QCOMPARE(ini.value(QStringLiteral("Client"), QStringLiteral("ServerAddress")), QStringLiteral("127.0.0.1"));
    QCOMPARE(ini.value(QStringLiteral("其他"), QStringLiteral("说明")), QStringLiteral("面试碶"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("ServerAddress=127.0.0.1"));
    QCOMPARE(IniFile(path + QStringLiteral(".none")).value(QStringLiteral("Client"), QStringLiteral("x"),
                                                            QStringLiteral("默认")),
             QStringLiteral("默认"));
}

void TestLinks::securityDefaultsAndOverrides() {
    QTemporaryDir dir;
    const SecuritySettings defaults = readSecuritySettings(dir.path());
    QCOMPARE(defaults.databasePassword, QStringLiteral("qzrt-#314!BoxWL^2Hy"));
    QCOMPARE(defaults.archivePassword, QStringLiteral("R2041kwp5173Mqd"));
    IniFile(QDir(dir.path()).filePath(kSettingsFileName))
        .setValue(QStringLiteral("Security"), QStringLiteral("DatabasePassword"), QStringLiteral("另一个#密码"));
    const SecuritySettings changed = readSecuritySettings(dir.path());
    QCOMPARE(changed.databasePassword, QStringLiteral("另一个#密码"));
    QCOMPARE(changed.archivePassword, QStringLiteral("R2041kwp5173Mqd"));
}

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
