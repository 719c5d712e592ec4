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
    void FillExportList(int index);      // ComboBox11
    void ExportInterviewData();          // BitBtn8
    void LoadImportArchive(int index);   // ComboBox12
    void ImportInterviewData();          // BitBtn9
    void RestoreBackup();                // BitBtn12
    void BackUpServer();                 // ServerBackup (on a database server)
    void deleteStagingRow();
    void showStagingList(const QString& caption);
    void closeStagingList();
    QString workFolder(const QString& name) const;

    QComboBox* comboBox11_;
    QComboBox* comboBox12_;
    QGroupBox* groupBox2_;
    QTableWidget* importList_;
    QVector<qint64> stagingIds_;
};

}  // namespace kelvor
