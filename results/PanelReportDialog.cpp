#include "results/PanelReportDialog.h"

#include "store/DbError.h"
#include "grid/DataGrid.h"
#include "grid/GridExport.h"
#include "grid/GridMenu.h"
#include "grid/GridTableModel.h"
#include "roster/Roster.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

namespace kelvor {

namespace {

QVariant rounded(double value) { return QVariant(std::round(value * 100) / 100); }

// The quartile of sorted values (linear between neighbours).
double quartile(const QVector<double>& sorted, double q) {
    if (sorted.isEmpty()) return 0;
    const double at = q * (sorted.size() - 1);
    const int below = int(std::floor(at));
    const int above = std::min(int(sorted.size()) - 1, below + 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - below);
}

const QStringList kTitles = {QStringLiteral("评委"),         QStringLiteral("评分考生数"),     QStringLiteral("平均分"),
                             QStringLiteral("平均偏差"),     QStringLiteral("平均绝对偏差"), QStringLiteral("标准差"),
                             QStringLiteral("相关系数"),     QStringLiteral("作为最高分去掉"), QStringLiteral("作为最低分去掉"),
                             QStringLiteral("被去掉比例(%)")};

}  // namespace

PanelReportDialog::PanelReportDialog(Database& db, const QString& interviewCode, const QString& interviewName,
                                     const QString& gridIniPath, QWidget* parent)
    : QDialog(parent), db_(db), code_(interviewCode), iniPath_(gridIniPath), model_(new GridTableModel(this)) {
    setObjectName(QStringLiteral("TFormJudgeReport"));
    setWindowTitle(QStringLiteral("评委评分分析 - ") + interviewName);
    resize(1200, 560);
    auto* page = new QVBoxLayout(this);
    auto* strip = new QHBoxLayout;
    subjects_ = new QComboBox(this);
    subjects_->setObjectName(QStringLiteral("subjectChooser"));
    subjects_->addItem(QStringLiteral("全部科目"));
    try {
        subjects_->addItems(loadSubjects(db, interviewCode));
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    // Each room has its own panel: where candidates sit in several rooms,
    // a room is chosen and no report pools "评委3" of two rooms as one judge.
    rooms_ = new QComboBox(this);
    rooms_->setObjectName(QStringLiteral("roomChooser"));
    try {
        const QStringList rooms = candidateRooms(db, interviewCode);
        if (rooms.size() > 1)
            for (const QString& room : rooms) rooms_->addItem(room, room);
        else
            rooms_->addItem(QStringLiteral("全部考场"), QString());
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    parts_ = new QComboBox(this);
    parts_->setObjectName(QStringLiteral("partChooser"));
    strip->addWidget(captionFor(rooms_, QStringLiteral("考场：")));
    strip->addWidget(rooms_);
    strip->addWidget(captionFor(subjects_, QStringLiteral("考试科目：")));
    strip->addWidget(subjects_);
    strip->addWidget(captionFor(parts_, QStringLiteral("分析对象：")));
    strip->addWidget(parts_);
    strip->addStretch(1);
    page->addLayout(strip);
    reliability_ = new QLabel(this);
    reliability_->setObjectName(QStringLiteral("LabelReliability"));
    reliability_->setWordWrap(true);
    reliability_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    page->addWidget(reliability_);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    grid_ = new DataGrid(this);
    // Grid.ini keys the grid's stored layout by this name: kept as files already hold it.
    grid_->setObjectName(QStringLiteral("DBGridEh1"));
    grid_->setTableModel(model_);
    left->addWidget(grid_, 1);
    left->addWidget(grid_->footerBar());
    body->addLayout(left, 3);
    chart_ = new QChartView(new QChart, this);
    chart_->setObjectName(QStringLiteral("panelChart"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->chart()->setBackgroundBrush(Qt::white);
    chart_->setMinimumWidth(380);
    body->addWidget(chart_, 2);
    page->addLayout(body, 1);
    BuildGridMenu(this, grid_);

    AddReportButtons(this, page, grid_, [this] {
        QString title = windowTitle() + QStringLiteral("（") + rooms_->currentText() + QStringLiteral("，") +
                        subjects_->currentText() + QStringLiteral("，") +
                        parts_->currentText() + QStringLiteral("）");
        if (!reliability_->text().isEmpty()) title += QLatin1Char('\n') + reliability_->text();
        return title;
    });
    connect(subjects_, &QComboBox::currentIndexChanged, this, &PanelReportDialog::load);
    connect(rooms_, &QComboBox::currentIndexChanged, this, &PanelReportDialog::load);
    connect(parts_, &QComboBox::currentIndexChanged, this, [this](int part) { showPart(part); });
    load();
}

QString PanelReportDialog::layoutSection() const { return objectName() + QLatin1Char('$') + grid_->objectName(); }

void PanelReportDialog::load() {
    const int part = std::max(0, parts_->currentIndex());
    try {
        report_ = loadPanelReport(db_, code_, subjects_->currentIndex() <= 0 ? QString() : subjects_->currentText(),
                                  rooms_->currentData().toString());
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        report_ = {};
    }
    {
        const QSignalBlocker block(parts_);
        parts_->clear();
        for (const PanelReport::Part& p : report_.parts) parts_->addItem(p.title);
        parts_->setCurrentIndex(std::min(part, int(parts_->count()) - 1));
    }
    showPart(parts_->currentIndex());
}

void PanelReportDialog::showPart(int partIndex) {
    QVector<GridRow> rows;
    QChart* chart = chart_->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) chart->removeAxis(axis);
    reliability_->clear();
    grid_->setProperty(kExportNotesProperty, QStringList());
    if (partIndex >= 0 && partIndex < report_.parts.size()) {
        const PanelReport::Part& part = report_.parts[partIndex];
        reliability_->setText(reliabilityText(part));
        grid_->setProperty(kExportNotesProperty, reliability_->text().isEmpty() ? QStringList()
                                                                                : QStringList{reliability_->text()});
        reliability_->setStyleSheet(part.reliability && part.reliability->flagged() ? QStringLiteral("color: #b00000;")
                                                                                    : QString());
        auto* spread = new QBoxPlotSeries;
        double low = 0, high = 0;
        for (int j = 0; j < report_.judges.size(); ++j) {
            const JudgeFigures& f = part.figures.value(j);
            rows.push_back({report_.judges[j], qint64(f.candidates), f.candidates ? rounded(f.meanMark) : QVariant(),
                            f.candidates ? rounded(f.meanSignedDifference) : QVariant(),
                            f.candidates ? rounded(f.meanAbsoluteDifference) : QVariant(),
                            f.candidates ? rounded(f.standardDeviation) : QVariant(),
                            f.correlation ? rounded(*f.correlation) : QVariant(), qint64(f.droppedHighest),
                            qint64(f.droppedLowest),
                            f.candidates ? rounded(100.0 * (f.droppedHighest + f.droppedLowest) / f.candidates)
                                         : QVariant()});
            QVector<double> sorted = part.differences.value(j);
            std::sort(sorted.begin(), sorted.end());
            auto* box = new QBoxSet(QString::number(report_.judgeNumbers.value(j)));
            if (!sorted.isEmpty()) {
                box->setValue(QBoxSet::LowerExtreme, sorted.first());
                box->setValue(QBoxSet::LowerQuartile, quartile(sorted, 0.25));
                box->setValue(QBoxSet::Median, quartile(sorted, 0.5));
                box->setValue(QBoxSet::UpperQuartile, quartile(sorted, 0.75));
                box->setValue(QBoxSet::UpperExtreme, sorted.last());
                low = std::min(low, sorted.first());
                high = std::max(high, sorted.last());
            }
            spread->append(box);
        }
        chart->addSeries(spread);
        chart->createDefaultAxes();
        if (auto* values = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0))) {
            const double margin = std::max(1.0, (high - low) * 0.1);
            values->setRange(low - margin, high + margin);
            values->setTitleText(QStringLiteral("与评委组得分之差（分）"));
        }
        if (QAbstractAxis* judges = chart->axes(Qt::Horizontal).value(0)) judges->setTitleText(QStringLiteral("评委序号"));
        // The panel mark: the mean after one highest and one lowest mark are dropped.
        chart->setTitle(QStringLiteral("各评委与评委组得分之差（%1）").arg(part.title));
        chart->legend()->hide();
    }
    model_->setRows({QStringLiteral("评委"), QStringLiteral("考生数"), QStringLiteral("平均分"), QStringLiteral("平均偏差"),
                     QStringLiteral("平均绝对偏差"), QStringLiteral("标准差"), QStringLiteral("相关系数"),
                     QStringLiteral("最高分次数"), QStringLiteral("最低分次数")},
                    kTitles, rows);
    grid_->resetColumns();
    for (int c = 2; c <= 6; ++c) model_->setFormat(c, QStringLiteral("0.00"));
    grid_->resizeColumnsToContents();
}

void OpenPanelReport(Database& db, const QString& interviewCode, const QString& interviewName, const QString& gridIniPath,
                     QWidget* parent) {
    if (interviewCode.isEmpty()) return;
    PanelReportDialog dialog(db, interviewCode, interviewName, gridIniPath, parent);
    Prompt::exec(&dialog);
}

}  // namespace kelvor
