/*
 * Lets the user set the interview order of one subject, either by typing lots drawn on paper or by
 * having the program draw. Choosing a subject reloads the candidates and fills the table; that,
 * like switching the way, goes through wayChosen(), which clears lots and any draw. Table rows and
 * candidates_ keep the same order, so lots are matched to candidates by row. filling_ marks
 * changes made by the code itself, so that they are not taken for typing. Saving builds the record
 * from the typed lots or takes the drawn one, asks for consent where needed, stores it and opens
 * the preview.
 */
#include "lots/OrderDrawDialog.h"

#include "lots/DrawProcedure.h"
#include "lots/DrawForms.h"
#include "lots/DrawSeedPanel.h"
#include "roster/Roster.h"
#include "scoring/Publication.h"
#include "store/Database.h"
#include "ui/AccessibleNames.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"
#include "ui/WorkbenchTab.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvor {

namespace {

// The order must match the heading labels and the cells built in subjectChosen(); ColumnCount
// stays last to give the number of columns.
enum Column { AdmissionColumn, NameColumn, NumberColumn, LotColumn, ColumnCount };

}  // namespace

OrderDrawDialog::OrderDrawDialog(WorkbenchContext& context, const QString& subject, QWidget* parent)
    : QDialog(parent), context_(context) {
    setObjectName(QStringLiteral("orderDrawDialog"));
    setWindowTitle(QStringLiteral("抽签定序"));
    subjectChooser_ = new QComboBox(this);
    subjectChooser_->setObjectName(QStringLiteral("drawSubject"));
    subjectChooser_->addItems(loadSubjects(context_.db, context_.currentCode));
    // findText() returns -1 for a subject not in the list; the first one is then chosen.
    subjectChooser_->setCurrentIndex(std::max(0, subjectChooser_->findText(subject)));
    typedWay_ = new QRadioButton(QStringLiteral("考生在现场抽签，录入抽到的号"), this);
    typedWay_->setObjectName(QStringLiteral("typedWay"));
    drawnWay_ = new QRadioButton(QStringLiteral("由Kelvor抽签（可重算）"), this);
    drawnWay_->setObjectName(QStringLiteral("drawnWay"));
    typedWay_->setChecked(true);
    scanBox_ = new QLineEdit(this);
    scanBox_->setObjectName(QStringLiteral("scanAdmission"));
    scanBox_->setPlaceholderText(QStringLiteral("扫描或输入准考证号后按回车"));

    table_ = new QTableWidget(0, ColumnCount, this);
    table_->setObjectName(QStringLiteral("lotTable"));
    table_->setAccessibleName(QStringLiteral("考生和抽签号"));
    table_->setHorizontalHeaderLabels({QStringLiteral("准考证号"), QStringLiteral("姓名"), QStringLiteral("现序号"),
                                       QStringLiteral("抽签号")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    problems_ = new QLabel(this);
    problems_->setObjectName(QStringLiteral("lotProblems"));
    problems_->setStyleSheet(QStringLiteral("color: #b00020"));
    problems_->setWordWrap(true);

    drawPanel_ = new DrawSeedPanel(this);
    supervisor_ = new QLineEdit(this);
    supervisor_->setObjectName(QStringLiteral("drawSupervisor"));
    supervisor_->setMaxLength(20);
    supervisor_->setText(publicationSignerName(context_.db, kSupervisor));
    auto* buttons = new QDialogButtonBox(this);
    saveButton_ = buttons->addButton(QStringLiteral("保存并打印抽签记录"), QDialogButtonBox::ActionRole);
    saveButton_->setObjectName(QStringLiteral("saveDrawButton"));
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("closeDrawButton"));

    auto* top = new QGridLayout;
    top->addWidget(captionFor(subjectChooser_, QStringLiteral("考试科目（职位）：")), 0, 0);
    top->addWidget(subjectChooser_, 0, 1);
    auto* ways = new QHBoxLayout;
    ways->addWidget(typedWay_);
    ways->addWidget(drawnWay_);
    top->addLayout(ways, 1, 0, 1, 2);
    top->addWidget(captionFor(scanBox_, QStringLiteral("准考证号：")), 2, 0);
    top->addWidget(scanBox_, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(drawPanel_);
    layout->addWidget(table_, 1);
    layout->addWidget(problems_);
    auto* foot = new QHBoxLayout;
    foot->addWidget(captionFor(supervisor_, QStringLiteral("监督人：")));
    foot->addWidget(supervisor_);
    foot->addWidget(buttons, 1);
    layout->addLayout(foot);
    resize(760, 640);

    connect(subjectChooser_, &QComboBox::currentIndexChanged, this, &OrderDrawDialog::subjectChosen);
    // One connection serves both ways: radio buttons with the same parent exclude each other, so
    // typedWay_ toggles whichever of the two is clicked.
    connect(typedWay_, &QRadioButton::toggled, this, &OrderDrawDialog::wayChosen);
    connect(scanBox_, &QLineEdit::returnPressed, this, &OrderDrawDialog::admissionScanned);
    // Also emitted when the code changes cells, which is why filling_ exists.
    connect(table_, &QTableWidget::itemChanged, this, &OrderDrawDialog::lotTyped);
    connect(drawPanel_, &DrawSeedPanel::drawRequested, this, &OrderDrawDialog::draw);
    connect(drawPanel_, &DrawSeedPanel::said, problems_, &QLabel::setText);
    connect(saveButton_, &QPushButton::clicked, this, &OrderDrawDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The choices above were made before the signals were connected, so the first load is started
    // by hand. It also sets the visibility of the panel through wayChosen().
    subjectChosen();
    nameReachableControls(this);
}

bool OrderDrawDialog::typing() const { return typedWay_->isChecked(); }

// Reads the candidates anew and rebuilds every row. wayChosen() must come last: it uses the lot
// cell of each row without a null check and sizes the empty lots by candidates_.
void OrderDrawDialog::subjectChosen() {
    candidates_ = lotCandidates(context_.db, context_.currentCode, subjectChooser_->currentText());
    filling_ = true;
    table_->setRowCount(int(candidates_.size()));
    for (int r = 0; r < candidates_.size(); ++r) {
        const LotCandidate& c = candidates_[r];
        const QStringList cells{c.admission, c.name, QString::number(c.number), QString()};
        for (int col = 0; col < ColumnCount; ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            // Only the lot column may be edited; wayChosen() locks that one as well when the
            // program draws.
            if (col != LotColumn) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            item->setTextAlignment(Qt::AlignCenter);
            table_->setItem(r, col, item);
        }
    }
    filling_ = false;
    wayChosen();
}

// Brings the controls in line with the chosen way and starts it from nothing. It also runs after a
// change of subject, so drawn_ never belongs to a subject chosen earlier.
void OrderDrawDialog::wayChosen() {
    const bool typed = typing();
    drawPanel_->setVisible(!typed);
    scanBox_->setEnabled(typed);
    for (int r = 0; r < table_->rowCount(); ++r) {
        QTableWidgetItem* item = table_->item(r, LotColumn);
        item->setFlags(typed ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
    }
    // Either way starts from no lots: typed ones are not mixed with a draw.
    drawn_.reset();
    drawPanel_->reset();
    showLots(QVector<int>(candidates_.size(), 0));
    // showLots() suppresses lotTyped() while it clears the cells, so the list of missing numbers
    // has to be asked for here.
    if (typed)
        lotTyped();
    else
        problems_->setText(QStringLiteral("先生成承诺值并公布（读出或张贴），再开始抽签。"));
}

// Finds the candidate by exact admission number and opens the lot cell for editing, so that the
// lot can be typed straight after the scan. The box is cleared for the next scan only on a match;
// otherwise the text stays to be corrected.
void OrderDrawDialog::admissionScanned() {
    const QString admission = scanBox_->text().trimmed();
    for (int r = 0; r < candidates_.size(); ++r) {
        // Without the check for an empty scan, pressing Enter in an empty box would match the
        // first candidate who has no admission number.
        if (candidates_[r].admission != admission || admission.isEmpty()) continue;
        table_->setCurrentCell(r, LotColumn);
        table_->editItem(table_->item(r, LotColumn));
        scanBox_->clear();
        return;
    }
    problems_->setText(QStringLiteral("本科目没有准考证号为“%1”的考生。").arg(admission.left(30)));
}

// Gives one lot for each row: "12" becomes 12, a blank cell 0 for not yet typed, and text such as
// "1a" becomes -1. typedLotProblems() reports -1 as out of range, so unreadable text cannot pass
// for a missing lot.
QVector<int> OrderDrawDialog::typedLots() const {
    QVector<int> lots;
    for (int r = 0; r < table_->rowCount(); ++r) {
        const QString text = table_->item(r, LotColumn)->text().trimmed();
        bool ok = false;
        const int lot = text.toInt(&ok);
        lots << (text.isEmpty() ? 0 : ok ? lot : -1);
    }
    return lots;
}

void OrderDrawDialog::lotTyped() {
    // While subjectChosen() fills the table, later rows may not have their items yet, and
    // typedLots() would dereference a null pointer.
    if (filling_ || !typing()) return;
    problems_->setText(typedLotProblems(candidates_, typedLots()).join(QLatin1Char('\n')));
}

// Writes lots by row; zero, or a row past the end of the list, is shown as blank. The flag keeps
// each setText() from running the check for typed lots.
void OrderDrawDialog::showLots(const QVector<int>& lots) {
    filling_ = true;
    for (int r = 0; r < table_->rowCount(); ++r)
        table_->item(r, LotColumn)->setText(lots.value(r) > 0 ? QString::number(lots[r]) : QString());
    filling_ = false;
}

void OrderDrawDialog::setNextSeed(const QByteArray& seed) { drawPanel_->setNextSeed(seed); }

// Makes the record at once but stores nothing; the order reaches the roster only through save().
void OrderDrawDialog::draw() {
    if (candidates_.isEmpty()) return;
    drawn_ = orderRecordDrawn(context_.currentInterview().name, subjectChooser_->currentText(), candidates_,
                              drawPanel_->seed(), drawPanel_->digits().value_or(QString()));
    // Results run by place while the table runs by starting order, so the places are looked up by
    // entry. With candidates A, B, C and the result B, C, A the column shows 3, 1, 2. Candidates
    // with the same entry would show the same number; storeOrder() refuses such a list.
    QHash<QString, int> place;
    for (const DrawResultLine& line : drawn_->results) place.insert(line.entry, line.place.toInt());
    QVector<int> lots;
    for (const LotCandidate& c : candidates_) lots << place.value(c.entry());
    showLots(lots);
    drawPanel_->showDrawn();
    problems_->setText(QString());
}

// Each early return leaves the dialog open with its lots or draw in place. Only a stored order
// closes it.
void OrderDrawDialog::save() {
    const QString subject = subjectChooser_->currentText();
    if (candidates_.isEmpty()) {
        Prompt::warning(this, QStringLiteral("科目“%1”没有考生。").arg(subject));
        return;
    }
    std::optional<DrawRecord> record;
    if (typing()) {
        // The label merely informs while lots are typed; this check is what stops an incomplete or
        // repeated set from being saved.
        const QStringList problems = typedLotProblems(candidates_, typedLots());
        if (!problems.isEmpty()) {
            Prompt::warning(this, QStringLiteral("抽签号还不完整，不能保存：\n") + problems.join(QLatin1Char('\n')));
            return;
        }
        record = orderRecordTyped(context_.currentInterview().name, subject, candidates_, typedLots());
    } else if (drawn_) {
        // wayChosen() clears drawn_ on each change of subject or way, so this record belongs to
        // the subject and candidates now shown.
        record = drawn_;
    } else {
        Prompt::warning(this, QStringLiteral("还没有抽签。"));
        return;
    }
    if (!supervisorNamed(this, supervisor_)) return;
    try {
        std::optional<PublishedChangeConsent> consent;
        // The user is asked before the store, which looks for the need again in its own
        // transaction and refuses if one has arisen without consent.
        if (!askChangeConsent(this, context_, QStringLiteral("改动面试顺序"),
                              orderChangeNeedsConsent(context_.db, context_.currentCode, subject), &consent))
            return;
        stored_ = storeOrder(context_.db, context_.currentCode, *record, supervisor_->text().trimmed(),
                             changeMadeHere(context_, kOrderDrawOperation), context_.sheetSigningSeed,
                             consent ? &*consent : nullptr);
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("保存抽签结果时错误："), e);
        return;
    }
    // The preview needs the returned record, since the time, supervisor, journal head and
    // signature were added to the store's own copy.
    previewDrawRecord(this, context_, *stored_);
    accept();
}

}  // namespace kelvor
