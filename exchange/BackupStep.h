#pragma once

class QWidget;

namespace kelvor {

struct WorkbenchContext;

// Packs Data.mdb into 备份数据\ before an import (so "撤消导入" restores it),
// with a progress window, and says where it went; false when the backup
// failed or was stopped (then nothing may be imported).
bool backUpBeforeImport(QWidget* parent, WorkbenchContext& context);

}  // namespace kelvor
