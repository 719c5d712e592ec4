// A roster as the recruitment system gives it: headings recognised, the
// mapping checked and remembered by the list's shape, CSV files in UTF-8 or
// GBK with quoted fields.
#include "links/Gbk.h"
#include "roster/Roster.h"
#include "roster/RosterList.h"

#include <QTest>

using namespace kelvor;

// The slots work on values in memory alone and need no database fixture.
class TestRosterList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headingsAreRecognised_data();
    void headingsAreRecognised();
    void aRecruitmentListMapsItself();
    void mappingProblemsAreNamed();
    void aMappingIsRememberedByShape();
    void csvIsRead_data();
    void csvIsRead();
    void idNumbersAreShownMasked();
};

void TestRosterList::headingsAreRecognised_data() {
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("field");
    // Pairs of a heading and the field name expected for it. Some headings differ from the plain
    // form by blanks around them, a full-width blank inside or a full-width colon at the end, and
    // must still be recognised. An unknown heading and an empty one both give （不导入）.
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("准考证号"), QStringLiteral("准考证号")},   {QStringLiteral("考号"), QStringLiteral("准考证号")},
        {QStringLiteral(" 姓　名 "), QStringLiteral("姓名")},       {QStringLiteral("报考职位"), QStringLiteral("考试科目")},
        {QStringLiteral("职位名称"), QStringLiteral("考试科目")},   {QStringLiteral("岗位"), QStringLiteral("考试科目")},
        {QStringLiteral("笔试总成绩"), QStringLiteral("笔试得分")}, {QStringLiteral("笔试成绩："), QStringLiteral("笔试得分")},
        {QStringLiteral("抽签号"), QStringLiteral("序号")},         {QStringLiteral("面试序号"), QStringLiteral("序号")},
        {QStringLiteral("身份证号码"), QStringLiteral("身份证号")}, {QStringLiteral("职位代码"), QStringLiteral("职位代码")},
        {QStringLiteral("备注"), QStringLiteral("（不导入）")},     {QString(), QStringLiteral("（不导入）")},
    };
    // An empty heading gets the tag "blank", as the row could not be told from others by an empty
    // tag. The temporary behind qPrintable lives until the end of the statement, by which time
    // newRow has copied it.
    for (const auto& [heading, field] : cases) QTest::newRow(qPrintable(heading.isEmpty() ? QStringLiteral("blank") : heading)) << heading << field;
}

void TestRosterList::headingsAreRecognised() {
    QFETCH(QString, heading);
    QFETCH(QString, field);
    // Compared by the field's name, so a failure prints readable text and not an enum value.
    QCOMPARE(rosterFieldName(fieldOfHeading(heading)), field);
}

void TestRosterList::aRecruitmentListMapsItself() {
    const QStringList titles{QStringLiteral("序号"), QStringLiteral("准考证号"), QStringLiteral("姓名"), QStringLiteral("性别"),
                             QStringLiteral("报考单位"), QStringLiteral("报考职位"), QStringLiteral("职位代码"),
                             QStringLiteral("笔试总成绩"), QStringLiteral("身份证号"), QStringLiteral("考号")};
    const QVector<RosterField> mapping = recognisedMapping(titles);
    // 准考证号 and 考号 both mean the admission number. The first of them takes the field and the tenth
    // column gets none, which is written as an empty name after the last comma.
    QCOMPARE(mappingText(mapping), QStringLiteral("序号,准考证号,姓名,性别,报考单位,考试科目,职位代码,笔试得分,身份证号,"));
    // Had both columns kept the field, this would report it as assigned to 2 columns.
    QVERIFY(mappingProblems(mapping).isEmpty());  // the second admission-number column is left out
}

void TestRosterList::mappingProblemsAreNamed() {
    using F = RosterField;
    // One message for each missing field, the name before the subject.
    QCOMPARE(mappingProblems({F::AdmissionNumber, F::None}),
             (QStringList{QStringLiteral("没有指定哪一列是“姓名”"), QStringLiteral("没有指定哪一列是“考试科目”")}));
    // This mapping has no admission number, yet the doubled name is the one problem reported: a
    // list may come without admission numbers.
    QCOMPARE(mappingProblems({F::Name, F::Subject, F::Name}), QStringList{QStringLiteral("“姓名”指定了2列，只能指定一列")});
}

void TestRosterList::aMappingIsRememberedByShape() {
    using F = RosterField;
    const QStringList titles{QStringLiteral("考生"), QStringLiteral("岗"), QStringLiteral("分")};
    const QStringList reordered{QStringLiteral("岗"), QStringLiteral("考生"), QStringLiteral("分")};
    // Blanks around a title and a full-width colon after it do not change the shape, so small
    // differences in typing still find the remembered mapping.
    QCOMPARE(rosterListShape(titles), rosterListShape({QStringLiteral(" 考生 "), QStringLiteral("岗"), QStringLiteral("分：")}));
    // Order must count, because a mapping is applied by position: the one for 考生, 岗, 分 would put
    // posts into the name field of the reordered list.
    QVERIFY(rosterListShape(titles) != rosterListShape(reordered));
    const QVector<F> corrected{F::Name, F::Subject, F::WrittenMark};
    // The text form must come back unchanged for a list of the same width. An empty vector is the
    // answer when the text cannot be used, as in the next two checks.
    QCOMPARE(mappingFromText(mappingText(corrected), 3), corrected);
    QVERIFY(mappingFromText(mappingText(corrected), 4).isEmpty());       // another width
    // The trailing comma makes an empty third field, so the width of 3 is right and the unknown
    // name alone causes the refusal. The mapping is dropped whole, not in part.
    QVERIFY(mappingFromText(QStringLiteral("姓名,不知道,"), 3).isEmpty());  // a name it does not know
}

void TestRosterList::csvIsRead_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<QStringList>>("rows");
    const QVector<QStringList> plain{{QStringLiteral("准考证号"), QStringLiteral("姓名")},
                                     {QStringLiteral("1101"), QStringLiteral("张三")}};
    QTest::newRow("UTF-8") << QStringLiteral("准考证号,姓名\n1101,张三\n").toUtf8() << plain;
    // The three mark bytes must be taken off, or they would stay in front of the first heading and
    // 准考证号 would not compare equal.
    QTest::newRow("UTF-8 with its mark, CRLF") << QByteArray("\xEF\xBB\xBF") + QStringLiteral("准考证号,姓名\r\n1101,张三\r\n").toUtf8()
                                               << plain;
    // There is no line end after the last row, which must be read all the same.
    QTest::newRow("GBK") << toGbk(QStringLiteral("准考证号,姓名\r\n1101,张三")) << plain;
    // A doubled quote inside a quoted field stands for one quote, and a line break there belongs
    // to the field, so the second record covers two lines of the file.
    QTest::newRow("quotes, commas and a line break in a field")
        << QStringLiteral("姓名,单位\n\"王\"\"五\",\"市局,办公室\n二处\"\n").toUtf8()
        << QVector<QStringList>{{QStringLiteral("姓名"), QStringLiteral("单位")},
                                {QStringLiteral("王\"五"), QStringLiteral("市局,办公室\n二处")}};
    // The comma at the end of a,b, makes a third, empty field that must be kept to hold the width.
    // The row of commas and the empty line carry no value and are left out.
    QTest::newRow("blank rows and a last empty field")
        << QByteArray("a,b,\n,,\n\n1,2,\n") << QVector<QStringList>{{QStringLiteral("a"), QStringLiteral("b"), QString()},
                                {QStringLiteral("1"), QStringLiteral("2"), QString()}};
}

void TestRosterList::csvIsRead() {
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<QStringList>, rows);
    QCOMPARE(readCsvRows(bytes), rows);
}

void TestRosterList::idNumbersAreShownMasked() {
    // The last four of the 18 characters stay readable and the 14 before them become stars, so the
    // length is kept.
    QCOMPARE(maskedIdNumber(QStringLiteral("11010119930303345X")), QStringLiteral("**************345X"));
    // Four characters leave nothing in front of the last four to mask.
    QCOMPARE(maskedIdNumber(QStringLiteral("1234")), QStringLiteral("1234"));
    QCOMPARE(maskedIdNumber(QString()), QString());
}

QTEST_GUILESS_MAIN(TestRosterList)
#include "tst_roster_list.moc"
