#include "results/PanelReport.h"

#include "store/Database.h"
#include "store/Schema.h"

#include <QCollator>
#include <QHash>
#include <algorithm>

namespace kelvor {

namespace {

PanelReport::Part partOf(const QString& title, QVector<QVector<JudgeMark>> marks) {
    PanelReport::Part part;
    part.title = title;
    part.figures = judgeFigures(marks);
    part.differences.resize(part.figures.size());
    for (const auto& candidate : marks)
        if (const std::optional<double> panel = panelMark(candidate))
            for (int j = 0; j < candidate.size(); ++j)
                if (candidate[j]) part.differences[j].push_back(*candidate[j] - *panel);
    QVector<QVector<double>> complete;  // the candidates every judge marked
    for (const auto& candidate : marks) {
        QVector<double> row;
        for (const JudgeMark& m : candidate)
            if (m) row << *m;
        if (!row.isEmpty() && row.size() == candidate.size()) complete << row;
    }
    part.reliability = panelReliability(complete);
    part.marks = std::move(marks);
    return part;
}

}  // namespace

QStringList candidateRooms(Database& db, const QString& code) {
    Statement st = db.prepare(QStringLiteral(
        "select distinct 考场 from 评委考生 where 面试代号=? and 类别='考生' and coalesce(考场, '')<>''"));
    st.bind({code});
    QStringList rooms;
    while (st.next()) rooms << st.text(0);
    QCollator numeric(QLocale(QLocale::Chinese, QLocale::China));
    numeric.setNumericMode(true);
    std::sort(rooms.begin(), rooms.end(), [&numeric](const QString& a, const QString& b) { return numeric.compare(a, b) < 0; });
    return rooms;
}

PanelReport loadPanelReport(Database& db, const QString& code, const QString& subject, const QString& room) {
    PanelReport report;
    QHash<int, int> judgeAt;  // judge number -> position
    QHash<int, QString> seated;  // judge number -> the room's examiner at that seat
    if (!room.isEmpty()) {
        Statement st = db.prepare(
            QStringLiteral("select 座位, 姓名, 主考官 from 考场考官 where 面试代号=? and 考场=? order by 座位"));
        st.bind({code, room});
        while (st.next())
            seated.insert(int(st.integer(0)), st.text(1) + (st.integer(2) ? QStringLiteral("（主考官）") : QString()));
    }
    {
        Statement st = db.prepare(
            QStringLiteral("select distinct 序号, 姓名 from 评委考生 where 面试代号=? and 类别='评委' order by 序号"));
        st.bind({code});
        while (st.next()) {
            judgeAt.insert(int(st.integer(0)), int(report.judges.size()));
            report.judgeNumbers << int(st.integer(0));
            // A judge named by default ("评委3") is not named twice.
            const QString numbered = QStringLiteral("评委%1").arg(st.integer(0));
            const QString name = seated.value(int(st.integer(0)), st.text(1).trimmed());
            report.judges << (name.isEmpty() || name == numbered ? numbered : numbered + QLatin1Char(' ') + name);
        }
    }
    QStringList items;
    {
        Statement st = db.prepare(QStringLiteral("select 显示名称 from 结构字段 where 面试代号=? order by 序号"));
        st.bind({code});
        while (st.next()) items << st.text(0);
    }
    const int judges = int(report.judges.size());
    const int itemCount = int(std::min<qsizetype>(items.size(), kStructureMarkColumns));
    QString columns = QStringLiteral("m.考生序号, m.评委序号, m.面试总分");
    for (int k = 1; k <= itemCount; ++k) columns += QStringLiteral(", m.") + structureMarkColumn(k);
    // One pass over the marks, candidate by candidate; a 0 or a blank is "gave nothing".
    Statement st = db.prepare(QStringLiteral("select %1 from 考官打分 m, 评委考生 r where m.面试代号=? and "
                                             "r.自动编号=m.考生序号 and r.类别='考生' and (?='' or r.考试科目=?) and (?='' or r.考场=?) "
                                             "order by m.考生序号, m.评委序号")
                                  .arg(columns));
    st.bind({code, subject, subject, room, room});
    QVector<QVector<QVector<JudgeMark>>> byPart(itemCount + 1);
    QString current;
    auto mark = [&st](int column) { return st.isNull(column) || st.real(column) <= 0 ? JudgeMark() : JudgeMark(st.real(column)); };
    while (st.next()) {
        const auto judge = judgeAt.constFind(int(st.integer(1)));
        if (judge == judgeAt.constEnd()) continue;
        if (st.text(0) != current) {
            current = st.text(0);
            for (auto& part : byPart) part.push_back(QVector<JudgeMark>(judges));
        }
        for (int p = 0; p <= itemCount; ++p) byPart[p].last()[*judge] = mark(2 + p);
    }
    report.parts << partOf(QStringLiteral("面试总分"), byPart[0]);
    for (int k = 1; k <= itemCount; ++k) report.parts << partOf(items[k - 1], byPart[k]);
    return report;
}

QString reliabilityText(const PanelReport::Part& part) {
    if (!part.reliability)
        return QStringLiteral("评委组一致性：每位评委都评过的考生不足3位，暂不计算。");
    const PanelReliability& r = *part.reliability;
    auto n = [](double v) { return QString::number(v, 'f', 3); };
    const QString panel = QStringLiteral("评委组一致性（%1位考生×%2位评委）：").arg(r.candidates).arg(r.judges);
    const QString icc = r.iccDefined ? QStringLiteral("ICC(2,1)=%1（95%区间%2～%3，%4）；ICC(2,k)=%5（%6～%7）")
                                           .arg(n(r.single.value), n(r.single.lower), n(r.single.upper),
                                                iccBand(r.single.value), n(r.average.value), n(r.average.lower),
                                                n(r.average.upper))
                                     : QStringLiteral("所有评分相同，无法计算一致性（ICC）");
    const QString kendall =
        r.kendallDefined ? QStringLiteral("Kendall W=%1，χ²(%2)=%3，p%4")
                               .arg(n(r.kendallW))
                               .arg(r.degreesOfFreedom)
                               .arg(QString::number(r.chiSquare, 'f', 2))
                               .arg(r.pValue < 0.001 ? QStringLiteral("<0.001") : QStringLiteral("=") + n(r.pValue))
                         : QStringLiteral("每位评委给各考生的分数都相同，无法计算Kendall W");
    QString text = panel + icc + QStringLiteral("；") + kendall;
    if (r.flagged())
        text += QStringLiteral("。注意：ICC(2,1)低于%1，这组评委的评分一致性可能较差。").arg(PanelReliability::kNoticeIcc);
    return text;
}

}  // namespace kelvor
