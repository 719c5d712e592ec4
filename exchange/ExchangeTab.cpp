/*
 * Lets the person export one subject's candidates to an archive, import such an archive, and take
 * an import back from a backup. Both directions work through one staging table in the database,
 * 导入导出: choosing a subject or an archive fills it, the list on the page shows it, and rows deleted
 * there are left out of the export or import that follows. Because the table is shared, choosing
 * in one chooser sets the other back to its first entry. The members handle prompts, progress and
 * errors, while the functions of the same names in namespace kelvor do the database and file work.
 * An import runs in a fixed order: load the archive, read what it announces, back up, ask, then
 * write.
 */
#include "exchange/ExchangeTab.h"

#include "exchange/BackupStep.h"
#include "exchange/ServerDump.h"
#include "store/Database.h"
#include "exchange/InterviewExchange.h"
#include "roster/Roster.h"
#include "ui/WorkbenchContext.h"
#include "ui/FormLayout.h"
#include "ui/ProgressWindow.h"
#include "ui/Prompt.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvor {

namespace {

// Stands at index 0 of both choosers, so the handlers take an index of 0 or less as nothing
// chosen.
const QString kChoose = QStringLiteral("请选择");
const QString kArchiveFilter = QStringLiteral("压缩文件(*.zip)");

QPushButton* button(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

ExchangeTab::ExchangeTab(WorkbenchContext& context, QWidget* parent) : WorkbenchTab(context, parent) {
    setObjectName(QStringLiteral("exchangeTab"));
    auto* page = new QVBoxLayout(this);
    auto* controls = new QGridLayout;
    exportInterviewChooser_ = new QComboBox(this);
    exportInterviewChooser_->setObjectName(QStringLiteral("exportInterviewChooser"));
    exportInterviewChooser_->setMinimumContentsLength(10);
    importArchiveChooser_ = new QComboBox(this);
    importArchiveChooser_->setObjectName(QStringLiteral("importArchiveChooser"));
    // The position of an entry is its meaning: ImportInterviewData casts the chooser's index to
    // ImportKind. Reordering these entries or putting one between them changes which kind of
    // import runs.
    importArchiveChooser_->addItems({kChoose, QStringLiteral("先清空数据后导入"), QStringLiteral("替换或追加式导入")});
    auto* exportButton = button(this, QStringLiteral("exportButton"), QStringLiteral("导出数据"));
    auto* importButton = button(this, QStringLiteral("importButton"), QStringLiteral("导入数据"));
    auto* restoreButton = button(this, QStringLiteral("restoreBackupButton"), QStringLiteral("撤消导入"));
    // On a database server: its own backup with PostgreSQL's pg_dump.
    auto* serverBackup = button(this, QStringLiteral("ServerBackup"), QStringLiteral("备份服务器数据库"));
    serverBackup->setVisible(context_.server.isSet());
    controls->addWidget(captionFor(exportInterviewChooser_, QStringLiteral("导出的考试科目：")), 0, 0);
    controls->addWidget(exportInterviewChooser_, 0, 1);
    controls->addWidget(exportButton, 0, 2);
    controls->addWidget(captionFor(importArchiveChooser_, QStringLiteral("导入的方式：")), 1, 0);
    controls->addWidget(importArchiveChooser_, 1, 1);
    controls->addWidget(importButton, 1, 2);
    controls->addWidget(restoreButton, 1, 3);
    controls->addWidget(serverBackup, 0, 3);
    controls->setColumnStretch(4, 1);
    page->addLayout(controls);

    importBox_ = new QGroupBox(this);
    importBox_->setObjectName(QStringLiteral("importBox"));
    auto* list = new QVBoxLayout(importBox_);
    auto* navigator = new QHBoxLayout;
    // The click handler below knows a button only by its index in this list, so the order first,
    // previous, next, last must stay in step with the conditions there.
    const QList<QPair<QString, QString>> moves = {{QStringLiteral("首记录"), QStringLiteral("|<")},
                                                  {QStringLiteral("上一记录"), QStringLiteral("<")},
                                                  {QStringLiteral("下一记录"), QStringLiteral(">")},
                                                  {QStringLiteral("末记录"), QStringLiteral(">|")}};
    importList_ = new QTableWidget(0, 4, importBox_);
    importList_->setObjectName(QStringLiteral("importList"));
    importList_->setAccessibleName(QStringLiteral("待导入的考生"));
    importList_->setHorizontalHeaderLabels(
        {QStringLiteral("面试名称"), QStringLiteral("考试科目"), QStringLiteral("序号"), QStringLiteral("姓名")});
    importList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    importList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    importList_->setSelectionMode(QAbstractItemView::SingleSelection);
    importList_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int i = 0; i < moves.size(); ++i) {
        auto* move = new QPushButton(moves[i].second, importBox_);
        move->setToolTip(moves[i].first);
        move->setAccessibleName(moves[i].first);
        move->setMaximumWidth(48);
        navigator->addWidget(move);
        connect(move, &QPushButton::clicked, this, [this, i] {
            const int rows = importList_->rowCount();
            if (rows == 0) return;
            // With no current row currentRow() is -1 and counts as row 0. Targets are held inside
            // the list: in a list of 5 rows, "next" on row 4 gives min(4, 5) = 4 and stays, and
            // "previous" on row 0 gives max(0, -1) = 0.
            const int current = std::max(0, importList_->currentRow());
            const int target = i == 0 ? 0 : i == 1 ? std::max(0, current - 1) : i == 2 ? std::min(rows - 1, current + 1) : rows - 1;
            importList_->setCurrentCell(target, 0);
        });
    }
    auto* remove = button(importBox_, QStringLiteral("deleteImportRowButton"), QStringLiteral("删除记录"));
    remove->setToolTip(QStringLiteral("删除记录"));
    navigator->addWidget(remove);
    navigator->addStretch(1);
    list->addLayout(navigator);
    list->addWidget(importList_);
    page->addWidget(importBox_, 1);

    // Connected after the import chooser got its entries, so filling it starts no handler. The
    // signal comes only when the index changes; picking the entry already shown does nothing,
    // which is why a failed or abandoned load has to set the chooser back to 0.
    connect(exportInterviewChooser_, &QComboBox::currentIndexChanged, this, &ExchangeTab::FillExportList);
    connect(importArchiveChooser_, &QComboBox::currentIndexChanged, this, &ExchangeTab::LoadImportArchive);
    connect(exportButton, &QPushButton::clicked, this, &ExchangeTab::ExportInterviewData);
    connect(importButton, &QPushButton::clicked, this, &ExchangeTab::ImportInterviewData);
    connect(restoreButton, &QPushButton::clicked, this, &ExchangeTab::RestoreBackup);
    connect(serverBackup, &QPushButton::clicked, this, &ExchangeTab::BackUpServer);
    connect(remove, &QPushButton::clicked, this, &ExchangeTab::deleteStagingRow);
}

QString ExchangeTab::workFolder(const QString& name) const { return QDir(context_.temporaryFolder).filePath(name); }

// Subjects are read afresh on each entry, since the current interview may have changed meanwhile.
// If that read fails, the chooser is left with 请选择 alone and nothing can be exported.
void ExchangeTab::enterTab() {
    {
        // Clearing and refilling moves the current index; the signals are held back so that these
        // moves are not taken for a choice by the person.
        const QSignalBlocker block(exportInterviewChooser_);
        exportInterviewChooser_->clear();
        exportInterviewChooser_->addItem(kChoose);
        try {
            exportInterviewChooser_->addItems(loadSubjects(context_.db, context_.currentCode));
        } catch (const DbError& e) {
            Prompt::error(this, e.message());
        }
    }
    const QSignalBlocker block(importArchiveChooser_);
    importArchiveChooser_->setCurrentIndex(0);
    closeStagingList();
}

// Empties only what is on the screen. The rows of the staging table 导入导出 stay in the database
// until the next fill or load replaces them.
void ExchangeTab::closeStagingList() {
    importList_->setRowCount(0);
    stagingIds_.clear();
    importBox_->setTitle(QString());
}

// Builds the list anew from the staging table. Table row r and stagingIds_[r] must describe the
// same record, because deleteStagingRow finds the database row through that position; anything
// that sorts or filters the widget alone would break this.
void ExchangeTab::showStagingList(const QString& caption) {
    importBox_->setTitle(caption);
    QVector<StagingRow> rows;
    try {
        rows = loadStagingList(context_.db);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    // After a failed read `rows` is still empty, so the list and its ids are emptied together
    // instead of keeping records from an earlier load.
    importList_->setRowCount(int(rows.size()));
    stagingIds_.clear();
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList cells{rows[r].interviewName, rows[r].subject, QString::number(rows[r].number), rows[r].name};
        for (int c = 0; c < 4; ++c) importList_->setItem(r, c, new QTableWidgetItem(cells[c]));
        stagingIds_ << rows[r].id;
    }
    if (!rows.isEmpty()) importList_->setCurrentCell(0, 0);
}

void ExchangeTab::deleteStagingRow() {
    const int row = importList_->currentRow();
    // Covers an empty list and one without a current row, where currentRow() is -1.
    if (row < 0 || row >= stagingIds_.size()) return;
    try {
        // Qualified because the member of the same name hides the free function. The delete takes
        // the candidate out of the staging table only; the roster is not touched.
        kelvor::deleteStagingRow(context_.db, stagingIds_[row]);
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("删除时错误："), e);
        return;
    }
    showStagingList(importBox_->title());
    // Keeps the selection at the same place, so several records can be deleted in a row. Deleting
    // row 4 of 5 leaves 4 rows and selects min(4, 3) = 3; deleting the last remaining row gives
    // -1, which selects nothing.
    importList_->setCurrentCell(std::min(row, importList_->rowCount() - 1), 0);
}

void ExchangeTab::FillExportList(int index) {
    if (index <= 0) return;
    {
        // The staging table is about to hold export rows. With the import chooser back at 0,
        // ImportInterviewData refuses to start and cannot take them for an archive's candidates.
        const QSignalBlocker block(importArchiveChooser_);
        importArchiveChooser_->setCurrentIndex(0);
    }
    try {
        kelvor::FillExportList(context_.db, context_.currentCode, exportInterviewChooser_->currentText());
    } catch (const DbError& e) {
        showDbError(this, QString(), e);
        return;
    }
    showStagingList(QStringLiteral("欲导出的考生数据"));
}

// What is exported is the staging table as it stands, less the rows deleted in the list; the
// chooser supplies just the subject. The questions come first, so a "no" at any of them leaves the
// database as it was.
void ExchangeTab::ExportInterviewData() {
    if (exportInterviewChooser_->currentIndex() <= 0) {
        Prompt::warning(this, QStringLiteral("你还没有选择要导出的考试科目！"));
        return;
    }
    if (!Prompt::question(this, QStringLiteral("是否已经录入完评委和考生资料，如果面试名称、评委个数不匹配将禁止导入，是则继续？")))
        return;
    const QString archive = Prompt::saveFileName(this, QStringLiteral("导出数据"), QString(), kArchiveFilter);
    if (archive.isEmpty()) return;
    if (QFileInfo::exists(archive)) {
        if (!Prompt::question(this, QStringLiteral("文件已经存在，是否覆盖原文件继续？"))) return;
        QFile::remove(archive);
    }
    try {
        ProgressWindow progress(this, QStringLiteral("正在导出数据……"), true);
        // The name that comes back is the one to show, since .zip may have been added to the name
        // the person typed.
        const QString written =
            kelvor::ExportInterviewData(context_.db, context_.currentCode, exportInterviewChooser_->currentText(), archive,
                                        workFolder(QStringLiteral("Kelvor导出")), context_.temporaryFolder,
                                        context_.archivePassword, context_.room);
        progress.finish();
        Prompt::information(this, QStringLiteral("成功导出至文件") + QDir::toNativeSeparators(written));
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("导出时错误："), e);
    }
}

// Runs as soon as an import mode is chosen, not at the import button: it asks for the archive,
// unpacks it into the work folder Kelvor导入 and shows its candidates. Changing from one mode to the
// other asks for the archive again.
void ExchangeTab::LoadImportArchive(int index) {
    if (index <= 0) return;
    {
        const QSignalBlocker block(exportInterviewChooser_);
        exportInterviewChooser_->setCurrentIndex(0);
    }
    const QString archive = Prompt::openFileName(this, QStringLiteral("导入数据"), QString(), kArchiveFilter);
    // Shared by the abandoned and the failed load. Setting the index back to 0 also makes it
    // possible to choose the same mode again, since an unchanged index sends no signal.
    auto reset = [this] {
        closeStagingList();
        const QSignalBlocker block(importArchiveChooser_);
        importArchiveChooser_->setCurrentIndex(0);
    };
    if (archive.isEmpty()) {
        reset();
        return;
    }
    try {
        ProgressWindow progress(this, QStringLiteral("正在解压数据……"), true);
        kelvor::LoadImportArchive(context_.db, archive, workFolder(QStringLiteral("Kelvor导入")), context_.temporaryFolder,
                                  context_.archivePassword);
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("导入错误："), e);
        reset();
        return;
    }
    showStagingList(QStringLiteral("欲导入的考生数据"));
}

void ExchangeTab::ImportInterviewData() {
    if (importArchiveChooser_->currentIndex() <= 0) {
        Prompt::warning(this, QStringLiteral("你还没有选择要导入的类型！"));
        return;
    }
    // Must be the folder LoadImportArchive unpacked into; the import reads the table files from
    // there and does not open the archive again.
    const QString folder = workFolder(QStringLiteral("Kelvor导入"));
    ImportSubject subject;
    try {
        // Read before the backup, so that an incomplete set of files is reported without a backup
        // being made for nothing.
        subject = readImportSubject(folder);
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("导入错误："), e);
        return;
    }
    // Nothing is written to the interview data unless this returns true, because that backup is
    // what RestoreBackup goes back to. The question comes after it, so answering "no" can still
    // leave a new backup behind.
    if (!backUpBeforeImport(this, context_)) return;
    if (!Prompt::question(this, QStringLiteral("是否导入面试名称为“") + subject.interviewName + QStringLiteral("”和科目为“") +
                                    subject.subject + QStringLiteral("”的资料，是则继续？")))
        return;
    try {
        ProgressWindow progress(this, QStringLiteral("正在导入数据……"), true);
        const std::optional<InterviewInfo> added =
            kelvor::ImportInterviewData(context_.db, folder, ImportKind(importArchiveChooser_->currentIndex()),
                                        changeHere(QStringLiteral("导入数据")));
        progress.finish();
        // Holds a value only when the archive brought an interview the database did not have;
        // importing into an existing one sends no signal.
        if (added) Q_EMIT interviewImported(*added);
        Prompt::information(this, QStringLiteral("成功导入面试科目数据。"));
    } catch (const DbError& e) {
        closeStagingList();
        const QSignalBlocker block(importArchiveChooser_);
        importArchiveChooser_->setCurrentIndex(0);
        showDbError(this, QStringLiteral("导入时错误："), e);
    }
}

void ExchangeTab::BackUpServer() {
    // Declared outside the try so that the progress window is gone by the time the success message
    // appears.
    QString file;
    try {
        ProgressWindow progress(this, QStringLiteral("正在备份服务器数据库……"), false);
        file = dumpServerDatabase(context_.server, context_.programFolder, context_.clock);
    } catch (const DbError& e) {
        Prompt::warning(this, e.message());
        return;
    }
    Prompt::information(this, QStringLiteral("成功备份服务器数据库到“%1”。").arg(QDir::toNativeSeparators(file)));
}

void ExchangeTab::RestoreBackup() {
    // Opens in the folder 备份数据 under the program folder, which is where BackupBeforeImport puts
    // its archives.
    const QString archive = Prompt::openFileName(this, QStringLiteral("撤消导入"),
                                                 QDir(context_.programFolder).filePath(QStringLiteral("备份数据")),
                                                 kArchiveFilter);
    if (archive.isEmpty()) return;
    // The ids on the screen come from the database that is about to be replaced; used afterwards
    // they could name other rows. The list stays closed even if the restore fails.
    closeStagingList();
    {
        const QSignalBlocker block11(exportInterviewChooser_);
        const QSignalBlocker block12(importArchiveChooser_);
        exportInterviewChooser_->setCurrentIndex(0);
        importArchiveChooser_->setCurrentIndex(0);
    }
    try {
        ProgressWindow progress(this, QStringLiteral("正在恢复数据……"), true);
        kelvor::RestoreBackup(context_.db, context_.databaseKey, archive, workFolder(QStringLiteral("Kelvor恢复")),
                              context_.temporaryFolder, context_.archivePassword);
    } catch (const DbError& e) {
        // The cancel is tested first, by type, so that stopping the work is not reported as a bad
        // backup file. After that, Refused means the archive was not usable, and other errors show
        // the database's own message.
        Prompt::warning(this, dynamic_cast<const WorkCancelled*>(&e)          ? e.message()
                              : e.kind() == DbError::Kind::Refused ? QStringLiteral("恢复数据失败，确认是备份文件吗？请重试！")
                                                                  : QStringLiteral("恢复数据失败：") + e.message());
        return;
    }
    // Sent only after a successful restore; each failure has returned above, so receivers can rely
    // on the database having been replaced.
    Q_EMIT databaseRestored();
    Prompt::information(this, QStringLiteral("成功恢复面试数据资料！"));
}

}  // namespace kelvor
