#pragma once

#include "ui/WorkbenchTab.h"

class QComboBox;
class QGroupBox;
class QPushButton;
class QTableWidget;

namespace kelvor {

struct InterviewInfo;

// "数据导入导出": export one subject's interview data to an exchange archive,
// import another room's archive, and undo an import from its backup.
class ExchangeTab : public WorkbenchTab {
    Q_OBJECT
public:
    ExchangeTab(WorkbenchContext& context, QWidget* parent);
    void enterTab() override;

Q_SIGNALS:
    void interviewImported(const kelvor::InterviewInfo& info);
    void databaseRestored();

private:
    void FillExportList(int index);      // 要导出的面试
    void ExportInterviewData();          // 导出数据
    void LoadImportArchive(int index);   // 要导入的文件
    void ImportInterviewData();          // 导入数据
    void RestoreBackup();                // 撤消导入
    void BackUpServer();                 // ServerBackup (on a database server)
    void deleteStagingRow();
    void showStagingList(const QString& caption);
    void closeStagingList();
    QString workFolder(const QString& name) const;

    QComboBox* exportInterviewChooser_;
    QComboBox* importArchiveChooser_;
    QGroupBox* importBox_;
    QTableWidget* importList_;
    QVector<qint64> stagingIds_;
};

}  // namespace kelvor
