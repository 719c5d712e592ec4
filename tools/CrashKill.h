#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// What the crash-kill worker and its test agree on: the two outcomes each
// operation alternates between.
namespace kelvor::crash {

inline const QString kKey = QStringLiteral("qzrt-#314!BoxWL^2Hy");  // the tests' database key
inline const QString kOtherKey = QStringLiteral("另一把'钥匙\"#2");  // the key a key change alternates with
inline const QString kLoginPassword = QStringLiteral("secret");     // the tests' login password
inline const QString kArchivePassword = QStringLiteral("crash-kill-archive");
inline const QString kSubject = QStringLiteral("综合岗");
inline const QString kOrganisationBefore = QStringLiteral("甲单位");
inline const QString kOrganisationRestored = QStringLiteral("乙单位");
inline const QVector<int> kWeights{40, 60};
inline const QStringList kWorkbookHeadings{QStringLiteral("系统编号"), QStringLiteral("考试科目"),
                                           QStringLiteral("面试序号"), QStringLiteral("姓名"),
                                           QStringLiteral("笔试得分")};

// Three judges' marks for the two items: all 8 and 9, or all 6 and 7.
inline QVector<QStringList> marks(bool first) {
    const QString a = first ? QStringLiteral("8") : QStringLiteral("6");
    const QString b = first ? QStringLiteral("9") : QStringLiteral("7");
    return QVector<QStringList>(3, QStringList{QString(), a, b});
}

// The same marks as an entry client sends them: totals, then each item.
inline QVector<QStringList> groups(bool first) {
    const QVector<QStringList> m = marks(first);
    QVector<QStringList> out(3);
    for (const QStringList& judge : m)
        for (int c = 0; c < 3; ++c) out[c] << (c == 0 ? QStringLiteral("0") : judge[c]);
    return out;
}

inline double written(bool first) { return first ? 60 : 70; }

}  // namespace kelvor::crash
