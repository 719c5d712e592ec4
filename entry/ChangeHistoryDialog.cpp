/*
 * Shows the journalled changes of one candidate with the final mark before and after each, and
 * offers to undo the last change or to check the journal. load() merges the candidate's own rows
 * with the balancings that touched its result; it runs at construction and again after an undo.
 * The check compares the journal with anchors: heads that were typed or read from an archive, both
 * held in the one line edit, and the head last seen on this PC if there is one. Each database step
 * catches DbError and shows it as a prompt, so the dialog stays open.
 */
#include "entry/ChangeHistoryDialog.h"

#include "scoring/BalancingJournal.h"
#include "scoring/JournalSnapshot.h"

#include "store/Clock.h"
#include "store/Database.h"
#include "scoring/Journal.h"
#include "scoring/JournalCheck.h"
#include "scoring/Marks.h"
#include "ui/Prompt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvor {

// Takes the mark from the first results row of a journal snapshot. A snapshot without such rows,
// as when no result existed yet, gives an empty text, so the grid shows a blank cell and not a
// mark of 0.
QString finalMarkOf(const QJsonObject& snapshot) {
    const QJsonArray results = snapshot.value(QStringLiteral("考生得分")).toArray();
    if (results.isEmpty()) return QString();
    return markText(results.first().toObject().value(QStringLiteral("最后得分")).toVariant());
}

ChangeHistoryDialog::ChangeHistoryDialog(Database& db, const Clock& clock, QString interviewCode,
                                         QString recordNumber, QString candidateTitle, QWidget* parent)
    : QDialog(parent), db_(db), clock_(clock), code_(std::move(interviewCode)), record_(std::move(recordNumber)) {
    setObjectName(QStringLiteral("TFormHistory"));
    setWindowTitle(QStringLiteral("修改记录"));
    resize(720, 360);
    auto* page = new QVBoxLayout(this);
    page->addWidget(new QLabel(candidateTitle, this));
    grid_ = new QTableWidget(0, 5, this);
    grid_->setObjectName(QStringLiteral("GridHistory"));
    // load() fills the cells by position, so the order of these headings must match the text lists
    // it builds.
    grid_->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("来源"), QStringLiteral("操作"),
                                      QStringLiteral("修改前面试得分"), QStringLiteral("修改后面试得分")});
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->hide();
    page->addWidget(grid_, 1);
    auto* buttons = new QHBoxLayout;
    auto* undo = new QPushButton(QStringLiteral("撤消最后一次修改"), this);
    undo->setObjectName(QStringLiteral("BitBtnUndo"));
    auto* verify = new QPushButton(QStringLiteral("核对修改记录"), this);
    verify->setObjectName(QStringLiteral("BitBtnVerify"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("BitBtnClose"));
    anchor_ = new QLineEdit(this);
    anchor_->setObjectName(QStringLiteral("EditJournalHead"));
    anchor_->setPlaceholderText(QStringLiteral("评分表或数据包上的记录头（可不填）"));
    anchor_->setMinimumWidth(300);
    anchor_->setToolTip(QStringLiteral("填入评分表、数据包或备份上印的记录头（如 128-3fa0c2d19b7e4a55），"
                                       "可填多个，用空格分开：核对时会查出修改记录是否在那之后被截短或改写。"));
    buttons->addWidget(undo);
    buttons->addWidget(anchor_, 1);
    readArchive_ = new QPushButton(QStringLiteral("读取数据包的记录头…"), this);
    readArchive_->setObjectName(QStringLiteral("BitBtnArchiveHead"));
    // The button stays hidden until setArchiveHeadReader() supplies a function that can read
    // archives.
    readArchive_->hide();
    connect(readArchive_, &QPushButton::clicked, this, &ChangeHistoryDialog::ReadArchiveHead);
    buttons->addWidget(readArchive_);
    buttons->addWidget(verify);
    buttons->addStretch(1);
    buttons->addWidget(close);
    page->addLayout(buttons);
    connect(undo, &QPushButton::clicked, this, &ChangeHistoryDialog::UndoLastChange);
    connect(verify, &QPushButton::clicked, this, &ChangeHistoryDialog::VerifyJournal);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // This comes last because load() fills the grid created above.
    load();
}

int ChangeHistoryDialog::rows() const { return grid_->rowCount(); }

void ChangeHistoryDialog::load() {
    // The candidate's own rows, and the balancings of its subject that moved its result.
    QVector<QPair<qint64, QStringList>> lines;
    // The lines are collected outside the try block, so after an error the grid still shows those
    // read before it.
    try {
        // The sequence number is kept beside the texts because two sources are merged and sorted
        // by it; it is not shown itself.
        for (const JournalRow& r : candidateHistory(db_, code_, record_))
            lines.push_back({r.sequence,
                             {r.change.time, r.change.source, r.change.operation, finalMarkOf(journalledBefore(r)),
                              finalMarkOf(journalledAfter(r))}});
        for (const JournalRow& r : balancingRowsAfter(db_, code_, 0)) {
            const QHash<QString, BalancedResults> before = balancedResultsIn(r.before), after = balancedResultsIn(r.after);
            // A balancing that holds no result for this candidate is left out of its history.
            if (!after.contains(record_)) continue;
            // Both hashes are const, so [] inserts nothing: a candidate missing from the state
            // before gets a default BalancedResults. The text in brackets after the operation
            // tells how the balancing reached this candidate's result.
            lines.push_back({r.sequence,
                             {r.change.time, r.change.source, r.change.operation + QStringLiteral("（") + after[record_].how +
                                                                  QStringLiteral("）"),
                              markText(before[record_].final), markText(after[record_].final)}});
        }
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    // Newest first, as the scorer looks for the last change.
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // On a reload this cuts rows that are no longer needed. The table owns its items, and
    // setItem() deletes the one it replaces, so nothing has to be cleared first.
    grid_->setRowCount(int(lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        for (int c = 0; c < lines[i].second.size(); ++c) grid_->setItem(i, c, new QTableWidgetItem(lines[i].second[c]));
    grid_->resizeColumnsToContents();
}

void ChangeHistoryDialog::UndoLastChange() {
    // The candidate's own last change is undone (a balancing after it follows the undo anew).
    std::optional<JournalRow> last;
    // This row only decides whether there is anything to undo and supplies the time for the
    // question; undoLastChange() is given the candidate, not the row.
    try {
        last = lastChangeOf(db_, code_, record_);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        return;
    }
    if (!last) {
        Prompt::information(this, QStringLiteral("该考生没有可以撤消的修改。"));
        return;
    }
    if (!Prompt::question(this, QStringLiteral("把该考生的分数和成绩恢复到最后一次修改之前（%1）吗？").arg(last->change.time)))
        return;
    try {
        // The time, source and operation given here describe the undo itself, not the change it
        // takes back.
        undoLastChange(db_, code_, record_,
                       {clock_.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QStringLiteral("本机"),
                        QStringLiteral("撤消")});
    } catch (const DbError& e) {
        Prompt::error(this, QStringLiteral("撤消时错误：") + e.message());
        return;
    }
    // Reached only when the undo went through; refusal and failure return earlier and leave both
    // the flag and the grid as they were.
    undone_ = true;
    load();
}

// Passing an empty function hides the button again.
void ChangeHistoryDialog::setArchiveHeadReader(std::function<std::optional<JournalHead>(const QString&)> reader) {
    readArchiveHead_ = std::move(reader);
    readArchive_->setVisible(bool(readArchiveHead_));
}

void ChangeHistoryDialog::ReadArchiveHead() {
    // Calling an empty std::function would throw std::bad_function_call, which the DbError handler
    // below does not catch.
    if (!readArchiveHead_) return;
    const QString archive = Prompt::openFileName(this, QStringLiteral("选择数据包或备份文件"), QString(),
                                                 QStringLiteral("数据包或备份 (*.zip)"));
    // An empty name means that the file choice was cancelled.
    if (archive.isEmpty()) return;
    try {
        const std::optional<JournalHead> head = readArchiveHead_(archive);
        if (!head) {
            Prompt::warning(this, QStringLiteral("这个数据包没有记录头（它是在记录头出现之前生成的）。"));
            return;
        }
        const QString text = anchor_->text().trimmed();
        // The new head is added after a space and does not replace the text, so heads from several
        // archives can be gathered; VerifyJournal() splits them at that space.
        anchor_->setText(text.isEmpty() ? head->text() : text + QStringLiteral(" ") + head->text());
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
}

// Turns the typed text into anchors, adds the head last seen on this PC and hands them all to
// checkJournal(). One entry that cannot be parsed stops the check before the journal is looked at,
// so a typing error is not silently left out of the comparison.
void ChangeHistoryDialog::VerifyJournal() {
    QVector<JournalAnchor> anchors;
    // A run of blanks, commas or semicolons, also full-width ones, counts as one separator: "A,
    // B；C" gives three entries. An empty field gives none, and the check then runs without typed
    // anchors.
    const QStringList typed =
        anchor_->text().split(QRegularExpression(QStringLiteral("[\\s,，;；]+")), Qt::SkipEmptyParts);
    for (const QString& text : typed) {
        const std::optional<JournalHead> head = parseJournalHead(text);
        if (!head) {
            Prompt::warning(this, QStringLiteral("“%1”不是记录头。记录头是评分表上印的“序号-16位校验码”，"
                                                 "例如 128-3fa0c2d19b7e4a55。")
                                      .arg(text));
            // The text is kept and gets the focus, so the entry named in the warning can be
            // corrected in place.
            anchor_->setFocus();
            return;
        }
        anchors.push_back({*head, QStringLiteral("所填")});
    }
    // Each anchor carries a label for its origin, which keeps this one apart from the typed heads.
    if (lastSeen_) anchors.push_back({*lastSeen_, QStringLiteral("本机上次见到的修改记录")});
    try {
        const JournalCheckResult result = checkJournal(db_, anchors);
        // The report is shown in both cases; the result only decides between a plain message and a
        // warning.
        if (result.clean())
            Prompt::information(this, result.report());
        else
            Prompt::warning(this, result.report());
    } catch (const DbError& e) {
        Prompt::error(this, QStringLiteral("核对时错误：") + e.message());
    }
}

}  // namespace kelvor
