#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

// A grid's stored layout in Grid.ini: one line per column under the key
// grid name "." field name, "position,width,sort marker,visible,sort index,
// drop-down rows,drop-down width,line position,line count,alignment,title,format",
// and a "(Default)" line "row height,row lines,title height".
struct ColumnLayout {
    QString field;
    int position = 0;
    int width = 64;
    int sortMarker = 0;  // 0 none, 1 down, 2 up
    bool visible = true;
    int sortIndex = 0;
    int dropDownRows = 7;
    int dropDownWidth = 0;
    int linePosition = 0;
    int lineCount = 1;
    QString alignment = QStringLiteral("taCenter");  // taLeftJustify, taRightJustify, taCenter
    QString title;
    QString format;  // display format, for example "0.00"
    // Kept while the grid lives, not in Grid.ini: the column's read-only flag
    // and its cell in the totals row (kind 0 none, 1 sum, 2 average, 3 count,
    // 4 field value, 5 fixed text; the field aggregated; the fixed text).
    bool readOnly = true;
    int sumKind = 0;
    QString sumField;
    QString sumValue;
};

struct GridLayout {
    QVector<ColumnLayout> columns;  // in the grid's column order
    int rowHeight = 22;
    int rowLines = 1;
    int titleHeight = 18;
    // Kept while the grid lives, not in Grid.ini.
    bool footerShown = false;  // 显示合计栏
    int frozenColumns = 0;     // 固定列: the first columns stay in view while scrolling
    bool multiLineTitles = true;
    bool fitToWidth = false;  // 整栏: the columns share the grid's width
};

// Writes the layout into `section` (emptied first when asked).
bool SaveGridLayout(const QString& iniPath, const QString& gridName, const QString& section, const GridLayout& layout,
                    bool eraseFirst);

// Reads `section` over `current`: each column's stored words replace its
// values (a missing or unreadable word keeps the current one), then the
// columns are put in their stored order. Words are split at commas and blanks.
GridLayout ReadGridLayout(const QString& iniPath, const QString& gridName, const QString& section, GridLayout current);

}  // namespace kelvor
