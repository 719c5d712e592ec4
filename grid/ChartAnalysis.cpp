/*
 * Draws a chart of one grid column against another in a modal dialog, and can print it or save it
 * as a picture. Opening the dialog sorts the shown columns into two combo boxes, and two index
 * lists beside them turn a combo position back into a model column. A draw reads those choices,
 * empties the chart, collects one label and one value per model row, and builds the series with
 * its axes. The grid's model is read again at each draw, while the column lists stay as they were
 * on opening. Counting, labels, export and printing work from what the chart holds at that moment.
 */
#include "grid/ChartAnalysis.h"

#include "grid/DataGrid.h"

#include "grid/GridExport.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QHash>
#include <QCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QValueAxis>
#include <QVBoxLayout>

namespace kelvor {

// Keeps only a pointer to the grid, so the grid must outlive the dialog. A grid without a model
// leaves both combo boxes empty, and drawChart then stops at its first check, before it touches
// the model.
ChartAnalysisDialog::ChartAnalysisDialog(QTableView* grid, const QString& title, QWidget* parent)
    : QDialog(parent), grid_(grid) {
    setObjectName(QStringLiteral("TFormChart"));
    setWindowTitle(QStringLiteral("图形分析"));
    resize(750, 458);
    auto* page = new QVBoxLayout(this);
    auto* strip = new QHBoxLayout;
    auto* format = new QGroupBox(QStringLiteral("图形格式"), this);
    auto* formatLayout = new QHBoxLayout(format);
    kinds_ = new QButtonGroup(this);
    const QStringList names = {QStringLiteral("柱状图"), QStringLiteral("饼形图"), QStringLiteral("领域图"),
                               QStringLiteral("曲线图")};
    const QStringList objectNames = {QStringLiteral("barChartOption"), QStringLiteral("pieChartOption"),
                                     QStringLiteral("areaChartOption"), QStringLiteral("lineChartOption")};
    for (int i = 0; i < names.size(); ++i) {
        auto* kind = new QRadioButton(names[i], format);
        kind->setObjectName(objectNames[i]);
        // The button's id is its place in the list: 0 bars, 1 pie, 2 area, 3 line. The switch in
        // drawChart relies on these numbers, so reordering the names means reordering its cases.
        kinds_->addButton(kind, i);
        formatLayout->addWidget(kind);
    }
    kinds_->button(0)->setChecked(true);
    strip->addWidget(format);
    threeD_ = new QCheckBox(QStringLiteral("3D风格"), this);
    threeD_->setObjectName(QStringLiteral("threeD"));
    threeD_->setChecked(true);
    strip->addWidget(threeD_);
    labels_ = new QComboBox(this);
    labels_->setObjectName(QStringLiteral("labelColumn"));
    values_ = new QComboBox(this);
    values_->setObjectName(QStringLiteral("valueColumn"));
    strip->addWidget(captionFor(labels_, QStringLiteral("标识字段：")));
    strip->addWidget(labels_);
    strip->addWidget(captionFor(values_, QStringLiteral("统计字段：")));
    strip->addWidget(values_);
    const QList<QPair<QString, QString>> buttons = {{QStringLiteral("drawButton"), QStringLiteral("生成图形(&B)")},
                                                    {QStringLiteral("printButton"), QStringLiteral("打印")},
                                                    {QStringLiteral("exportButton"), QStringLiteral("导出")}};
    const QVector<QPushButton*> made = addButtons(this, strip, buttons);
    page->addLayout(strip);
    chartView_ = new QChartView(new QChart, this);
    chartView_->setObjectName(QStringLiteral("chart"));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->chart()->setTitle(title);
    chartView_->chart()->setBackgroundBrush(Qt::white);
    page->addWidget(chartView_, 1);

    // Labels come from text and whole-number columns, values from the other numbers.
    if (grid->model()) {
        // The snapshot serves for titles and kinds only. Its columns are counted as they appear on
        // screen, while drawChart needs model columns: if the grid shows model columns 4 and 1,
        // position 0 must be stored as 4.
        const GridSnapshot snap = snapshotOf(*grid);
        const QVector<int> shown = shownColumns(*grid);  // the snapshot's columns, in its order
        for (int visual = 0; visual < snap.titles.size(); ++visual) {
            const int column = shown.value(visual);
            if (snap.kinds[visual] == GridSnapshot::Kind::Real) {
                values_->addItem(snap.titles[visual]);
                // Each addItem needs its matching append here, because the combo's index is later
                // used as the index into this list.
                valueColumns_ << column;
            } else {
                labels_->addItem(snap.titles[visual]);
                labelColumns_ << column;
            }
        }
    }
    connect(made[0], &QPushButton::clicked, this, [this] {
        drawn_ = true;
        drawChart();
    });
    connect(made[1], &QPushButton::clicked, this, &ChartAnalysisDialog::printChart);
    connect(made[2], &QPushButton::clicked, this, &ChartAnalysisDialog::exportBitmap);
    // Choosing a kind redraws only after the draw button has been pressed once. Before that it
    // just sets the kind for the first draw.
    connect(kinds_, &QButtonGroup::idClicked, this, [this] {
        if (drawn_) drawChart();
    });
}

// Rebuilds the chart from nothing each time. Both checks come before the old series are removed,
// so a refused draw leaves the previous chart standing.
bool ChartAnalysisDialog::drawChart() {
    // A combo box selects its first item by itself, so this fails when no column of that sort was
    // found or when the chosen title is blank.
    if (labels_->currentText().trimmed().isEmpty()) {
        Prompt::warning(this, QStringLiteral("请录入标识字段"));
        return false;
    }
    if (values_->currentText().trimmed().isEmpty()) {
        Prompt::warning(this, QStringLiteral("请录入统计字段"));
        return false;
    }
    QChart* chart = chartView_->chart();
    chart->removeAllSeries();
    // Removing the series leaves the axes in place. Without this loop each draw would stack
    // another pair beside the old ones. A pie adds none, so it also needs the former ones gone.
    for (QAbstractAxis* axis : chart->axes()) chart->removeAxis(axis);
    const int labelColumn = labelColumns_.value(labels_->currentIndex());
    const int valueColumn = valueColumns_.value(values_->currentIndex());
    const QAbstractItemModel* model = grid_->model();
    QStringList labels;
    QVector<double> values;
    // One point per row. Category axes merge equal names, so a repeated label
    // is told apart by zero-width spaces: it looks the same and keeps its own bar.
    QHash<QString, int> seen;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString label = model->index(r, labelColumn).data(Qt::DisplayRole).toString();
        // The count is read before it is raised: three rows labelled A become A, A with one space
        // and A with two. axisLabels strips the spaces again.
        labels << label + QString(seen[label]++, QChar(0x200B));
        // A cell that is empty or not a number counts as 0 and still gets its point, so labels and
        // values stay the same length and share one index.
        values << model->index(r, valueColumn).data(Qt::EditRole).toString().toDouble();
    }
    // Call this after the series has been added to the chart: Qt refuses to attach an axis to a
    // series that the chart does not hold yet.
    auto valueAxis = [&](QAbstractSeries* series) {
        auto* y = new QValueAxis;
        y->setTitleText(values_->currentText());
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
    };
    switch (kinds_->checkedId()) {
    case 1: {
        auto* pie = new QPieSeries;
        // A pie has no axis to carry names, so each slice's label holds both name and value, such
        // as "A 7.5".
        for (int i = 0; i < values.size(); ++i) pie->append(labels[i] + QLatin1Char(' ') + QString::number(values[i]), values[i]);
        pie->setLabelsVisible(true);
        chart->addSeries(pie);
        return true;
    }
    case 2:
    case 3: {
        auto* line = new QLineSeries;
        for (int i = 0; i < values.size(); ++i) line->append(i, values[i]);
        // For an area the line becomes its upper edge and only the area is added to the chart. The
        // axes must therefore be attached to the drawn series, not to the line.
        QAbstractSeries* drawn = line;
        if (kinds_->checkedId() == 2)
            drawn = new QAreaSeries(line);
        else
            line->setPointLabelsVisible(true);
        chart->addSeries(drawn);
        // The rows' labels along the bottom, one at each point.
        auto* x = new QCategoryAxis;
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        for (int i = 0; i < labels.size(); ++i) x->append(labels[i], i);
        // Half a step is left free at both ends: three rows give -0.5 to 2.5. With no rows the
        // upper end would be -0.5 as well, so it is held at 0.5 to keep the range from being
        // empty.
        x->setRange(-0.5, std::max(0.5, labels.size() - 0.5));
        x->setTitleText(labels_->currentText());
        chart->addAxis(x, Qt::AlignBottom);
        drawn->attachAxis(x);
        valueAxis(drawn);
        return true;
    }
    default: {
        auto* set = new QBarSet(values_->currentText());
        for (double v : values) set->append(v);
        auto* bars = new QBarSeries;
        bars->append(set);
        bars->setLabelsVisible(true);
        chart->addSeries(bars);
        auto* x = new QBarCategoryAxis;
        x->append(labels);
        x->setTitleText(labels_->currentText());
        chart->addAxis(x, Qt::AlignBottom);
        bars->attachAxis(x);
        valueAxis(bars);
        return true;
    }
    }
}

// Asks the series on the chart, not the model, so it gives 0 before the first draw and does not
// follow later model changes. An area has no count of its own and answers through its upper line.
int ChartAnalysisDialog::pointCount() const {
    const QList<QAbstractSeries*> series = chartView_->chart()->series();
    if (series.isEmpty()) return 0;
    if (auto* bars = qobject_cast<QBarSeries*>(series.first())) return bars->barSets().isEmpty() ? 0 : int(bars->barSets().first()->count());
    if (auto* pie = qobject_cast<QPieSeries*>(series.first())) return int(pie->count());
    if (auto* line = qobject_cast<QLineSeries*>(series.first())) return int(line->count());
    if (auto* area = qobject_cast<QAreaSeries*>(series.first())) return int(area->upperSeries()->count());
    return 0;
}

QStringList ChartAnalysisDialog::axisLabels() const {
    QStringList out;
    for (QAbstractAxis* axis : chartView_->chart()->axes(Qt::Horizontal)) {
        QStringList names;
        // Bars use one axis class and area or line the other. Neither class derives from the
        // other, so at most one of these two casts succeeds.
        if (auto* bars = qobject_cast<QBarCategoryAxis*>(axis)) names = bars->categories();
        if (auto* points = qobject_cast<QCategoryAxis*>(axis)) names = points->categoriesLabels();
        for (QString name : names) out << name.remove(QChar(0x200B));
    }
    return out;
}

// Empty when there is no axis in that direction, as with a pie or before the first draw. Otherwise
// the first is enough, since drawChart adds one per direction.
QString ChartAnalysisDialog::axisTitle(Qt::Orientation orientation) const {
    const QList<QAbstractAxis*> axes = chartView_->chart()->axes(orientation);
    return axes.isEmpty() ? QString() : axes.first()->titleText();
}

void ChartAnalysisDialog::exportBitmap() {
    const QString name = Prompt::saveFileName(this, QStringLiteral("导出"), QStringLiteral("文件1"), QStringLiteral("位图(BMP) (*.BMP)"));
    if (name.isEmpty()) return;
    const QString path = name + QStringLiteral(".BMP");
    QPixmap picture(chartView_->size());
    // A new pixmap starts with undefined content, so it is filled before the view is painted on
    // it.
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is saved; a pixmap should not be
        // read while it is still being painted on.
        QPainter painter(&picture);
        chartView_->render(&painter);
    }
    if (!picture.save(path, "BMP")) Prompt::error(this, QStringLiteral("无法写入文件：") + path);
}

void ChartAnalysisDialog::printChart() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("表格打印预览"));
    // The preview asks for the page whenever it needs it, possibly several times, so each request
    // paints afresh. The view is scaled into the printable area at the target's own resolution,
    // keeping its proportions.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
        QPainter painter(target);
        chartView_->render(&painter, target->pageLayout().paintRectPixels(target->resolution()));
    });
    Prompt::exec(&preview);
}

void OpenChartAnalysis(QTableView* grid, QWidget* owner, const QString& title) {
    ChartAnalysisDialog dialog(grid, title, owner);
    Prompt::exec(&dialog);
}

}  // namespace kelvor
